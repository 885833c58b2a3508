// The reading of DICOM files: the input follows the 128-byte preamble and
// "DICM", so that every run reaches the library and our handling of what it
// gives. Never a crash of the program (the library works in a child that
// may fail), never a picture that is not whole, never a scale that is not
// a positive length.

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "dicom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(128, '\0');
    bytes.append("DICM");
    bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto picture = Dicom::decode(bytes, 1100 * bytes.size(), 64ll * 1024 * 1024);
    if (!picture)
        return 0;
    if (picture->image.isNull() || picture->image.width() <= 0 || picture->image.height() <= 0)
        std::abort();
    if (picture->mmPerPixel && !(std::isfinite(*picture->mmPerPixel) && *picture->mmPerPixel > 0))
        std::abort();
    // Every pixel can be read.
    volatile int sum = 0;
    for (int y = 0; y < picture->image.height(); ++y)
        sum += picture->image.constScanLine(y)[picture->image.bytesPerLine() - 1];
    return 0;
}
