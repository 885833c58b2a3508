#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

// The decoding of a DICOM file through GDCM, as the decoder program
// (dentarc-dicom) runs it, apart from the program: a damaged file can stop
// the library on one of its internal checks, or make it run or allocate
// without end, and none of that may touch the records of a practice. The
// fuzz target runs it in-process.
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

// Decodes the file's first frame into `pixels`. False when the file is
// damaged, truncated, of a kind GDCM cannot decode, or would need more than
// `maxPixels` pixels or `maxBytes` bytes of decoded data. `limited`: the
// process's memory is bounded by the picture's size once it is known.
// `why`, when given, tells a refusal it recognises. When `limited`, the
// bytes are let go once the library has read them (it keeps its own copy).
bool decode(QByteArray& bytes, qint64 maxPixels, qint64 maxBytes, Header* header,
            std::unique_ptr<uchar[]>* pixels, bool limited, Refusal* why = nullptr);

// Bounds the memory the process may still take while a file of this size is
// read.
void limitMemory(qint64 fileBytes);

}  // namespace DicomDecoder
