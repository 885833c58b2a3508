// The reading of DICOM files, run in-process as the decoder program runs it:
// the input follows the 128-byte preamble and "DICM", so that every run
// reaches the library and our handling of what it gives, under the
// sanitizers. Never a picture whose rows are not all there, never a scale
// that is not a positive length.

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dicomdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(128, '\0');
    bytes.append("DICM");
    bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    DicomDecoder::Header header;
    std::unique_ptr<uchar[]> pixels;
    if (!DicomDecoder::decode(bytes, 1100 * bytes.size(), 64ll * 1024 * 1024, &header, &pixels,
                              false))
        return 0;
    if (header.width <= 0 || header.height <= 0 || !pixels ||
        (header.samples != 1 && header.samples != 3) ||
        header.stride < qint64(header.width) * header.samples)
        std::abort();
    if (header.hasSpacing && !(std::isfinite(header.rowSpacing) && header.rowSpacing > 0 &&
                               std::isfinite(header.columnSpacing) && header.columnSpacing > 0))
        std::abort();
    // Every pixel can be read.
    volatile int sum = 0;
    for (qint64 i = 0; i < header.stride * header.height; i += 97)
        sum += pixels[size_t(i)];
    sum += pixels[size_t(header.stride * header.height - 1)];
    return 0;
}
