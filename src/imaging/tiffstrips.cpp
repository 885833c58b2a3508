/*
 * Reads a TIFF held in memory through libtiff's client callbacks and narrows its 16-bit grey rows
 * to 8 bits, with a row buffer of one full-depth row. readGrey16 opens the bytes over a Memory,
 * whose position readProc and seekProc share, checks the tags before it makes the image, then
 * decodes the rows from top to bottom. Its empty answers differ: damaged stays false for a file it
 * does not take and turns true when a row cannot be decoded.
 */
#include "tiffstrips.h"

#include <cstring>
#include <vector>

#include <tiffio.h>

namespace TiffStrips {

namespace {

// The file's bytes as libtiff reads a file.
struct Memory {
    const QByteArray* bytes;
    toff_t at = 0;
};

tsize_t readProc(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* m = static_cast<Memory*>(h);
    // toff_t is unsigned: with the position past the end a plain subtraction would wrap to a huge
    // count, so what is left is then zero.
    const toff_t left = toff_t(m->bytes->size()) > m->at ? toff_t(m->bytes->size()) - m->at : 0;
    const tsize_t n = tsize_t(std::min<toff_t>(left, toff_t(size)));
    std::memcpy(buffer, m->bytes->constData() + m->at, size_t(n));
    m->at += toff_t(n);
    return n;
}

tsize_t writeProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    const toff_t size = toff_t(m->bytes->size());
    toff_t to = offset;
    if (whence == SEEK_CUR)
        to = m->at + offset;
    else if (whence == SEEK_END)
        to = size + offset;
    m->at = to;
    return to;
}

int closeProc(thandle_t) {
    return 0;
}

toff_t sizeProc(thandle_t h) {
    return toff_t(static_cast<Memory*>(h)->bytes->size());
}

// Refusing to map makes libtiff fetch its data through readProc.
int mapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}

void unmapProc(thandle_t, tdata_t, toff_t) {}

// libtiff's own words go nowhere: the user is told in Italian.
void quiet(const char*, const char*, va_list) {}

}  // namespace

std::optional<QImage> readGrey16(const QByteArray& bytes, bool* damaged) {
    *damaged = false;
    if (bytes.size() < 8 || !(bytes.startsWith("II*\0") || bytes.startsWith("MM\0*")))
        return std::nullopt;
    TIFFSetErrorHandler(quiet);
    TIFFSetWarningHandler(quiet);
    Memory memory{&bytes};
    TIFF* tiff = TIFFClientOpen("picture", "rm", &memory, readProc, writeProc, seekProc, closeProc,
                                sizeProc, mapProc, unmapProc);
    if (!tiff)
        return std::nullopt;
    // Closes the file on each return below. memory is declared earlier, so it outlives the handle
    // that points to it.
    struct Closer {
        TIFF* t;
        ~Closer() { TIFFClose(t); }
    } closer{tiff};
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    const bool grey =
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if (!grey || bits != 16 || samples != 1 || format != SAMPLEFORMAT_UINT ||
        orientation != ORIENTATION_TOPLEFT || TIFFIsTiled(tiff) || width == 0 || height == 0 ||
        width > 32767 || height > 32767)
        return std::nullopt;
    QImage image(int(width), int(height), QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    // The scanline size is in bytes: 1000 pixels make 2000 bytes, hence 1001 elements, the extra
    // one covering an odd size.
    std::vector<uint16_t> row(size_t(TIFFScanlineSize(tiff)) / 2 + 1);
    const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) {
            *damaged = true;
            return std::nullopt;
        }
        uchar* out = image.scanLine(int(y));
        for (uint32_t x = 0; x < width; ++x) {
            // The nearest of 256 steps.
            const uint32_t v = row[x];
            // 65535 gives 65535 - 255 + 128 = 65408, which shifts to 255; without the subtraction
            // it would reach 256 and wrap to 0.
            const uchar narrowed = uchar((v - (v >> 8) + 0x80) >> 8);
            out[x] = inverted ? uchar(255 - narrowed) : narrowed;
        }
    }
    return image;
}

}  // namespace TiffStrips
