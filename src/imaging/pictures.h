#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// The reading of picture files and of stored pictures, for every picture
// control of the program. A picture is kept as the file's own bytes; what is
// shown is decoded from them, refusing what is no picture and never making
// room for more pixels than the bytes can hold.
namespace Pictures {

// Files larger than this are not pictures the program takes.
constexpr qint64 kMaxFileBytes = 512ll * 1024 * 1024;
// Nor pictures of more pixels than this: more than any radiograph holds.
constexpr qint64 kMaxPixels = 200ll * 1000 * 1000;

struct Decoded {
    QImage image;             // the picture, or the part or size asked for
    QSize fullSize;           // the picture's own size
    bool incomplete = false;  // the file ends before the picture does
    // The real size of a pixel, for a picture that gives it (DICOM).
    std::optional<double> mmPerPixel;
};

// The bytes of a file, or nothing when it cannot be read, is empty or is too
// large.
std::optional<QByteArray> readFile(const QString& path);

// Decodes stored bytes: whole, scaled to `scaled` (a stretched picture
// control), or only the part `clip` of the picture at its own scale (a
// picture control that cuts it at its edge). Nothing when the bytes are no
// picture, claim more pixels than they can hold, or would need too much
// memory.
std::optional<Decoded> decode(const QByteArray& bytes, const QSize& scaled = {},
                              const QRect& clip = {});

// A file decoded whole without keeping its bytes: a DICOM file goes to the
// decoder a piece at a time, other files are read and decoded as above.
// The same refusals as readFile() and decode().
std::optional<Decoded> decodeFile(const QString& path);

// Why the last file or bytes of this thread were refused, in Italian
// ("il file è vuoto").
QString lastRefusal();
// "Il file "…" non è stato caricato: <why>." for the file just refused.
QString refusalMessage(const QString& path);

// The file dialog's filter for pictures: every kind the program reads
// first, then each kind, then "Tutti i file".
QString dialogFilter();

// A picture at half its size, and at a smaller size, in proportion to the
// picture: a grey one stays a byte a pixel (Qt's smooth scaling would first
// make a copy of four bytes a pixel).
QImage halved(const QImage& image);
QImage scaledDown(QImage image, const QSize& size);

// How many pictures were decoded since the program started (a test shows
// with it that hidden pictures are not decoded).
int decodeCount();

// The warning given once when a picture's file is incomplete.
QString incompleteWarning();

}  // namespace Pictures
