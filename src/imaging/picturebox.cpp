/*
 * Loaded files, stored bytes and drawn images all end in the same fields: the image shown, its
 * full size, its completeness, its spacing and the bytes behind it. Bytes pass through
 * decodeForDisplay, which fits the decoding to the current box, and a resize can run it again on
 * the bytes kept. The setters for stretching and clipping decode nothing, so a picture already
 * held keeps its decoded size until a later load or resize.
 */
#include "picturebox.h"

#include <QBuffer>
#include <QPainter>

#include "pictures.h"

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

// The border takes one pixel on each side: a bordered control of 100 × 50 leaves 98 × 48 for the
// picture.
QRect PictureBox::inner() const {
    return m_bordered ? rect().adjusted(1, 1, -1, -1) : rect();
}

bool PictureBox::decodeForDisplay(const QByteArray& data) {
    const QSize box = inner().size();
    // An empty box asks for the whole picture. On a refusal take() is not reached, so the fields
    // stay as they were.
    const auto decoded =
        Pictures::decode(data, m_stretched && !box.isEmpty() ? box : QSize(),
                         m_clipped && !box.isEmpty() ? QRect(QPoint(0, 0), box) : QRect());
    if (!decoded)
        return false;
    take(*decoded);
    return true;
}

void PictureBox::take(const Pictures::Decoded& decoded) {
    m_image = decoded.image;
    m_fullSize = decoded.fullSize;
    m_incomplete = decoded.incomplete;
    m_spacing = decoded.mmPerPixel;
}

PictureBox::Load PictureBox::arrived() {
    update();
    emit pictureChanged();
    return m_incomplete ? Load::Incomplete : Load::Loaded;
}

PictureBox::Load PictureBox::loadFile(const QString& fileName,
                                      const std::function<bool()>& replaceWithIncomplete) {
    if (!m_keepsData && !m_stretched && !m_clipped) {
        // Only looked at: decoded without holding the file's bytes.
        const auto decoded = Pictures::decodeFile(fileName);
        if (!decoded)
            return Load::Refused;
        m_data.clear();
        take(*decoded);
        return arrived();
    }
    const auto bytes = Pictures::readFile(fileName);
    return bytes ? setPictureData(*bytes, replaceWithIncomplete) : Load::Refused;
}

PictureBox::Load PictureBox::setPictureData(const QByteArray& data,
                                            const std::function<bool()>& replaceWithIncomplete) {
    // Decoding overwrites these fields before the caller can be asked about an incomplete file, so
    // they are saved first; copying a QImage only shares its pixels. m_data needs no saving, since
    // it changes after acceptance.
    const QImage before = m_image;
    const QSize beforeSize = m_fullSize;
    const bool beforeIncomplete = m_incomplete;
    const auto beforeSpacing = m_spacing;
    const auto putBack = [&] {
        m_image = before;
        m_fullSize = beforeSize;
        m_incomplete = beforeIncomplete;
        m_spacing = beforeSpacing;
    };
    if (data.isEmpty() || !decodeForDisplay(data)) {
        putBack();
        return Load::Refused;
    }
    // A damaged file never takes the place of a picture unasked.
    if (m_incomplete && !before.isNull() && replaceWithIncomplete && !replaceWithIncomplete()) {
        putBack();
        return Load::Kept;
    }
    // Set before arrived() emits, so that a slot calling pictureData() finds the new bytes.
    m_data = m_keepsData ? data : QByteArray();
    return arrived();
}

void PictureBox::showStored(const QByteArray& data) {
    if (data.isEmpty()) {
        clearPicture();
        return;
    }
    if (!decodeForDisplay(data)) {
        m_image = QImage();
        m_fullSize = QSize();
        m_incomplete = false;
        m_spacing.reset();
    }
    m_data = m_keepsData ? data : QByteArray();
    update();
    emit pictureChanged();
}

void PictureBox::setImage(const QImage& image) {
    m_image = image;
    m_fullSize = image.size();
    m_incomplete = false;
    m_spacing.reset();
    // Emptied first, so a null image leaves no bytes behind.
    m_data.clear();
    if (!image.isNull()) {
        QBuffer buffer(&m_data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    update();
    emit pictureChanged();
}

void PictureBox::clearPicture() {
    // Stored bytes that could not be decoded leave a null image beside data, so both are tested.
    if (m_image.isNull() && m_data.isEmpty())
        return;
    m_data.clear();
    m_image = QImage();
    m_fullSize = QSize();
    m_incomplete = false;
    m_spacing.reset();
    update();
    emit pictureChanged();
}

void PictureBox::setStretched(bool stretched) {
    m_stretched = stretched;
    update();
}

void PictureBox::setClipped(bool clipped) {
    m_clipped = clipped;
    update();
}

void PictureBox::setBordered(bool bordered) {
    m_bordered = bordered;
    update();
}

QSize PictureBox::sizeHint() const {
    return m_image.isNull() ? QWidget::sizeHint() : m_image.size();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A picture decoded for the old box is decoded again for the new one.
    if ((m_stretched || m_clipped) && !m_data.isEmpty() && !m_image.isNull() &&
        m_image.size() != (m_stretched ? inner().size() : m_image.size().boundedTo(inner().size())))
        decodeForDisplay(m_data);
}

void PictureBox::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    const QRect area = inner();
    if (m_bordered) {
        p.setPen(palette().color(QPalette::WindowText));
        // A one-pixel pen draws one pixel beyond the rectangle's width and height: at a width of
        // 100 the lines fall on columns 0 and 99.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.setClipRect(area);
    }
    if (m_image.isNull())
        return;
    if (m_stretched) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(area, m_image);
    } else {
        p.drawImage(area.topLeft(), m_image);
    }
}
