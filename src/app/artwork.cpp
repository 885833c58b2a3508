/*
 * Paints the program's pictures in code, so no image files are read. Each public function makes a
 * pixmap of the requested size, draws on it with a QPainter and returns it, keeping nothing
 * between calls. Shapes are placed as fractions of the size, so they scale with it, while pen
 * widths, corner radii and the small tick lengths are fixed in pixels. As the results are
 * QPixmaps, a QGuiApplication must exist before the first call.
 */
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace Artwork {

namespace {

// The outline is mirrored about x = 0.50 of the rectangle (0.28 pairs with 0.72, 0.40 with 0.60)
// and ends on its starting point, so a change on one side needs its twin on the other.
QPainterPath toothPath(const QRectF& r) {
    // Crown with two cusps and a tapering root.
    QPainterPath p;
    const double w = r.width(), h = r.height(), x = r.left(), y = r.top();
    p.moveTo(x + 0.10 * w, y + 0.20 * h);
    p.cubicTo(x + 0.10 * w, y + 0.02 * h, x + 0.35 * w, y + 0.00 * h, x + 0.50 * w, y + 0.10 * h);
    p.cubicTo(x + 0.65 * w, y + 0.00 * h, x + 0.90 * w, y + 0.02 * h, x + 0.90 * w, y + 0.20 * h);
    p.cubicTo(x + 0.92 * w, y + 0.40 * h, x + 0.80 * w, y + 0.45 * h, x + 0.72 * w, y + 0.55 * h);
    p.lineTo(x + 0.60 * w, y + 0.95 * h);
    p.lineTo(x + 0.40 * w, y + 0.95 * h);
    p.lineTo(x + 0.28 * w, y + 0.55 * h);
    p.cubicTo(x + 0.20 * w, y + 0.45 * h, x + 0.08 * w, y + 0.40 * h, x + 0.10 * w, y + 0.20 * h);
    return p;
}

}  // namespace

QPixmap logo(const QSize& size) {
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(size.width() * 0.2, size.height() * 0.08, size.width() * 0.6,
                      size.height() * 0.8);
    QLinearGradient enamel(area.topLeft(), area.bottomRight());
    enamel.setColorAt(0, QColor(255, 255, 255));
    enamel.setColorAt(1, QColor(200, 210, 230));
    p.setPen(QPen(QColor(128, 0, 128), 3));
    p.setBrush(enamel);
    p.drawPath(toothPath(area));
    // Implant threads in the root.
    p.setPen(QPen(QColor(90, 90, 110), 2));
    const double cx = area.center().x();
    for (int i = 0; i < 5; ++i) {
        // The lines run from 0.55 to 0.87 of the tooth's height. At 0.87 the root's half width is
        // about 0.124 of the area, so a half length of 0.12 still just fits.
        const double y = area.top() + area.height() * (0.55 + i * 0.08);
        p.drawLine(QPointF(cx - area.width() * 0.12, y), QPointF(cx + area.width() * 0.12, y + 4));
    }
    // A measuring line with its two ends.
    p.setPen(QPen(QColor(192, 0, 0), 2));
    const QPointF a(size.width() * 0.1, size.height() * 0.92);
    const QPointF b(size.width() * 0.9, size.height() * 0.92);
    p.drawLine(a, b);
    p.drawLine(a + QPointF(0, -6), a + QPointF(0, 6));
    p.drawLine(b + QPointF(0, -6), b + QPointF(0, 6));
    return pm;
}

QPixmap menuPicture(const QSize& size) {
    QPixmap pm(size);
    pm.fill(QColor(20, 24, 32));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    QRadialGradient glow(QPointF(w / 2, h / 2), w * 0.7);
    // The outer colour equals the fill above, so the glow fades out without a visible edge.
    glow.setColorAt(0, QColor(90, 100, 120));
    glow.setColorAt(1, QColor(20, 24, 32));
    p.fillRect(pm.rect(), glow);
    // The arch of a panoramic radiograph, with teeth as pale blocks.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        // Taking the middle of each fourteenth keeps the row symmetric: x runs from 0.11 to 0.89
        // of the width. The sine lifts the middle to 0.30 of the height, against about 0.41 at the
        // ends.
        const double t = (i + 0.5) / 14.0;
        const double x = w * (0.08 + 0.84 * t);
        const double y = h * (0.42 - 0.12 * std::sin(t * 3.14159));
        p.setBrush(QColor(225, 228, 235, 230));
        p.drawRoundedRect(QRectF(x - w * 0.025, y, w * 0.05, h * 0.16), 4, 4);
        p.setBrush(QColor(190, 195, 205, 200));
        p.drawRoundedRect(QRectF(x - w * 0.02, y + h * 0.2, w * 0.04, h * 0.14), 4, 4);
    }
    // Two implants.
    p.setBrush(QColor(250, 250, 255));
    for (double fx : {0.3, 0.68}) {
        p.drawRect(QRectF(w * fx - w * 0.012, h * 0.62, w * 0.024, h * 0.2));
    }
    p.setPen(QPen(QColor(192, 0, 0), 2));
    p.drawLine(QPointF(w * 0.3, h * 0.86), QPointF(w * 0.68, h * 0.86));
    return pm;
}

QPixmap background(const QSize& size) {
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(230, 236, 240));
    g.setColorAt(1, QColor(190, 205, 215));
    // A new pixmap's content is undefined; this fill covers all of it.
    p.fillRect(pm.rect(), g);
    return pm;
}

}  // namespace Artwork
