// The reading of typed dates: never a crash, never a date that does not
// read back as itself.

#include <QString>
#include <cstdint>
#include <cstdlib>

#include "datetext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto date = DateText::read(text);
    if (!date)
        return 0;
    if (!date->isValid())
        std::abort();
    if (date->year() >= 1000 && date->year() <= 9999 &&
        DateText::read(DateText::format(*date)) != date)
        std::abort();
    return 0;
}
