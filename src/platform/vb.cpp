/*
 * Converts between Visual Basic colour numbers and Qt colours, applies them to widgets through
 * their palettes, and lays out rows of widgets. A number is either plain RGB with red in the
 * lowest byte or, with the top bit set, an index into the system colours, which is looked up in
 * the application's palette at the time of the call.
 */
#include "vb.h"

#include <QApplication>
#include <QWidget>

namespace Vb {

QPalette::ColorRole systemRole(quint32 value) {
    switch (value & 0xff) {
        case 0x01:  // desktop
        case 0x02:  // active caption
        case 0x0D:  // highlight
            return QPalette::Highlight;
        case 0x05:  // window background
            return QPalette::Base;
        case 0x06:  // window frame
        case 0x10:  // button shadow
            return QPalette::Dark;
        case 0x07:  // menu text
        case 0x08:  // window text
            return QPalette::Text;
        case 0x0E:  // highlight text
            return QPalette::HighlightedText;
        case 0x11:  // grey text
            return QPalette::PlaceholderText;
        case 0x12:  // button text
            return QPalette::ButtonText;
        case 0x14:  // button highlight
            return QPalette::Light;
        case 0x15:  // 3D dark shadow
            return QPalette::Shadow;
        case 0x16:  // 3D light
            return QPalette::Midlight;
        case 0x17:  // tooltip text
            return QPalette::ToolTipText;
        case 0x18:  // tooltip background
            return QPalette::ToolTipBase;
        case 0x04:  // menu bar
        case 0x0F:  // button face
        default:
            return QPalette::Button;
    }
}

QColor color(quint32 value) {
    // For example 0x8000000F has the top bit set and the index 0x0F, so it gives the palette's
    // Button colour.
    if (value & 0x80000000u)
        return QApplication::palette().color(QPalette::Active, systemRole(value));
    // 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

// The top byte stays 0: alpha is dropped, and a system colour comes back as fixed RGB.
quint32 fromColor(const QColor& c) {
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

void setForeColor(QWidget* w, quint32 value) {
    QPalette p = w->palette();
    const QColor c = color(value);
    // Kinds of widget differ in the role they draw their text with, so all three are set.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, c);
    w->setPalette(p);
}

void setBackColor(QWidget* w, quint32 value) {
    QPalette p = w->palette();
    const QColor c = color(value);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(role, c);
    w->setPalette(p);
    // Without it a plain child widget would let its parent's background show through.
    w->setAutoFillBackground(true);
}

QColor foreColor(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}
QColor backColor(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}

// Pushes widgets right where a wider neighbour would cover them; the list must run from left to
// right. With a right edge at 59, a widget designed at x 55 moves to 61, while one designed at 80
// stays.
void flowRow(const QList<QWidget*>& row) {
    const char* kDesignX = "designX";
    int right = -1;
    for (QWidget* w : row) {
        // The design position is stored on the first call, so later calls start from it and
        // widgets can move back when a neighbour shrinks.
        if (!w->property(kDesignX).isValid())
            w->setProperty(kDesignX, w->x());
        const int designX = w->property(kDesignX).toInt();
        const int x = right < 0 ? designX : std::max(designX, right + 2);
        w->move(x, w->y());
        right = w->geometry().right();
    }
}

}  // namespace Vb
