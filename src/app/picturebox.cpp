/*
 * Keeps a picture as encoded bytes together with the image decoded from them. The two are replaced
 * or cleared together, after which the control repaints and emits pictureChanged(), the signal a
 * binding listens to.
 */
#include "picturebox.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace {

QImage decode(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so the image can be turned while the kept bytes
    // stay as loaded.
    reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

bool PictureBox::loadFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return setPictureData(f.readAll());
}

bool PictureBox::setPictureData(const QByteArray& data) {
    if (data.isEmpty()) {
        clearPicture();
        return true;
    }
    // Decoding comes before any member is touched, so a failure leaves the old picture whole and
    // emits nothing.
    QImage image = decode(data);
    if (image.isNull())
        return false;
    m_data = data;
    m_image = std::move(image);
    update();
    emit pictureChanged();
    return true;
}

void PictureBox::setImage(const QImage& image) {
    m_image = image;
    m_data.clear();
    // An image given directly has no file bytes, so PNG ones are made for pictureData() to return.
    // A null image leaves them empty.
    if (!image.isNull()) {
        QBuffer buffer(&m_data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    update();
    emit pictureChanged();
}

void PictureBox::clearPicture() {
    // Clearing an empty control emits nothing, so it is not taken for a change.
    if (m_image.isNull() && m_data.isEmpty())
        return;
    m_data.clear();
    m_image = QImage();
    update();
    emit pictureChanged();
}

void PictureBox::setStretched(bool stretched) {
    m_stretched = stretched;
    update();
}

void PictureBox::setBordered(bool bordered) {
    m_bordered = bordered;
    update();
}

QSize PictureBox::sizeHint() const {
    return m_image.isNull() ? QWidget::sizeHint() : m_image.size();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    const QRect inner = m_bordered ? rect().adjusted(1, 1, -1, -1) : rect();
    if (m_bordered) {
        p.setPen(palette().color(QPalette::WindowText));
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, hence
        // the -1.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.setClipRect(inner);
    }
    if (m_image.isNull())
        return;
    if (m_stretched) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(inner, m_image);
    } else {
        p.drawImage(inner.topLeft(), m_image);
    }
}
