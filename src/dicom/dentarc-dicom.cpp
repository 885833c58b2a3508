// The decoder of DICOM files: reads a file on its standard input, writes the
// picture on its standard output (a header, then the pixels), and exits 0;
// any other end means the file is refused (an exit code from 10 on says
// why, when the decoder knows). Started by Dentarc for every
// DICOM file, with its memory and time bounded, so that a damaged file never
// stops or fills the program.
//
//   dentarc-dicom MAX_PIXELS MAX_BYTES < file.dcm > picture

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "dicomdecoder.h"

namespace {

bool writeAll(const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const long long maxPixels = std::atoll(argv[1]);
    const long long maxBytes = std::atoll(argv[2]);
    if (maxPixels <= 0 || maxBytes <= 0)
        return 2;
    // Nothing of the library's own talk reaches the program.
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;
    QByteArray bytes;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0)
            return 1;
        if (n == 0)
            break;
        bytes.append(chunk, qsizetype(n));
        if (bytes.size() > maxBytes + (64ll << 20))
            return 1;
    }
    DicomDecoder::limitMemory(bytes.size());
    DicomDecoder::Header header;
    std::unique_ptr<uchar[]> pixels;
    auto why = DicomDecoder::Refusal::Damaged;
    try {
        if (!DicomDecoder::decode(bytes, maxPixels, maxBytes, &header, &pixels, true, &why))
            return DicomDecoder::kExitRefused + int(why);
    } catch (const std::bad_alloc&) {
        // The library asked for more than the bound of the picture allows.
        return DicomDecoder::kExitRefused + int(DicomDecoder::Refusal::OutOfMemory);
    }
    header.ok = 1;
    if (!writeAll(&header, sizeof header) ||
        !writeAll(pixels.get(), size_t(header.stride) * size_t(header.height)))
        return 1;
    return 0;
}
