#include "pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <algorithm>

#include "dicom.h"
#include "tiffstrips.h"

namespace Pictures {

namespace {

int g_decodes = 0;
thread_local QString t_refusal;

// Records why a picture is refused, and refuses it.
std::nullopt_t refuse(const QString& why) {
    t_refusal = why;
    return std::nullopt;
}

const QString kDamaged = QStringLiteral("il file è danneggiato e l'immagine non si può leggere");
const QString kTooManyPixels =
    QStringLiteral("il file dichiara più pixel di quanti ne possa contenere: è danneggiato");

// No compressed picture holds more than about a thousand pixels per byte
// (deflate's best ratio); a header that claims more is not a picture, and
// the room for its pixels is never made.
constexpr qint64 kMaxPixelsPerByte = 1100;
// The memory a decoded picture may take: a radiograph of 200 million grey
// pixels, or half as many in colour; with the copies the measurement window
// keeps for zooming out, the program stays well under 600 MB.
constexpr qint64 kMaxImageBytes = 400ll * 1024 * 1024;
constexpr int kMaxSide = 32767;

QString tooLarge(const QSize& size) {
    return QStringLiteral(
               "l'immagine di %1 × %2 pixel supera i %3 milioni di pixel che Dentarc "
               "mostra")
        .arg(size.width())
        .arg(size.height())
        .arg(kMaxPixels / 1000000);
}

quint16 be16(const QByteArray& b, qsizetype at) {
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}
quint32 le32(const QByteArray& b, qsizetype at) {
    return quint32(quint8(b[at])) | (quint32(quint8(b[at + 1])) << 8) |
           (quint32(quint8(b[at + 2])) << 16) | (quint32(quint8(b[at + 3])) << 24);
}

// A JPEG is complete when its end marker follows the image data. The
// segments before the data are stepped over by their lengths, so that the
// end marker of a thumbnail inside them does not count.
bool jpegIncomplete(const QByteArray& b) {
    qsizetype at = 2;
    while (at + 4 <= b.size()) {
        if (quint8(b[at]) != 0xFF)
            return true;
        const quint8 marker = quint8(b[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9)
            return false;
        const quint16 length = be16(b, at + 2);
        if (marker == 0xDA)  // start of scan: the end marker must follow the data
            return b.lastIndexOf(QByteArray("\xFF\xD9", 2)) < at + 2 + length;
        at += 2 + length;
    }
    return true;
}

// A bitmap is complete when it holds every row its header announces.
bool bmpIncomplete(const QByteArray& b, const QSize& size) {
    if (b.size() < 34)
        return true;
    const quint32 offset = le32(b, 10);
    const quint32 compression = le32(b, 30);
    const int bitsPerPixel = quint8(b[28]) | (quint8(b[29]) << 8);
    if (compression != 0 && compression != 3)
        return false;  // run-length data: Qt's reader finds its end itself
    const qint64 stride = ((qint64(size.width()) * bitsPerPixel + 31) / 32) * 4;
    return qint64(offset) + stride * size.height() > b.size();
}

// The rows a cut bitmap's file does not hold are left by the reader as it
// found the memory (perhaps pixels of another picture): they are painted
// a neutral grey, as the warning tells the user.
void greyMissingRows(QImage& image, const QByteArray& b) {
    // A file shorter than the header's fields holds no row.
    const bool headed = b.size() >= 30;
    const quint32 offset = headed ? le32(b, 10) : quint32(b.size());
    const bool bottomUp = headed && qint32(le32(b, 22)) > 0;
    const int bitsPerPixel = headed ? quint8(b[28]) | (quint8(b[29]) << 8) : 0;
    const qint64 stride = ((qint64(image.width()) * bitsPerPixel + 31) / 32) * 4;
    const qint64 held = stride > 0 && offset < quint32(b.size()) ? (b.size() - offset) / stride : 0;
    const int have = int(std::min<qint64>(held, image.height()));
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const int first = bottomUp ? 0 : have;
    const int last = bottomUp ? image.height() - have : image.height();
    for (int y = first; y < last; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row, row + image.width(), qRgb(128, 128, 128));
    }
}

bool incomplete(const QByteArray& bytes, const QByteArray& format, const QSize& size) {
    if (format == "jpeg" || format == "jpg")
        return jpegIncomplete(bytes);
    if (format == "bmp")
        return bmpIncomplete(bytes, size);
    return false;
}

// What the windows keep of a picture: one byte a pixel for grey, three for
// colour, converted where the decoded pixels lie (Qt narrows a buffer in
// place), so that a 16-bit picture never takes its full depth twice. A
// palette of greys becomes grey in place; one of colours stays one byte a
// pixel with its table.
void toEightBits(QImage& image) {
    switch (image.format()) {
        case QImage::Format_Grayscale16:
            image.convertTo(QImage::Format_Grayscale8);
            return;
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB: {
            // Qt's own conversion goes through four bytes a pixel.
            QImage grey(image.size(), QImage::Format_Grayscale8);
            if (grey.isNull())
                return;
            const QVector<QRgb> table = image.colorTable();
            const uchar shade[2] = {uchar(qGray(table.value(0, qRgb(0, 0, 0)))),
                                    uchar(qGray(table.value(1, qRgb(255, 255, 255))))};
            const bool msbFirst = image.format() == QImage::Format_Mono;
            for (int y = 0; y < image.height(); ++y) {
                const uchar* in = image.constScanLine(y);
                uchar* out = grey.scanLine(y);
                for (int x = 0; x < image.width(); ++x) {
                    const int bit = msbFirst ? 7 - (x & 7) : (x & 7);
                    out[x] = shade[(in[x >> 3] >> bit) & 1];
                }
            }
            image = std::move(grey);
            return;
        }
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                    : QImage::Format_RGB888);
            return;
        case QImage::Format_Indexed8: {
            const QVector<QRgb> table = image.colorTable();
            const bool greys = std::all_of(table.cbegin(), table.cend(), [](QRgb c) {
                return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qAlpha(c) == 255;
            });
            // Colours stay one byte a pixel with their table; the window
            // converts what it draws.
            if (!greys)
                return;
            uchar grey[256] = {};
            for (int i = 0; i < table.size() && i < 256; ++i)
                grey[i] = uchar(qRed(table[i]));
            for (int y = 0; y < image.height(); ++y) {
                uchar* row = image.scanLine(y);
                for (int x = 0; x < image.width(); ++x)
                    row[x] = grey[row[x]];
            }
            image.reinterpretAsFormat(QImage::Format_Grayscale8);
            return;
        }
        default:
            return;
    }
}

// A radiograph unit's file of `size` bytes, read from `source`: decoded
// whole, then scaled or cut.
std::optional<Decoded> decodeDicom(QIODevice& source, qint64 size, const QSize& scaled,
                                   const QRect& clip) {
    ++g_decodes;
    const qint64 maxPixels = std::min(kMaxPixelsPerByte * size, kMaxPixels);
    QString why;
    auto picture = Dicom::decode(source, maxPixels, kMaxImageBytes, &why);
    if (!picture)
        return refuse(why);
    Decoded d;
    d.fullSize = picture->image.size();
    d.mmPerPixel = picture->mmPerPixel;
    d.incomplete = picture->incomplete;
    if (d.fullSize.width() > kMaxSide || d.fullSize.height() > kMaxSide)
        return refuse(tooLarge(d.fullSize));
    if (scaled.isValid() && !scaled.isEmpty()) {
        d.image = scaledDown(std::move(picture->image), scaled);
    } else if (clip.isValid()) {
        const QRect part = clip & QRect(QPoint(0, 0), d.fullSize);
        if (part.isEmpty())
            return refuse(kDamaged);
        d.image = picture->image.copy(part);
    } else {
        d.image = std::move(picture->image);
    }
    return d;
}

}  // namespace

std::optional<QByteArray> readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.exists() ? QStringLiteral("il file non si può aprire (permesso negato o "
                                                  "file di sistema)")
                                 : QStringLiteral("il file non esiste più"));
    if (f.size() > kMaxFileBytes)
        return refuse(QStringLiteral("il file supera i %1 MB").arg(kMaxFileBytes >> 20));
    QByteArray bytes = f.readAll();
    if (bytes.isEmpty())
        return refuse(QStringLiteral("il file è vuoto"));
    return bytes;
}

std::optional<Decoded> decodeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileBytes || f.size() == 0 ||
        !Dicom::isDicom(f.peek(132))) {
        const auto bytes = readFile(path);
        return bytes ? decode(*bytes) : std::nullopt;
    }
    return decodeDicom(f, f.size(), {}, {});
}

QString lastRefusal() {
    return t_refusal;
}

QString refusalMessage(const QString& path) {
    return QStringLiteral("Il file \"%1\" non è stato caricato: %2.")
        .arg(QDir::toNativeSeparators(path), lastRefusal());
}

std::optional<Decoded> decode(const QByteArray& bytes, const QSize& scaled, const QRect& clip) {
    if (bytes.isEmpty())
        return refuse(QStringLiteral("il file è vuoto"));
    if (Dicom::isDicom(bytes)) {
        QBuffer stored;
        stored.setData(bytes);
        stored.open(QIODevice::ReadOnly);
        return decodeDicom(stored, bytes.size(), scaled, clip);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    // A bitmap stored from the top row down gives its height as negative.
    QSize full = reader.size();
    if (format == "bmp" && full.height() < 0)
        full.setHeight(-full.height());
    if (format.isEmpty())
        return refuse(
            QStringLiteral("non è un'immagine in un formato che Dentarc legge (BMP, "
                           "JPEG, PNG, TIFF, DICOM...)"));
    if (!full.isValid())
        return refuse(kDamaged);
    if (full.width() > kMaxSide || full.height() > kMaxSide ||
        qint64(full.width()) * full.height() > kMaxPixels)
        return refuse(tooLarge(full));
    // A picture of one bit a pixel packs eight pixels in each byte that
    // deflate makes a thousand of.
    const qint64 pixels = qint64(full.width()) * full.height();
    const bool oneBit = reader.imageFormat() == QImage::Format_Mono ||
                        reader.imageFormat() == QImage::Format_MonoLSB;
    if (pixels > kMaxPixelsPerByte * (oneBit ? 8 : 1) * bytes.size())
        return refuse(kTooManyPixels);
    // A turned photograph is decoded whole and then scaled or cut, since the
    // reader scales and cuts before it turns.
    const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;
    // So is a cut bitmap, whose missing rows are painted before.
    const bool cutBitmap = format == "bmp" && bmpIncomplete(bytes, full);
    const bool whole = turned || cutBitmap;
    const bool scale = scaled.isValid() && !scaled.isEmpty();
    const QRect part = clip.isValid() ? clip & QRect(QPoint(0, 0), full) : QRect();
    if (clip.isValid() && part.isEmpty())
        return refuse(kDamaged);
    // What is decoded: the size asked for when the format can decode at
    // that size (JPEG) or only a part, the whole picture otherwise; one byte
    // a pixel for grey, four for colour.
    // (Only JPEG's decoder decodes at a smaller size; others that take the
    // option decode whole and scale through a copy of four bytes a pixel.)
    const bool scalesItself =
        (format == "jpeg" || format == "jpg") && reader.supportsOption(QImageIOHandler::ScaledSize);
    const bool cutsItself = reader.supportsOption(QImageIOHandler::ClipRect);
    const QSize out = whole                          ? full
                      : scale && scalesItself        ? scaled
                      : part.isValid() && cutsItself ? part.size()
                                                     : full;
    const QImage::Format decodedFormat = reader.imageFormat();
    const int bytesPerPixel = decodedFormat == QImage::Format_Grayscale8 ||
                                      decodedFormat == QImage::Format_Indexed8 ||
                                      decodedFormat == QImage::Format_Mono
                                  ? 1
                                  : 4;
    if (qint64(out.width()) * out.height() * bytesPerPixel > kMaxImageBytes)
        return refuse(QStringLiteral("l'immagine a colori di %1 × %2 pixel occuperebbe più di "
                                     "%3 MB di memoria: salvarla in toni di grigio o più piccola")
                          .arg(full.width())
                          .arg(full.height())
                          .arg(kMaxImageBytes >> 20));
    // A reader that cannot decode at a size scales what it decoded itself,
    // through a copy of four bytes a pixel: that is left to scaledDown.
    if (!whole && scale && scalesItself)
        reader.setScaledSize(scaled);
    else if (!whole && part.isValid())
        reader.setClipRect(part);
    // Qt's own guard, above ours: it counts some decoders' working copies.
    QImageReader::setAllocationLimit(int(2 * kMaxImageBytes / (1024 * 1024)));
    ++g_decodes;
    Decoded d;
    // A 16-bit grey TIFF is narrowed row by row as it is read.
    if (format == "tiff") {
        bool damaged = false;
        if (auto grey = TiffStrips::readGrey16(bytes, &damaged))
            d.image = std::move(*grey);
        else if (damaged)
            return refuse(kDamaged);
    }
    if (d.image.isNull())
        d.image = reader.read();
    if (d.image.isNull())
        return refuse(kDamaged);
    toEightBits(d.image);
    if (cutBitmap)
        greyMissingRows(d.image, bytes);
    if (scale && d.image.size() != scaled)
        d.image = scaledDown(std::move(d.image), scaled);
    else if (!scale && part.isValid() && d.image.size() != part.size())
        d.image = d.image.copy(part);
    d.fullSize = turned ? d.image.size() : full;
    d.incomplete = incomplete(bytes, format, full);
    return d;
}

QString dialogFilter() {
    return QStringLiteral(
        "Immagini|*.BMP;*.JPG;*.JPEG;*.PNG;*.TIF;*.TIFF;*.DCM|Bitmap|*.BMP|JPG|*.JPG;*.JPEG|"
        "PNG|*.PNG|TIFF|*.TIF;*.TIFF|DICOM|*.DCM|Tutti i file|*.*");
}

QImage halved(const QImage& image) {
    const int w = std::max(1, image.width() / 2), h = std::max(1, image.height() / 2);
    // Grey and three-byte colour are averaged here, at their own size, and a
    // palette picture into three-byte colour; Qt's smooth scaling would copy
    // the whole picture at four bytes a pixel.
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const int bytes = image.format() == QImage::Format_Grayscale8          ? 1
                      : image.format() == QImage::Format_RGB888 || indexed ? 3
                                                                           : 0;
    if (bytes == 0 || image.width() < 2 || image.height() < 2)
        return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage half(w, h, indexed ? QImage::Format_RGB888 : image.format());
    if (half.isNull())
        return half;
    QVector<QRgb> table = image.colorTable();
    table.resize(256);
    const auto sample = [&](const uchar* row, int x, int k) -> int {
        if (!indexed)
            return row[x * bytes + k];
        const QRgb c = table[row[x]];
        return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c);
    };
    for (int y = 0; y < h; ++y) {
        const uchar* a = image.constScanLine(2 * y);
        const uchar* b = image.constScanLine(2 * y + 1);
        uchar* out = half.scanLine(y);
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < bytes; ++k)
                out[x * bytes + k] = uchar((sample(a, 2 * x, k) + sample(a, 2 * x + 1, k) +
                                            sample(b, 2 * x, k) + sample(b, 2 * x + 1, k) + 2) /
                                           4);
    }
    return half;
}

QImage scaledDown(QImage image, const QSize& size) {
    while ((image.format() == QImage::Format_Grayscale8 ||
            image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_Indexed8) &&
           image.width() / 2 >= size.width() && image.height() / 2 >= size.height() &&
           image.width() >= 2 && image.height() >= 2)
        image = halved(image);
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int decodeCount() {
    return g_decodes;
}

QString incompleteWarning() {
    return QStringLiteral(
        "Il file dell'immagine è incompleto: la parte mancante appare grigia. Non eseguire "
        "misure su questa immagine.");
}

}  // namespace Pictures
