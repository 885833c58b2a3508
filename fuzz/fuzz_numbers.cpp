// The one reading of numbers: never a crash, never a value that is not
// finite, and every value read back as itself when written in the regional
// form (with its grouping).

#include <QLocale>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QLocale& locale : {QLocale(QLocale::Italian, QLocale::Italy), QLocale::c()}) {
        const auto value = Numbers::read(text, locale);
        if (!value)
            continue;
        if (!std::isfinite(*value))
            std::abort();
        const QString written = locale.toString(*value, 'f', QLocale::FloatingPointShortest);
        const auto again = Numbers::read(written, locale);
        if (!again || *again != *value)
            std::abort();
    }
    return 0;
}
