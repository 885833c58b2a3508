/*
 * Builds a DICOM file in memory from a Spec, in two passes through GDCM. The first wraps the raw
 * pixels as an image, compresses them if the syntax asks for it and serialises the result to a
 * string. The second parses that string, replaces the descriptive attributes and serialises again.
 * A Spec can be filled by hand or started by fromGrey and then adjusted before write.
 */
#include "dicomwriter.h"

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>
#include <gdcmWriter.h>

#include <cmath>
#include <sstream>
#include <string>

namespace DicomWriter {

namespace {

// The classic locale keeps the decimal point a dot whatever the program's locale, and the
// backslash separates DICOM values: 0.12 twice gives 0.12\0.12.
std::string decimals(double a, double b) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(10);
    s << a << '\\' << b;
    return s.str();
}
std::string decimal(double a) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(10);
    s << a;
    return s.str();
}

// A text element, padded to an even length as DICOM wants.
void put(gdcm::DataSet& ds, uint16_t group, uint16_t element, const char* vr, std::string value) {
    // UIDs are padded with a NUL, other text with a space: the 27 characters of the X-ray class
    // UID below become 28.
    if (value.size() % 2)
        value += std::string(vr) == "UI" ? '\0' : ' ';
    gdcm::DataElement e(gdcm::Tag(group, element));
    e.SetVR(gdcm::VR::GetVRType(vr));
    e.SetByteValue(value.data(), uint32_t(value.size()));
    ds.Replace(e);
}

}  // namespace

std::optional<QByteArray> write(const Spec& spec) {
    // This silences GDCM for the whole process and is not undone on return; failures show only as
    // an empty result.
    gdcm::Trace::WarningOff();
    gdcm::Trace::ErrorOff();
    gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
    const unsigned dims[3] = {unsigned(spec.width), unsigned(spec.height), unsigned(spec.frames)};
    // The count goes first, because SetDimensions takes only that many entries: a single frame
    // leaves dims[2] unused.
    image->SetNumberOfDimensions(spec.frames > 1 ? 3 : 2);
    image->SetDimensions(dims);
    // The fourth argument is the high bit, so samples sit in the low bits: 12 stored bits give
    // high bit 11.
    gdcm::PixelFormat pf(uint16_t(spec.samples), uint16_t(spec.bitsAllocated),
                         uint16_t(spec.bitsStored), uint16_t(spec.bitsStored - 1),
                         uint16_t(spec.isSigned ? 1 : 0));
    image->SetPixelFormat(pf);
    image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation(
        gdcm::PhotometricInterpretation::GetPIType(spec.photometric)));
    if (spec.samples == 3)
        image->SetPlanarConfiguration(spec.planar ? 1 : 0);
    if (spec.rescale) {
        image->SetIntercept(spec.rescale->first);
        image->SetSlope(spec.rescale->second);
    }
    gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
    pixels.SetByteValue(spec.pixels.constData(), uint32_t(spec.pixels.size()));
    image->SetDataElement(pixels);
    image->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);

    // A deflated file is written plain, then deflated whole by the writer.
    const gdcm::TransferSyntax::TSType asked = gdcm::TransferSyntax::GetTSType(spec.syntax);
    const bool deflated = asked == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
    const gdcm::TransferSyntax::TSType target =
        deflated ? gdcm::TransferSyntax::ExplicitVRLittleEndian : asked;
    const gdcm::Image* out = image;
    // Owns the converted image that out may point to, so it must outlive the first write.
    gdcm::ImageChangeTransferSyntax change;
    if (target != gdcm::TransferSyntax::ExplicitVRLittleEndian) {
        change.SetTransferSyntax(target);
        change.SetInput(*image);
        if (!change.Change())
            return std::nullopt;
        out = &change.GetOutput();
    }
    gdcm::ImageWriter imageWriter;
    imageWriter.SetImage(*out);
    std::ostringstream first;
    imageWriter.SetStream(first);
    // The header must name the syntax the pixels are really in, which for a deflated request is
    // still the plain one.
    imageWriter.GetFile().GetHeader().SetDataSetTransferSyntax(target);
    if (!imageWriter.Write())
        return std::nullopt;

    // The radiograph's own attributes, in place of the ones the writer chose.
    std::istringstream again(first.str());
    gdcm::Reader reader;
    reader.SetStream(again);
    if (!reader.Read())
        return std::nullopt;
    gdcm::File& file = reader.GetFile();
    gdcm::DataSet& ds = file.GetDataSet();
    // Removed first, so that a value missing from the Spec is also missing from the file.
    ds.Remove(gdcm::Tag(0x0028, 0x0030));
    ds.Remove(gdcm::Tag(0x0018, 0x1164));
    ds.Remove(gdcm::Tag(0x0018, 0x1114));
    ds.Remove(gdcm::Tag(0x0028, 0x1050));
    ds.Remove(gdcm::Tag(0x0028, 0x1051));
    // A digital X-ray for presentation, from a panoramic unit.
    const char* digitalXRay = "1.2.840.10008.5.1.4.1.1.1.1";
    put(ds, 0x0008, 0x0016, "UI", digitalXRay);
    // The file header repeats the class UID of the data set, and the two must agree.
    put(file.GetHeader(), 0x0002, 0x0002, "UI", digitalXRay);
    put(ds, 0x0008, 0x0060, "CS", "PX");
    if (spec.pixelSpacing)
        put(ds, 0x0028, 0x0030, "DS",
            decimals(spec.pixelSpacing->first, spec.pixelSpacing->second));
    if (spec.imagerPixelSpacing)
        put(ds, 0x0018, 0x1164, "DS",
            decimals(spec.imagerPixelSpacing->first, spec.imagerPixelSpacing->second));
    if (spec.magnification)
        put(ds, 0x0018, 0x1114, "DS", decimal(*spec.magnification));
    if (spec.window) {
        put(ds, 0x0028, 0x1050, "DS", decimal(spec.window->first));
        put(ds, 0x0028, 0x1051, "DS", decimal(spec.window->second));
    }
    // Set only now, since the first pass had to be plain; the pixel data itself needs no
    // conversion.
    if (deflated)
        file.GetHeader().SetDataSetTransferSyntax(
            gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian);
    gdcm::Writer writer;
    writer.SetFile(file);
    std::ostringstream second;
    writer.SetStream(second);
    if (!writer.Write())
        return std::nullopt;
    const std::string bytes = second.str();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

Spec fromGrey(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    Spec spec;
    spec.width = grey.width();
    spec.height = grey.height();
    spec.bitsAllocated = 16;
    spec.bitsStored = 12;
    // Two bytes per pixel, rows packed without padding; the cast comes first so the product is not
    // computed in int.
    spec.pixels.resize(qsizetype(spec.width) * spec.height * 2);
    char* to = spec.pixels.data();
    for (int y = 0; y < spec.height; ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < spec.width; ++x) {
            // Stretches 0..255 to 0..4095, low byte first: 100 becomes 1606, stored as 0x46 0x06.
            const int v = int(std::lround(line[x] * 4095.0 / 255.0));
            *to++ = char(v & 0xFF);
            *to++ = char(v >> 8);
        }
    }
    // Midpoint of 0 and 4095, and the number of levels.
    spec.window = std::make_pair(2047.5, 4096.0);
    return spec;
}

}  // namespace DicomWriter
