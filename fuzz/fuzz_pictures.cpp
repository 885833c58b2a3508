// The loading of pictures, as every picture control does it: whole, scaled
// for a stretched control, cut for a control that clips. Never a crash,
// never more memory than the limits allow, never a picture larger than its
// header may claim.

#include <QByteArray>
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "pictures.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int way = 0; way < 3; ++way) {
        const auto decoded = Pictures::decode(bytes, way == 1 ? QSize(64, 48) : QSize(),
                                              way == 2 ? QRect(0, 0, 40, 30) : QRect());
        if (!decoded)
            continue;
        if (decoded->image.isNull() || !decoded->fullSize.isValid())
            std::abort();
        if (way == 1 && decoded->image.size() != QSize(64, 48))
            std::abort();
        if (way == 2 && (decoded->image.width() > 40 || decoded->image.height() > 30))
            std::abort();
        if (decoded->mmPerPixel && !(*decoded->mmPerPixel > 0))
            std::abort();
    }
    return 0;
}
