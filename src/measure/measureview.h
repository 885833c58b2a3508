#pragma once

#include <QPointF>
#include <QVector>

#include "geometry.h"
#include "picturebox.h"

// The drawing surface of the measurement window: the picture at its own
// size from the top-left corner, and over it the dots and segments of the
// measurement, kept in picture millimetres (96 pixels to the inch) so that
// neither scrolling nor the window's size changes a result.
class MeasureView : public PictureBox {
    Q_OBJECT
public:
    explicit MeasureView(QWidget* parent = nullptr);

    static QPointF toMillimetres(const QPointF& pixels);
    static QPointF toPixels(const Geometry::Point& mm);

    void addDot(const Geometry::Point& mm);
    void addSegment(const Geometry::Point& a, const Geometry::Point& b);
    // Erases every drawing; the picture stays.
    void eraseDrawings();

    int dotCount() const { return m_dots.size(); }
    int segmentCount() const { return m_segments.size(); }

    void setForeColor(const QColor& c) { m_pen = c; }
    void setLineWidth(int w) { m_lineWidth = w; }

    // Keeps the surface at least as large as the area that shows it.
    void fitTo(const QSize& viewport);

signals:
    void pressed(Qt::MouseButton button, const QPointF& mm);
    void clicked(const QPointF& mm);
    void moved(const QPointF& mm);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect dirtyRect(const QPointF& a, const QPointF& b) const;

    struct Segment {
        Geometry::Point a, b;
    };
    QVector<Geometry::Point> m_dots;
    QVector<Segment> m_segments;
    QColor m_pen{192, 0, 0};
    int m_lineWidth = 2;
    QSize m_viewport;
};
