#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

#include "pictures.h"

// A picture control: holds the bytes of an image file as they were loaded
// (that is what a picture column stores) and shows the image at its own size
// from the top-left corner, or stretched to the control's box. A stretched
// control decodes the picture at the size it shows; a clipped one only the
// part it shows.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    enum class Load {
        Refused,  // no picture: the control keeps what it had
        Loaded,
        Incomplete,  // loaded, but the file ends before the picture does
        Kept,        // incomplete, and not taken over the picture held (see loadFile)
    };

    // Loads a picture from a file or from bytes; this is an edit of the
    // control. Empty bytes, a file that is no picture or claims more than its
    // bytes can hold are refused.
    // A file that ends before its picture does, loaded over a picture the
    // control holds, replaces it only when `replaceWithIncomplete` says so.
    Load loadFile(const QString& fileName, const std::function<bool()>& replaceWithIncomplete = {});
    Load setPictureData(const QByteArray& data,
                        const std::function<bool()>& replaceWithIncomplete = {});
    // Shows the bytes a picture column holds (empty: no picture). Bytes that
    // cannot be shown are kept as they are, so they are never lost.
    void showStored(const QByteArray& data);
    // A picture drawn by the program (no file behind it), kept as PNG.
    void setImage(const QImage& image);
    void clearPicture();

    QByteArray pictureData() const { return m_data; }
    // The image as shown: scaled for a stretched control, the visible part
    // for a clipped one, whole otherwise.
    const QImage& image() const { return m_image; }
    // The picture's own size.
    QSize pictureSize() const { return m_fullSize; }
    bool hasPicture() const { return !m_image.isNull(); }
    bool isIncomplete() const { return m_incomplete; }
    // Millimetres per pixel, for a picture that carries its own scale.
    std::optional<double> pictureSpacing() const { return m_spacing; }

    // A control whose picture is only looked at (the measurement window's)
    // lets the file's bytes go once they are decoded: pictureData() is then
    // empty.
    void setKeepsData(bool keeps) { m_keepsData = keeps; }

    void setStretched(bool stretched);
    bool isStretched() const { return m_stretched; }
    // Shown at its own size and cut at the control's edge: only that part is
    // decoded.
    void setClipped(bool clipped);
    // A single-line border around the control.
    void setBordered(bool bordered);

    QSize sizeHint() const override;

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool decodeForDisplay(const QByteArray& data);
    // A decoded picture becomes the one shown; then the control shows it and
    // tells of it.
    void take(const Pictures::Decoded& decoded);
    Load arrived();
    QRect inner() const;

    QByteArray m_data;
    QImage m_image;
    QSize m_fullSize;
    bool m_incomplete = false;
    std::optional<double> m_spacing;
    bool m_keepsData = true;
    bool m_stretched = false;
    bool m_clipped = false;
    bool m_bordered = false;
};
