#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

#include "dicomanswer.h"

// The decoding of a DICOM file through GDCM, as the decoder program
// (dentarc-dicom) runs it, apart from the program: a damaged file can stop
// the library on one of its internal checks, or make it run or allocate
// without end, and none of that may touch the records of a practice. The
// fuzz target runs it in-process.
namespace DicomDecoder {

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
