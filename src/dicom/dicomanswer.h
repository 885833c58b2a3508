#pragma once

#include <QtGlobal>

// What the decoder program (dentarc-dicom) says to the program that started
// it: a header, then the pixels; or an exit code that names a refusal.
namespace DicomDecoder {

// What the decoder hands back before the pixels: one byte a pixel (grey) or
// three (red, green, blue), rows of `stride` bytes.
struct Header {
    static constexpr quint32 kMagic = 0x31434444;  // "DDC1"
    quint32 magic = kMagic;
    qint32 ok = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 samples = 0;
    qint32 hasSpacing = 0;
    qint32 damaged = 0;  // the library's decoder said the data are damaged
    qint32 reserved = 0;
    qint64 stride = 0;
    double rowSpacing = 0;     // mm between rows
    double columnSpacing = 0;  // mm between columns
};

// Why a file was refused, for the pictures the program could tell apart
// from a damaged file. The decoder program exits with kExitRefused plus it.
enum class Refusal {
    Damaged = 0,
    OneBit,       // one bit a pixel
    WideSamples,  // more than 16 bits a sample (32, for one)
    ColourRle16,  // colour of 16 bits a sample, RLE compressed
    OddSamples,   // neither grey nor three colours
    OutOfMemory,  // more than the room a picture may take
};
constexpr int kExitRefused = 10;

}  // namespace DicomDecoder
