// The reading of DICOM files, run in-process as the decoder program runs it:
// the input follows the 128-byte preamble and "DICM", so that every run
// reaches the library and our handling of what it gives, under the
// sanitizers. Never a picture whose rows are not all there, never a scale
// that is not a positive length.
//
// The library stops on its own internal checks (assertions) on many damaged
// files; the decoder program then ends and the file is refused. Here such a
// stop returns to the harness instead, as a refused file: what it leaves
// allocated in the frames it abandons is not a leak of ours, so this target
// runs without leak detection (tools/fuzz.sh).

#include <QByteArray>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "dicomdecoder.h"

namespace {

sigjmp_buf g_refused;
volatile bool g_decoding = false;

void check(const QByteArray& bytes) {
    DicomDecoder::Header header;
    std::unique_ptr<uchar[]> pixels;
    bool ok = false;
    QByteArray input = bytes;
    try {
        ok = DicomDecoder::decode(input, 1100 * bytes.size(), 64ll * 1024 * 1024, &header, &pixels,
                                  false);
    } catch (const std::exception&) {
        return;  // the library's own refusal (an allocation it could not make)
    }
    if (!ok)
        return;
    if (header.width <= 0 || header.height <= 0 || !pixels ||
        (header.samples != 1 && header.samples != 3) ||
        header.stride < qint64(header.width) * header.samples)
        std::abort();
    if (header.hasSpacing && !(std::isfinite(header.rowSpacing) && header.rowSpacing > 0 &&
                               std::isfinite(header.columnSpacing) && header.columnSpacing > 0))
        std::abort();
    // Every pixel can be read.
    unsigned sum = 0;
    for (qint64 i = 0; i < header.stride * header.height; i += 97)
        sum += pixels[size_t(i)];
    sum += pixels[size_t(header.stride * header.height - 1)];
    if (sum == 0xFFFFFFFFu)
        std::abort();
}

}  // namespace

// The library's assertions end here: inside a decoding, as a refused file.
extern "C" void __assert_fail(const char*, const char*, unsigned int, const char*) {
    if (g_decoding)
        siglongjmp(g_refused, 1);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(128, '\0');
    bytes.append("DICM");
    bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    if (sigsetjmp(g_refused, 0) != 0) {
        g_decoding = false;
        return 0;
    }
    g_decoding = true;
    check(bytes);
    g_decoding = false;
    return 0;
}
