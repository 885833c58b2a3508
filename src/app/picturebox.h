#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

// A picture control: holds the bytes of an image file as they were loaded
// (that is what a picture column stores) and shows the image at its own size
// from the top-left corner, or stretched to the control's box.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Loads a picture from a file or from stored bytes. A file or data that is
    // no picture returns false and leaves the control as it was.
    bool loadFile(const QString& fileName);
    bool setPictureData(const QByteArray& data);
    void setImage(const QImage& image);
    void clearPicture();

    QByteArray pictureData() const { return m_data; }
    const QImage& image() const { return m_image; }
    bool hasPicture() const { return !m_image.isNull(); }
    void setStretched(bool stretched);
    // A single-line border around the control.
    void setBordered(bool bordered);
    bool isStretched() const { return m_stretched; }

    QSize sizeHint() const override;

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray m_data;
    QImage m_image;
    bool m_stretched = false;
    bool m_bordered = false;
};
