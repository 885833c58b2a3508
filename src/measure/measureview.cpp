#include "measureview.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

MeasureView::MeasureView(QWidget* parent) : PictureBox(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &PictureBox::pictureChanged, this, [this] { fitTo(m_viewport); });
}

QPointF MeasureView::toMillimetres(const QPointF& px) {
    return QPointF(Geometry::pixelsToMillimetres(px.x()), Geometry::pixelsToMillimetres(px.y()));
}

QPointF MeasureView::toPixels(const Geometry::Point& mm) {
    return QPointF(Geometry::millimetresToPixels(mm.x), Geometry::millimetresToPixels(mm.y));
}

void MeasureView::fitTo(const QSize& viewport) {
    m_viewport = viewport;
    const QSize picture = image().isNull() ? QSize(0, 0) : image().size();
    resize(picture.expandedTo(viewport));
    update();
}

QRect MeasureView::dirtyRect(const QPointF& a, const QPointF& b) const {
    const int margin = m_lineWidth + 2;
    return QRectF(a, b).normalized().toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

void MeasureView::addDot(const Geometry::Point& mm) {
    m_dots.append(mm);
    const QPointF p = toPixels(mm);
    update(dirtyRect(p, p));
}

void MeasureView::addSegment(const Geometry::Point& a, const Geometry::Point& b) {
    m_segments.append({a, b});
    update(dirtyRect(toPixels(a), toPixels(b)));
}

void MeasureView::eraseDrawings() {
    if (m_dots.isEmpty() && m_segments.isEmpty())
        return;
    QRect dirty;
    for (const auto& d : std::as_const(m_dots))
        dirty |= dirtyRect(toPixels(d), toPixels(d));
    for (const auto& s : std::as_const(m_segments))
        dirty |= dirtyRect(toPixels(s.a), toPixels(s.b));
    m_dots.clear();
    m_segments.clear();
    update(dirty);
}

void MeasureView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect exposed = event->rect();
    p.fillRect(exposed, palette().color(QPalette::Window));
    // Only the exposed part of the picture is drawn.
    const QRect part = exposed & image().rect();
    if (!part.isEmpty())
        p.drawImage(part.topLeft(), image(), part);
    if (m_dots.isEmpty() && m_segments.isEmpty())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_pen, m_lineWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    for (const auto& s : std::as_const(m_segments)) {
        const QPointF a = toPixels(s.a), b = toPixels(s.b);
        if (dirtyRect(a, b).intersects(exposed))
            p.drawLine(a, b);
    }
    for (const auto& d : std::as_const(m_dots)) {
        const QPointF c = toPixels(d);
        if (dirtyRect(c, c).intersects(exposed))
            p.drawPoint(c);
    }
}

void MeasureView::mousePressEvent(QMouseEvent* event) {
    emit pressed(event->button(), toMillimetres(event->position()));
}

void MeasureView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(toMillimetres(event->position()));
}

void MeasureView::mouseMoveEvent(QMouseEvent* event) {
    emit moved(toMillimetres(event->position()));
}
