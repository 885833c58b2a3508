#include "dicomdecoder.h"

#include <gdcmAttribute.h>
#include <gdcmImageApplyLookupTable.h>
#include <gdcmImageChangePhotometricInterpretation.h>
#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <istream>
#include <memory>
#include <new>
#include <sstream>
#include <streambuf>
#include <vector>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

// What JPEG 2000's decoder says is heard. The DICOM library hands it
// handlers that keep its errors to itself and none for its warnings, so a
// damaged stream decodes to a damaged picture without a word: the handlers
// it sets pass through here, and ours are added beside them.
namespace {

using OpjMessage = void (*)(const char* message, void* data);
using OpjSetHandler = int (*)(void* codec, OpjMessage handler, void* data);

int g_opjMessages = 0;

void heard(const char*, void*) {
    ++g_opjMessages;
}

OpjSetHandler realSetter(const char* name) {
    return reinterpret_cast<OpjSetHandler>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int opj_set_error_handler(void* codec, OpjMessage, void*) {
    static const OpjSetHandler real = realSetter("opj_set_error_handler");
    static const OpjSetHandler warnings = realSetter("opj_set_warning_handler");
    if (!real)
        return 0;
    if (warnings)
        warnings(codec, heard, nullptr);
    return real(codec, heard, nullptr);
}

namespace DicomDecoder {

namespace {

// The memory a decoding may take: this much, and four times the file's size
// while the file is read, twelve times the picture's own size while it is
// decoded (the decoders of JPEG 2000 hold several copies of it).
constexpr qint64 kMemoryAllowed = 256ll * 1024 * 1024;

// Reads the bytes where they are, without a copy, and notes a read that
// found only part of what it asked for: the file ends inside an element.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(const QByteArray& bytes) {
        char* begin = const_cast<char*>(bytes.constData());
        setg(begin, begin, begin + bytes.size());
    }
    bool cut() const { return m_cut; }

protected:
    std::streamsize xsgetn(char* to, std::streamsize n) override {
        const std::streamsize got = std::min<std::streamsize>(n, egptr() - gptr());
        if (got > 0)
            std::memcpy(to, gptr(), size_t(got));
        setg(eback(), gptr() + got, egptr());
        if (got > 0 && got < n)
            m_cut = true;
        return got;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        char* target = dir == std::ios_base::beg   ? eback() + off
                       : dir == std::ios_base::cur ? gptr() + off
                                                   : egptr() + off;
        if (target < eback() || target > egptr())
            return pos_type(off_type(-1));
        setg(eback(), target, egptr());
        return pos_type(target - eback());
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }

private:
    bool m_cut = false;
};

// The values of a decimal string such as "0.1\0.1".
std::vector<double> numbers(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    std::vector<double> out;
    if (!ds.FindDataElement(tag))
        return out;
    const gdcm::DataElement& e = ds.GetDataElement(tag);
    const gdcm::ByteValue* bv = e.GetByteValue();
    if (!bv)
        return out;
    const QString text = QString::fromLatin1(bv->GetPointer(), int(bv->GetLength()));
    for (const QString& part : text.split(QLatin1Char('\\'))) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (ok && std::isfinite(v))
            out.push_back(v);
    }
    return out;
}

// Row spacing (between rows) and column spacing (between columns), in mm.
std::optional<std::pair<double, double>> spacing(const gdcm::DataSet& ds) {
    std::vector<double> s = numbers(ds, gdcm::Tag(0x0018, 0x1164));  // imager pixel spacing
    if (s.size() == 2) {
        const std::vector<double> m = numbers(ds, gdcm::Tag(0x0018, 0x1114));  // magnification
        const double magnification = !m.empty() && m[0] > 0 ? m[0] : 1.0;
        s[0] /= magnification;
        s[1] /= magnification;
    } else {
        s = numbers(ds, gdcm::Tag(0x0028, 0x0030));  // pixel spacing
    }
    if (s.size() != 2 || !(s[0] > 0) || !(s[1] > 0) || s[0] > 100 || s[1] > 100)
        return std::nullopt;
    return std::make_pair(s[0], s[1]);
}

// The grey of each stored value, through the file's window or from the
// darkest to the lightest pixel, written into `out` (one byte a pixel).
void monochrome(const char* data, const gdcm::PixelFormat& pf, int width, int height,
                const gdcm::DataSet& ds, bool inverted, uchar* out, qint64 stride) {
    const int bytes = pf.GetBitsAllocated() <= 8 ? 1 : 2;
    const bool isSigned = pf.GetPixelRepresentation() == 1;
    const int stored = std::clamp<int>(pf.GetBitsStored(), 1, bytes * 8);
    const qint64 count = qint64(width) * height;
    auto raw = [&](qint64 i) -> int {
        unsigned v = bytes == 1
                         ? quint8(data[i])
                         : unsigned(quint8(data[2 * i])) | (unsigned(quint8(data[2 * i + 1])) << 8);
        v &= (1u << stored) - 1;
        if (isSigned && (v & (1u << (stored - 1))))
            return int(v) - (1 << stored);
        return int(v);
    };
    // The rescale as the file gives it (the library leaves it out for some
    // kinds of picture).
    const std::vector<double> intercepts = numbers(ds, gdcm::Tag(0x0028, 0x1052));
    const std::vector<double> slopes = numbers(ds, gdcm::Tag(0x0028, 0x1053));
    const double slope = !slopes.empty() && slopes[0] != 0 ? slopes[0] : 1.0;
    const double intercept = !intercepts.empty() ? intercepts[0] : 0.0;
    const std::vector<double> centres = numbers(ds, gdcm::Tag(0x0028, 0x1050));
    const std::vector<double> widths = numbers(ds, gdcm::Tag(0x0028, 0x1051));
    double low, high;  // the window, in stored values
    if (!centres.empty() && !widths.empty() && widths[0] >= 1) {
        const double c = centres[0], w = widths[0];
        low = (c - 0.5 - (w - 1) / 2 - intercept) / slope;
        high = (c - 0.5 + (w - 1) / 2 - intercept) / slope;
        if (low > high)
            std::swap(low, high);
    } else {
        int lo = raw(0), hi = lo;
        for (qint64 i = 1; i < count; ++i) {
            const int v = raw(i);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        low = lo;
        high = hi;
    }
    // One table for every stored value.
    const int first = isSigned ? -(1 << (stored - 1)) : 0;
    const int size = 1 << stored;
    std::vector<uchar> table(static_cast<size_t>(size));
    for (int k = 0; k < size; ++k) {
        const double v = first + k;
        double g = high > low ? (v - low) / (high - low) : (v >= high ? 1.0 : 0.0);
        g = std::clamp(g, 0.0, 1.0);
        const uchar grey = uchar(std::lround(g * 255));
        table[size_t(k)] = inverted ? uchar(255 - grey) : grey;
    }
    for (int y = 0; y < height; ++y) {
        uchar* line = out + y * stride;
        const qint64 row = qint64(y) * width;
        for (int x = 0; x < width; ++x)
            line[x] = table[size_t(raw(row + x) - first)];
    }
}

// Three bytes a pixel, red, green and blue, from samples of 8 bits or of
// 16 (little endian, `stored` of them significant, brought to 8).
void colour(const char* data, int width, int height, bool planar, bool ybr, int bytes, int stored,
            uchar* out, qint64 stride) {
    const qint64 plane = qint64(width) * height;
    const unsigned top = stored >= 16 ? 0xFFFFu : (1u << stored) - 1;
    auto sample = [&](qint64 at) -> uchar {
        if (bytes == 1)
            return quint8(data[at]);
        const unsigned v =
            (unsigned(quint8(data[2 * at])) | (unsigned(quint8(data[2 * at + 1])) << 8)) & top;
        return uchar((v * 255 + top / 2) / top);
    };
    for (int y = 0; y < height; ++y) {
        uchar* line = out + y * stride;
        for (int x = 0; x < width; ++x) {
            const qint64 i = qint64(y) * width + x;
            uchar c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = sample(planar ? k * plane + i : 3 * i + k);
            if (ybr) {
                uchar rgb[3];
                gdcm::ImageChangePhotometricInterpretation::YBR2RGB<uchar>(rgb, c, 8);
                std::copy(rgb, rgb + 3, c);
            }
            std::copy(c, c + 3, line + 3 * x);
        }
    }
}

// Bounds the memory a decoding may add to what the process holds now: a
// damaged file that claims gigabytes makes the library's allocation fail at
// once instead of filling the machine's memory. The bound can be raised
// again once the picture's size is known.
void limitMemoryTo(qint64 budget) {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    const bool known = statm && std::fscanf(statm, "%lu", &pages) == 1;
    if (statm)
        std::fclose(statm);
    if (!known)
        return;
    const rlimit bound{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(budget),
                       RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &bound);
}

}  // namespace

bool decode(QByteArray& bytes, qint64 maxPixels, qint64 maxBytes, Header* result,
            std::unique_ptr<uchar[]>* pixels, bool limited, Refusal* why) {
    const auto refuse = [why](Refusal r) {
        if (why)
            *why = r;
        return false;
    };
    gdcm::Trace::WarningOff();
    gdcm::Trace::DebugOff();
    gdcm::Trace::ErrorOff();
    MemoryBuffer buffer(bytes);
    std::istream stream(&buffer);
    gdcm::ImageReader reader;
    reader.SetStream(stream);
    if (!reader.Read())
        return false;
    // A read that ends short means a cut file; but the inflater of a
    // deflated file asks for more than the last block holds by its nature.
    const bool deflated = reader.GetFile().GetHeader().GetDataSetTransferSyntax() ==
                          gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
    if (buffer.cut() && !deflated)
        return false;
    // The library holds what it read: the file's bytes are not kept twice.
    if (limited)
        bytes = QByteArray();
    const gdcm::Image* image = &reader.GetImage();
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();

    // Palette colours become plain colours.
    gdcm::ImageApplyLookupTable lut;
    if (image->GetPhotometricInterpretation() == gdcm::PhotometricInterpretation::PALETTE_COLOR) {
        lut.SetInput(*image);
        if (!lut.Apply())
            return false;
        image = &lut.GetOutput();
    }
    const int width = int(image->GetColumns());
    const int height = int(image->GetRows());
    const gdcm::PixelFormat& pf = image->GetPixelFormat();
    const int samples = pf.GetSamplesPerPixel();
    if (width <= 0 || height <= 0)
        return false;
    if (samples != 1 && samples != 3)
        return refuse(Refusal::OddSamples);
    if (pf.GetBitsAllocated() == 1)
        return refuse(Refusal::OneBit);
    if (pf.GetBitsAllocated() > 16)
        return refuse(Refusal::WideSamples);
    if (samples == 3 && pf.GetBitsAllocated() != 8 && pf.GetBitsAllocated() != 16)
        return false;
    // The library's own reading of these gives the samples in the wrong
    // places (red as green): refused rather than shown in wrong colours.
    if (samples == 3 && pf.GetBitsAllocated() == 16 &&
        image->GetTransferSyntax() == gdcm::TransferSyntax::RLELossless)
        return refuse(Refusal::ColourRle16);
    if (qint64(width) * height > maxPixels)
        return refuse(Refusal::OutOfMemory);
    const qint64 stride = (qint64(width) * samples + 3) / 4 * 4;
    // Every frame is decoded at once; its room is checked first.
    const qint64 length = qint64(image->GetBufferLength());
    const qint64 frame = qint64(width) * height * samples * (pf.GetBitsAllocated() <= 8 ? 1 : 2);
    // Every frame counts against the pixels the file's size allows.
    const qint64 bytesPerPixel = qint64(samples) * (pf.GetBitsAllocated() <= 8 ? 1 : 2);
    if (length < frame)
        return false;
    if (length > maxBytes || length / bytesPerPixel > maxPixels)
        return refuse(Refusal::OutOfMemory);
    // Pixels kept as they are must all be there: the library hands over
    // what a cut file holds as if it were whole.
    // (YBR_FULL_422 keeps two pixels in four bytes: Y1 Y2 Cb Cr.)
    const gdcm::PhotometricInterpretation pi = image->GetPhotometricInterpretation();
    const bool halfChroma = pi == gdcm::PhotometricInterpretation::YBR_FULL_422;
    const qint64 keptFrame = halfChroma ? frame / 3 * 2 : frame;
    if (const gdcm::ByteValue* kept = image->GetDataElement().GetByteValue())
        if (qint64(kept->GetLength()) < keptFrame)
            return false;
    // Uncompressed little-endian pixels are read where the library keeps
    // them; any other are decoded into a buffer of ours.
    const gdcm::ByteValue* stored = image->GetDataElement().GetByteValue();
    const gdcm::TransferSyntax& syntax = image->GetTransferSyntax();
    const bool asStored = image == &reader.GetImage() && stored && !syntax.IsEncapsulated() &&
                          !halfChroma && syntax.GetSwapCode() == gdcm::SwapCode::LittleEndian &&
                          (pf.GetBitsAllocated() == 8 || pf.GetBitsAllocated() == 16);
    // The picture's size is known and allowed: room for its decoding.
    if (limited)
        limitMemoryTo(kMemoryAllowed + 12 * length);
    // The buffer is left as it comes: the library fills it.
    std::unique_ptr<char[]> decoded;
    if (!asStored) {
        decoded.reset(new (std::nothrow) char[size_t(length)]);
        if (!decoded)
            return refuse(Refusal::OutOfMemory);
        // What the library's decoders say of the data is heard: a stream
        // with damaged bytes may still give a picture, but not a whole one.
        std::ostringstream said;
        gdcm::Trace::SetErrorStream(said);
        gdcm::Trace::ErrorOn();
        const int before = g_opjMessages;
        const bool got = image->GetBuffer(decoded.get());
        gdcm::Trace::ErrorOff();
        gdcm::Trace::SetErrorStream(std::cerr);
        if (!got)
            return false;
        result->damaged = said.tellp() > 0 || g_opjMessages != before ? 1 : 0;
    }
    const char* data = asStored ? stored->GetPointer() : decoded.get();
    pixels->reset(new (std::nothrow) uchar[size_t(stride * height)]);
    if (!*pixels)
        return refuse(Refusal::OutOfMemory);

    if (samples == 1) {
        monochrome(data, pf, width, height, ds, pi == gdcm::PhotometricInterpretation::MONOCHROME1,
                   pixels->get(), stride);
    } else {
        const bool ybr = pi == gdcm::PhotometricInterpretation::YBR_FULL ||
                         pi == gdcm::PhotometricInterpretation::YBR_FULL_422;
        colour(data, width, height, image->GetPlanarConfiguration() == 1, ybr,
               pf.GetBitsAllocated() <= 8 ? 1 : 2, pf.GetBitsStored(), pixels->get(), stride);
    }
    result->width = width;
    result->height = height;
    result->samples = samples;
    result->stride = stride;
    if (const auto s = spacing(ds)) {
        result->hasSpacing = 1;
        result->rowSpacing = s->first;
        result->columnSpacing = s->second;
    }
    result->ok = 1;
    return true;
}

void limitMemory(qint64 fileBytes) {
    limitMemoryTo(kMemoryAllowed + 4 * fileBytes);
}

}  // namespace DicomDecoder
