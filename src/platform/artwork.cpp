/*
 * Draws the program's pictures with QPainter onto new pixmaps, with no image files involved. The
 * larger pictures place their shapes as fractions of the requested size, the tool pictures use a
 * grid of 32 units that is scaled, and the brush and cross are drawn in fixed pixels. Later shapes
 * cover earlier ones, so the order of drawing matters. toothPath is shared by the logo and one
 * tool picture. Pixmaps need a running QGuiApplication, so nothing here may be called from a
 * static initialiser.
 */
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace Artwork {

namespace {

// Coordinates are fractions of r, so the outline stretches with the rectangle. It runs from the
// left of the crown over the cusps, down the right side and back up to its starting point, which
// closes it without closeSubpath().
QPainterPath toothPath(const QRectF& r) {
    // Crown with two cusps and a tapering root.
    QPainterPath p;
    const double w = r.width(), h = r.height(), x = r.left(), y = r.top();
    p.moveTo(x + 0.10 * w, y + 0.20 * h);
    // The two cusp curves meet in a dip at half the width, a tenth of the height down.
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
    // For a 100 x 100 picture the tooth's rectangle starts at (20, 8) and measures 60 x 80, which
    // leaves room below for the measuring line at 92.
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
        // The threads lie at 0.55, 0.63, 0.71, 0.79 and 0.87 of the tooth's height, within the
        // root, which runs from 0.55 to 0.95. The 4 added to the right end is in pixels, so the
        // slant doesn't grow with the picture.
        const double y = area.top() + area.height() * (0.55 + i * 0.08);
        p.drawLine(QPointF(cx - area.width() * 0.12, y), QPointF(cx + area.width() * 0.12, y + 4));
    }
    // A measuring line with its two ends.
    p.setPen(QPen(QColor(192, 0, 0), 2));
    const QPointF a(size.width() * 0.1, size.height() * 0.92);
    const QPointF b(size.width() * 0.9, size.height() * 0.92);
    p.drawLine(a, b);
    // The end marks reach 6 pixels up and down whatever the size, so a very low picture would cut
    // them off.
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
    // The glow ends in the colour of the fill, so its edge doesn't show.
    glow.setColorAt(0, QColor(90, 100, 120));
    glow.setColorAt(1, QColor(20, 24, 32));
    p.fillRect(pm.rect(), glow);
    // The arch of a panoramic radiograph, with teeth as pale blocks.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        // t is the middle of one of 14 equal steps, from about 0.036 to 0.964, so the row is
        // symmetrical: x runs from 0.11 to 0.89 of the width. The steps are 0.06 wide and the
        // upper blocks 0.05, which leaves a narrow gap between neighbours.
        const double t = (i + 0.5) / 14.0;
        const double x = w * (0.08 + 0.84 * t);
        // The sine lifts the middle of the row to about 0.30 of the height, while the ends stay
        // near 0.41.
        const double y = h * (0.42 - 0.12 * std::sin(t * 3.14159));
        p.setBrush(QColor(225, 228, 235, 230));
        p.drawRoundedRect(QRectF(x - w * 0.025, y, w * 0.05, h * 0.16), 4, 4);
        p.setBrush(QColor(190, 195, 205, 200));
        // The lower block starts 0.2 of the height below the top of the upper one, which is 0.16
        // high, so a gap of 0.04 separates the rows.
        p.drawRoundedRect(QRectF(x - w * 0.02, y + h * 0.2, w * 0.04, h * 0.14), 4, 4);
    }
    // Two implants.
    p.setBrush(QColor(250, 250, 255));
    for (double fx : {0.3, 0.68}) {
        p.drawRect(QRectF(w * fx - w * 0.012, h * 0.62, w * 0.024, h * 0.2));
    }
    p.setPen(QPen(QColor(192, 0, 0), 2));
    // The line joins the centres of the two implants, just below their lower ends at 0.82, so 0.3
    // and 0.68 must change together with the loop above.
    p.drawLine(QPointF(w * 0.3, h * 0.86), QPointF(w * 0.68, h * 0.86));
    return pm;
}

QPixmap background(const QSize& size) {
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(230, 236, 240));
    g.setColorAt(1, QColor(190, 205, 215));
    // The gradient covers every pixel, so the pixmap needs no fill beforehand.
    p.fillRect(pm.rect(), g);
    return pm;
}

QPixmap toolPicture(const QString& key, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates and pen widths are in units of a 32 x 32 grid: at size 64 a pen of
    // 2 is 4 pixels wide.
    p.scale(size / 32.0, size / 32.0);
    const QColor ink(40, 40, 60), purple(128, 0, 128), red(192, 0, 0);
    const QColor paper(250, 250, 245), blue(40, 90, 170);
    // This pen holds for the branches that don't set their own.
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (key == QLatin1String("Schermo")) {
        // A screen with a radiograph's arch on it.
        p.setBrush(QColor(30, 34, 44));
        p.drawRoundedRect(QRectF(3, 4, 26, 18), 2, 2);
        p.drawLine(QPointF(16, 22), QPointF(16, 27));
        p.drawLine(QPointF(10, 28), QPointF(22, 28));
        p.setPen(QPen(QColor(220, 225, 235), 2));
        p.setBrush(Qt::NoBrush);
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // this arc starts at 20 degrees and spans 140.
        p.drawArc(QRectF(7, 8, 18, 14), 20 * 16, 140 * 16);
    } else if (key == QLatin1String("Camera")) {
        p.setBrush(QColor(90, 95, 110));
        p.drawRoundedRect(QRectF(3, 9, 26, 18), 3, 3);
        p.drawRect(QRectF(11, 5, 10, 4));
        p.setBrush(QColor(170, 200, 235));
        p.drawEllipse(QPointF(16, 18), 6, 6);
    } else if (key == QLatin1String("Cancella")) {
        p.setPen(QPen(red, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
    } else if (key == QLatin1String("Cerca")) {
        p.setBrush(QColor(210, 230, 250));
        p.drawEllipse(QPointF(13, 13), 8, 8);
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        // The handle starts just outside the lens, whose edge on the diagonal is at about 18.7.
        p.drawLine(QPointF(19, 19), QPointF(27, 27));
    } else if (key == QLatin1String("Elenco")) {
        p.setBrush(paper);
        p.drawRect(QRectF(5, 3, 22, 26));
        // Four rows, at 9, 14, 19 and 24, each with a short mark and a longer line.
        for (int y = 9; y <= 24; y += 5) {
            p.drawLine(QPointF(9, y), QPointF(11, y));
            p.drawLine(QPointF(14, y), QPointF(23, y));
        }
    } else if (key == QLatin1String("CartellaCl")) {
        // A folder with a tooth on it.
        p.setBrush(QColor(235, 200, 110));
        QPainterPath folder;
        folder.moveTo(3, 8);
        folder.lineTo(12, 8);
        folder.lineTo(14, 11);
        folder.lineTo(29, 11);
        folder.lineTo(29, 27);
        folder.lineTo(3, 27);
        folder.closeSubpath();
        p.drawPath(folder);
        p.setPen(QPen(purple, 1.5));
        p.setBrush(paper);
        p.drawPath(toothPath(QRectF(11, 13, 11, 13)));
    } else if (key == QLatin1String("Nuovo")) {
        p.setBrush(paper);
        p.drawRect(QRectF(5, 3, 18, 24));
        p.setPen(QPen(QColor(0, 140, 60), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(23, 17), QPointF(23, 29));
        // With the round caps of the 4 unit pen the plus sign reaches 31, still inside the grid.
        p.drawLine(QPointF(17, 23), QPointF(29, 23));
    } else if (key == QLatin1String("Menu")) {
        p.setBrush(paper);
        QPolygonF house;
        house << QPointF(16, 4) << QPointF(29, 16) << QPointF(25, 16) << QPointF(25, 28)
              << QPointF(7, 28) << QPointF(7, 16) << QPointF(3, 16);
        p.drawPolygon(house);
        p.setBrush(blue);
        // The door ends at 28, level with the base of the house.
        p.drawRect(QRectF(13, 19, 6, 9));
    } else if (key == QLatin1String("Analisi")) {
        // An oriented angle with its arc.
        p.setPen(QPen(blue, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 27), QPointF(28, 27));
        p.drawLine(QPointF(5, 27), QPointF(22, 6));
        p.setPen(QPen(red, 2));
        // The arc's circle has its centre at (5, 27), the vertex of the angle. The slanted side
        // rises 21 over 17, about 51 degrees, hence the span; moving either line means working out
        // both again.
        p.drawArc(QRectF(-7, 15, 24, 24), 0, 51 * 16);
    }
    return pm;
}

QPixmap palettePicture(const QSize& size) {
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    QPainterPath board;
    board.addEllipse(QRectF(w * 0.05, h * 0.15, w * 0.9, h * 0.7));
    QPainterPath hole;
    hole.addEllipse(QRectF(w * 0.62, h * 0.55, w * 0.14, h * 0.14));
    p.setPen(QPen(QColor(120, 90, 50), 2));
    p.setBrush(QColor(225, 195, 140));
    // The hole is cut out of the board, so the white ground shows through it.
    p.drawPath(board.subtracted(hole));
    const QColor paints[] = {QColor(255, 255, 255), QColor(128, 255, 255), QColor(192, 0, 0),
                             QColor(40, 90, 170), QColor(0, 140, 60)};
    const QPointF at[] = {{0.25, 0.35}, {0.45, 0.28}, {0.65, 0.32}, {0.22, 0.58}, {0.40, 0.66}};
    p.setPen(QPen(QColor(90, 90, 90), 1));
    // The count must match both arrays, which pair a colour with a position given as fractions of
    // the picture.
    for (int i = 0; i < 5; ++i) {
        p.setBrush(paints[i]);
        p.drawEllipse(QPointF(w * at[i].x(), h * at[i].y()), w * 0.07, h * 0.07);
    }
    return pm;
}

QPixmap brushPicture() {
    QPixmap pm(24, 23);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The handle, the ferrule and a loaded tip.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 90, 40));
    // Handle and ferrule share the edge from (11, 11) to (13, 13), and ferrule and tip the one
    // from (8, 14) to (10, 16), so the parts join without a gap.
    p.drawPolygon(
        QPolygonF({QPointF(22, 1), QPointF(23.5, 2.5), QPointF(13, 13), QPointF(11, 11)}));
    p.setBrush(QColor(170, 170, 180));
    p.drawPolygon(QPolygonF({QPointF(11, 11), QPointF(13, 13), QPointF(10, 16), QPointF(8, 14)}));
    p.setBrush(QColor(40, 90, 170));
    QPainterPath tip;
    tip.moveTo(8, 14);
    tip.cubicTo(4, 15, 3, 19, 1, 22);
    tip.cubicTo(5, 21, 9, 20, 10, 16);
    tip.closeSubpath();
    p.drawPath(tip);
    return pm;
}

QPixmap crossPicture() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The round caps add 1.5 pixels to the ends at 3 and 13, which keeps the cross inside its 16
    // pixels.
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    p.drawLine(QPointF(13, 3), QPointF(3, 13));
    return pm;
}

}  // namespace Artwork
