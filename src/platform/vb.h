#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// Conversions from the units of the window designs: twips (1440 to the inch,
// 15 to a pixel at 96 dpi) and colours written &H00BBGGRR& (red in the low
// byte; &H80000000& and above name a system colour).
namespace Vb {

constexpr int kTwipsPerPixel = 15;

constexpr int px(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
constexpr int twips(int pixels) {
    return pixels * kTwipsPerPixel;
}
inline QRect rect(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}
inline QSize size(int width, int height) {
    return QSize(px(width), px(height));
}
// The client area of a window designed with an outer size in twips: the
// borders, the title bar and, with a menu bar, the menu take the rest.
inline QSize clientSize(int width, int height, bool hasMenu) {
    return size(width - 120, height - (hasMenu ? 690 : 405));
}
// Keeps a row of controls that grew with their text from covering each other:
// each one stands at its design place or just right of the one before.
void flowRow(const QList<QWidget*>& row);

// &H00BBGGRR& (or a system colour &H80000xxx&) to a colour.
QColor color(quint32 value);
// A colour to &H00BBGGRR&.
quint32 fromColor(const QColor& c);
// The palette role a system colour maps to.
QPalette::ColorRole systemRole(quint32 value);

// Text and background colours of a control (ForeColor, BackColor).
void setForeColor(QWidget* w, quint32 value);
void setBackColor(QWidget* w, quint32 value);
QColor foreColor(const QWidget* w);
QColor backColor(const QWidget* w);

// The object name of an element of a control array: "txtFields(1)".
inline QString indexed(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

}  // namespace Vb
