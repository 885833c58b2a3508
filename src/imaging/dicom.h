#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

// DICOM pictures (the files of digital radiograph units), read through GDCM
// in a decoder program of their own (dentarc-dicom): every transfer syntax
// it decodes, monochrome of 8 to 16 bits shown with the file's window (or
// from its darkest to its lightest pixel), MONOCHROME1 inverted, colour as
// colour, the first frame of several. The real size of a pixel comes from
// the file when it gives one; pixels that are not square are made square,
// so that lengths hold in every direction.
namespace Dicom {

// A DICOM file by its content: "DICM" after the 128-byte preamble.
bool isDicom(const QByteArray& bytes);

struct Picture {
    QImage image;
    std::optional<double> mmPerPixel;
    bool incomplete = false;  // the decoder found damaged data: not all of it is right
};

// The picture of the DICOM file that `source` (a file, or stored bytes in a
// buffer) holds, handed to the decoder a piece at a time, so that the
// program never holds a file whole. Nothing when the file is damaged,
// truncated, of a kind GDCM cannot decode, or would need more memory than a
// picture of its size can (`maxPixels` and `maxBytes` bound what may be made
// room for), when the decoder cannot be started, takes too long or is
// cancelled; `why` says which, in Italian.
std::optional<Picture> decode(QIODevice& source, qint64 maxPixels, qint64 maxBytes,
                              QString* why = nullptr);

// The decoder program: beside the program, or in lib/dentarc of its
// installation, unless one is set here (empty: found again).
void setDecoderProgram(const QString& path);
QString decoderProgram();

// Called every few tenths of a second while the decoder works, with the
// time gone in milliseconds; returning false cancels the decoding. The
// window platform shows the wait with it.
void setWaitHook(std::function<bool(qint64 elapsedMs)> hook);

// Whether a decoding is under way (its wait turns the event loop, so code
// run from the loop may find one on the stack).
bool reading();
// Ends the decoding under way, if any, and refuses every later one until
// allowed again: the program is ending. The decoder is stopped and waited
// for a bounded time; nothing of what it wrote is read.
void stopReadings();
void allowReadings();

// The longest a decoding may take.
constexpr int kSecondsAllowed = 120;

}  // namespace Dicom
