#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>
#include <utility>

// Writes DICOM files as digital radiograph units do, through GDCM: for the
// sample radiograph and for the tests of the DICOM reading.
namespace DicomWriter {

// Transfer syntaxes by their UID.
namespace Syntax {
constexpr const char* ImplicitLittle = "1.2.840.10008.1.2";
constexpr const char* ExplicitLittle = "1.2.840.10008.1.2.1";
constexpr const char* ExplicitBig = "1.2.840.10008.1.2.2";
constexpr const char* JpegBaseline = "1.2.840.10008.1.2.4.50";
constexpr const char* JpegExtended = "1.2.840.10008.1.2.4.51";
constexpr const char* JpegLossless = "1.2.840.10008.1.2.4.70";
constexpr const char* JpegLs = "1.2.840.10008.1.2.4.80";
constexpr const char* Jpeg2000 = "1.2.840.10008.1.2.4.90";
constexpr const char* Rle = "1.2.840.10008.1.2.5";
constexpr const char* Deflated = "1.2.840.10008.1.2.1.99";
}  // namespace Syntax

struct Spec {
    int width = 0;
    int height = 0;
    int frames = 1;
    int samples = 1;  // 1 grey, 3 colour
    int bitsAllocated = 8;
    int bitsStored = 8;
    bool isSigned = false;
    const char* photometric = "MONOCHROME2";
    bool planar = false;  // colour stored plane by plane
    QByteArray pixels;    // every frame, little endian
    const char* syntax = Syntax::ExplicitLittle;
    // Row spacing then column spacing, in mm.
    std::optional<std::pair<double, double>> pixelSpacing;
    std::optional<std::pair<double, double>> imagerPixelSpacing;
    std::optional<double> magnification;
    std::optional<std::pair<double, double>> window;   // centre, width
    std::optional<std::pair<double, double>> rescale;  // intercept, slope
};

// The file's bytes, or nothing when GDCM cannot write it.
std::optional<QByteArray> write(const Spec& spec);

// A monochrome radiograph of 12 bits in 16 of a grey picture, with the window
// that shows it as it was.
Spec fromGrey(const QImage& grey);

}  // namespace DicomWriter
