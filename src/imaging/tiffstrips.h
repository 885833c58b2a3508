#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// TIFF pictures of 16 bits a sample read row by row into 8 bits, so that a
// large radiograph never takes its full depth in memory (Qt's reader makes
// the whole 16-bit picture, and more, before it can be narrowed).
namespace TiffStrips {

// The picture of a grey TIFF of 16 bits a sample, stored in strips and
// oriented top-left: one byte a pixel. Nothing for any other TIFF (Qt's
// reader takes it), or when the file's data cannot be read (`damaged`).
std::optional<QImage> readGrey16(const QByteArray& bytes, bool* damaged);

}  // namespace TiffStrips
