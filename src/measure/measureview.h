#pragma once

#include <QPointF>
#include <QVector>

#include "geometry.h"
#include "picturebox.h"

// The drawing surface of the measurement window: the picture, at its own
// size or zoomed, and over it the dots and segments of the measurement. Points
// are kept in picture millimetres of the image itself (96 image pixels to the
// inch), so that neither the zoom, nor scrolling, nor the window's size
// changes a result: a click lands on the image pixel under the pointer.
class MeasureView : public PictureBox {
    Q_OBJECT
public:
    explicit MeasureView(QWidget* parent = nullptr);

    // Screen pixels per image pixel.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    static constexpr double kMinZoom = 0.05;
    static constexpr double kMaxZoom = 16.0;

    // Whether a point of the widget falls on the picture.
    bool onPicture(const QPointF& widgetPos) const;

    // Between the widget's pixels and the picture's own pixels and
    // millimetres.
    QPointF toPicturePixels(const QPointF& widgetPos) const;
    QPointF toMillimetres(const QPointF& widgetPos) const;
    QPointF toWidget(const Geometry::Point& mm) const;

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
    // Where the mouse is, in pixels of the picture itself.
    void pressed(Qt::MouseButton button, const QPointF& pixels);
    void clicked(const QPointF& pixels);
    void moved(const QPointF& pixels);
    // The mouse wheel turned with Ctrl held: zoom by `steps` around `at`.
    void zoomWheel(int steps, const QPointF& at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QRect dirtyRect(const QPointF& a, const QPointF& b) const;
    const QImage& levelFor(double zoom, double* levelScale);

    struct Segment {
        Geometry::Point a, b;
    };
    QVector<Geometry::Point> m_dots;
    QVector<Segment> m_segments;
    QColor m_pen{192, 0, 0};
    int m_lineWidth = 2;
    QSize m_viewport;
    double m_zoom = 1.0;
    bool m_pressedOnPicture = false;
    // The picture halved again and again, made when first needed, so that a
    // picture zoomed out is drawn from a copy near the size shown.
    QVector<QImage> m_levels;
};
