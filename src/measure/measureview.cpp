/*
 * Draws the picture at the current zoom with the measurement's dots and segments over it, and
 * turns mouse events into signals that carry picture pixels. Drawings are stored in millimetres
 * and converted to widget pixels when painted, so a zoom change needs a repaint but no change to
 * them. Zoom, viewport and picture together decide the widget's size through fitTo(), which runs
 * again when one of them changes. Zoomed-out painting reads from a cache of halved copies that
 * lives as long as the picture does.
 */
#include "measureview.h"

#include "pictures.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

MeasureView::MeasureView(QWidget* parent) : PictureBox(parent) {
    // Without tracking, Qt sends move events only while a button is held, and moved() would stay
    // silent as the pointer hovers.
    setMouseTracking(true);
    // Qt no longer clears the background first, so paintEvent() has to fill the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Measured, never stored: the file's bytes (as large as a DICOM's
    // 16-bit pixels) are not kept beside the picture.
    setKeepsData(false);
    connect(this, &PictureBox::pictureChanged, this, [this] {
        // The halved copies belong to the previous picture and would still be painted when zoomed
        // out.
        m_levels.clear();
        fitTo(m_viewport);
    });
}

QPointF MeasureView::toPicturePixels(const QPointF& widgetPos) const {
    return widgetPos / m_zoom;
}

// At zoom 2, widget x = 192 is picture pixel 96, which at 96 pixels to the inch is 25.4 mm;
// toWidget() leads back to 192.
QPointF MeasureView::toMillimetres(const QPointF& widgetPos) const {
    return QPointF(Geometry::pixelsToMillimetres(widgetPos.x() / m_zoom),
                   Geometry::pixelsToMillimetres(widgetPos.y() / m_zoom));
}

QPointF MeasureView::toWidget(const Geometry::Point& mm) const {
    return QPointF(Geometry::millimetresToPixels(mm.x) * m_zoom,
                   Geometry::millimetresToPixels(mm.y) * m_zoom);
}

void MeasureView::setZoom(double zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == m_zoom)
        return;
    // Set before fitTo(), which computes the new size from it.
    m_zoom = zoom;
    fitTo(m_viewport);
}

// Each axis takes the larger of picture and viewport: a picture 1001 pixels wide at zoom 0.5 needs
// 501, but in a viewport of 800 the widget is 800 wide. The explicit update() matters because a
// zoom change can leave that size unchanged, and resize() then repaints nothing.
void MeasureView::fitTo(const QSize& viewport) {
    m_viewport = viewport;
    const QSize picture = image().isNull() ? QSize(0, 0) : image().size();
    const QSize shown(int(std::ceil(picture.width() * m_zoom)),
                      int(std::ceil(picture.height() * m_zoom)));
    resize(shown.expandedTo(viewport));
    update();
}

// The margin covers the pen's width and smoothed edges, 4 pixels a side for a line width of 2. For
// a dot both points are equal, and the margin is what gives the rectangle its area.
QRect MeasureView::dirtyRect(const QPointF& a, const QPointF& b) const {
    const int margin = m_lineWidth + 2;
    return QRectF(a, b).normalized().toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

void MeasureView::addDot(const Geometry::Point& mm) {
    m_dots.append(mm);
    const QPointF p = toWidget(mm);
    update(dirtyRect(p, p));
}

void MeasureView::addSegment(const Geometry::Point& a, const Geometry::Point& b) {
    m_segments.append({a, b});
    update(dirtyRect(toWidget(a), toWidget(b)));
}

void MeasureView::eraseDrawings() {
    if (m_dots.isEmpty() && m_segments.isEmpty())
        return;
    // The area is gathered before the lists are emptied, since afterwards nothing tells where the
    // old drawings were.
    QRect dirty;
    for (const auto& d : std::as_const(m_dots))
        dirty |= dirtyRect(toWidget(d), toWidget(d));
    for (const auto& s : std::as_const(m_segments))
        dirty |= dirtyRect(toWidget(s.a), toWidget(s.b));
    m_dots.clear();
    m_segments.clear();
    update(dirty);
}

const QImage& MeasureView::levelFor(double zoom, double* levelScale) {
    *levelScale = 1.0;
    if (zoom >= 0.5)
        return image();
    // The smallest halving that is still at least as large as what is shown.
    int level = 0;
    // For zoom 0.2 the scale goes 1, 0.5, 0.25 and stops, as 0.125 would be too small: level 2.
    // The size tests keep a narrow picture from being halved below one pixel.
    double scale = 1.0;
    while (scale / 2 >= zoom && image().width() * scale / 2 >= 1 &&
           image().height() * scale / 2 >= 1) {
        scale /= 2;
        ++level;
    }
    if (m_levels.isEmpty())
        m_levels.append(image());
    while (m_levels.size() <= level) {
        // halved() has finished reading this reference before append() can move the vector's
        // storage.
        const QImage& last = m_levels.last();
        m_levels.append(Pictures::halved(last));
    }
    // The scale reported is taken from the actual widths, so rounding in the halving does not
    // shift the picture under the drawings.
    const QImage& chosen = m_levels[level];
    *levelScale = double(chosen.width()) / image().width();
    return chosen;
}

void MeasureView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect exposed = event->rect();
    p.fillRect(exposed, palette().color(QPalette::Window));
    // Only the exposed part of the picture is drawn, from the copy nearest
    // the size shown.
    if (!image().isNull()) {
        const QRectF shown(0, 0, image().width() * m_zoom, image().height() * m_zoom);
        const QRectF target = shown & QRectF(exposed);
        if (!target.isEmpty()) {
            double levelScale = 1.0;
            const QImage& source = levelFor(m_zoom, &levelScale);
            // Widget pixels to source pixels. With a picture 1000 wide at zoom 0.2, the copy is
            // 250 wide and k = 0.25 / 0.2 = 1.25, so widget x = 100 reads source x = 125, which is
            // picture pixel 500.
            const double k = levelScale / m_zoom;
            const QRectF from(target.x() * k, target.y() * k, target.width() * k,
                              target.height() * k);
            p.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 1.0);
            if (source.format() == QImage::Format_Grayscale8 ||
                source.format() == QImage::Format_RGB32 ||
                source.format() == QImage::Format_ARGB32_Premultiplied) {
                p.drawImage(target, source, from);
            } else {
                // The painter would convert the whole picture for a part of
                // it: only the part drawn is converted.
                const QRect part = from.toAlignedRect().adjusted(-1, -1, 1, 1) & source.rect();
                // The part was taken one pixel larger on each side for the smoothing to have
                // neighbours, and the source rectangle is shifted to the part's own origin.
                p.drawImage(target, source.copy(part).convertToFormat(QImage::Format_RGB32),
                            from.translated(-part.topLeft()));
            }
        }
    }
    if (m_dots.isEmpty() && m_segments.isEmpty())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in widget pixels, so lines keep their width at any zoom; the round cap makes a single
    // point a round dot.
    QPen pen(m_pen, m_lineWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    for (const auto& s : std::as_const(m_segments)) {
        const QPointF a = toWidget(s.a), b = toWidget(s.b);
        if (dirtyRect(a, b).intersects(exposed))
            p.drawLine(a, b);
    }
    for (const auto& d : std::as_const(m_dots)) {
        const QPointF c = toWidget(d);
        if (dirtyRect(c, c).intersects(exposed))
            p.drawPoint(c);
    }
}

bool MeasureView::onPicture(const QPointF& pos) const {
    if (!hasPicture())
        return false;
    const QSizeF shown = QSizeF(pictureSize()) * m_zoom;
    return pos.x() >= 0 && pos.y() >= 0 && pos.x() < shown.width() && pos.y() < shown.height();
}

// Only points on the picture are measured: the empty area around it, or a
// surface without a picture, takes no point and no click.
void MeasureView::mousePressEvent(QMouseEvent* event) {
    // Remembered for the release: a press begun beside the picture must not end as a click on it.
    m_pressedOnPicture = onPicture(event->position());
    if (m_pressedOnPicture)
        emit pressed(event->button(), toPicturePixels(event->position()));
}

void MeasureView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pressedOnPicture &&
        rect().contains(event->position().toPoint()))
        emit clicked(toPicturePixels(event->position()));
}

void MeasureView::mouseMoveEvent(QMouseEvent* event) {
    // Sent for the whole widget, so the position can lie outside the picture.
    emit moved(toPicturePixels(event->position()));
}

void MeasureView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();  // the scroll area pans
        return;
    }
    // One wheel notch is 120 units: 240 gives 2, -120 gives -1. A smaller turn gives 0 and no
    // signal, yet is still accepted, so the scroll area does not pan while Ctrl is held.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        emit zoomWheel(steps, event->position());
    event->accept();
}
