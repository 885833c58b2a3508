// Draws the sample panoramic radiographs of samples/: a picture of two dental
// arches with a gap in the lower right, a radio-opaque reference ball of
// 10 mm real size on the ridge of the gap, and the mandibular canal below it,
// so that the bone height between ridge and canal can be measured.
//
//   dentarc_make_sample OUTPUT.jpg [OUTPUT.dcm]
//
// The JPEG is a 200 dpi scan: with the 200 dpi coefficient (0.478) the ball
// measures about 12.3 mm and the bone height about 15.1 mm; the landmark
// correction then gives 12.3 mm of real usable bone.
//
// The DICOM file is what a digital unit writes: 12 bits, JPEG-LS lossless,
// an imager pixel spacing of 0.12 mm with a magnification of 1.2, so 0.1 mm
// per pixel in the patient, and the ball exactly 100 pixels wide: it
// measures 10.0 mm with no landmark correction.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cmath>
#include <cstdio>

#include "dicomwriter.h"

namespace {

constexpr int kWidth = 2400;
constexpr int kHeight = 1200;
constexpr double kDpi = 200;
constexpr double kCoefficient = 0.478;  // 200 dpi
constexpr double kPixelsPerMm = 96.0 / 25.4;

// A length as measured on the picture with the 200 dpi coefficient, in pixels.
double pixelsFor(double measuredMm) {
    return measuredMm / kCoefficient * kPixelsPerMm;
}

double archY(double x, double base, double depth) {
    const double t = (x - kWidth / 2.0) / (kWidth / 2.0);
    return base + depth * t * t;
}

// The radiograph, with the ball `ball` pixels wide centred on a pixel corner.
QImage draw(double ball) {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(QColor(18, 18, 20));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Soft tissue and bone of the two jaws.
    QRadialGradient glow(QPointF(kWidth / 2.0, kHeight / 2.0), kWidth * 0.55);
    glow.setColorAt(0, QColor(70, 70, 74));
    glow.setColorAt(1, QColor(22, 22, 24));
    p.fillRect(img.rect(), glow);
    auto band = [&](double top, double bottom, double depth, const QColor& c) {
        QPainterPath path;
        path.moveTo(0, archY(0, top, depth));
        for (int x = 0; x <= kWidth; x += 20)
            path.lineTo(x, archY(x, top, depth));
        for (int x = kWidth; x >= 0; x -= 20)
            path.lineTo(x, archY(x, bottom, depth));
        path.closeSubpath();
        p.fillPath(path, c);
    };
    band(250, 560, -140, QColor(105, 105, 110));   // maxilla
    band(640, 1060, -180, QColor(118, 118, 122));  // mandible

    // Teeth: crowns along the occlusal plane, roots into the bone; a gap in
    // the lower right where the implant is planned.
    const double gapX = 1560;
    for (int i = 0; i < 14; ++i) {
        const double x = 330 + i * 134;
        const double upper = archY(x, 560, -140);
        const double lower = archY(x, 640, -180);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(205, 205, 208));
        p.drawRoundedRect(QRectF(x - 52, upper - 120, 104, 150), 30, 30);
        p.setBrush(QColor(170, 170, 175));
        p.drawRoundedRect(QRectF(x - 30, upper - 300, 60, 200), 25, 25);
        if (std::fabs(x - gapX) < 80)
            continue;
        p.setBrush(QColor(205, 205, 208));
        p.drawRoundedRect(QRectF(x - 52, lower - 30, 104, 150), 30, 30);
        p.setBrush(QColor(170, 170, 175));
        p.drawRoundedRect(QRectF(x - 30, lower + 100, 60, 210), 25, 25);
    }

    // The edentulous ridge: crest, and below it the mandibular canal.
    const double crest = 760;
    const double canalTop = crest + pixelsFor(15.1);
    p.setBrush(QColor(132, 132, 136));
    p.drawRoundedRect(QRectF(gapX - 70, crest, 140, canalTop - crest + 20), 20, 20);
    QPainterPath canal;
    canal.moveTo(700, canalTop + 60);
    canal.cubicTo(1100, canalTop + 10, 1400, canalTop, gapX, canalTop);
    canal.cubicTo(1750, canalTop, 1950, canalTop + 30, 2150, canalTop + 80);
    p.setPen(QPen(QColor(60, 60, 64), 34, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(canal);
    p.setPen(QPen(QColor(150, 150, 154), 3));
    p.drawPath(canal.translated(0, -17));

    // The reference ball resting on the crest.
    const double radius = ball / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QPointF(gapX, std::round(crest - radius - 4)), radius, radius);
    p.end();

    // Film grain.
    QRandomGenerator rng(200);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int g = qGray(line[x]);
            if (g >= 250)
                continue;  // the metal ball stays saturated
            const int v = qBound(0, g + int(rng.bounded(9)) - 4, 245);
            line[x] = qRgb(v, v, v);
        }
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: dentarc_make_sample OUTPUT.jpg [OUTPUT.dcm]\n");
        return 2;
    }
    QImage img = draw(pixelsFor(12.3));
    const int dpm = int(std::lround(kDpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    if (!img.save(QString::fromLocal8Bit(argv[1]), "JPG", 92)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc < 3)
        return 0;
    DicomWriter::Spec spec = DicomWriter::fromGrey(draw(100));
    spec.syntax = DicomWriter::Syntax::JpegLs;
    spec.imagerPixelSpacing = std::make_pair(0.12, 0.12);
    spec.magnification = 1.2;
    const auto bytes = DicomWriter::write(spec);
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!bytes || !out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() ||
        !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
