#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

class QLabel;
class QLineEdit;
#include <vector>

class RecordSet;

// A window's controls described as a table, one row per control, and the one
// builder that makes them: creates each control with its object name
// ("txtFields(1)" for an element of a control array), places it in twips,
// gives it its caption, binds it to its column and grows its box where the
// caption would not fit.
namespace Design {

enum class Kind {
    Label,    // QLabel; bound: shows the column, never changes it
    Command,  // CommandLabel in the register windows' style
    Text,     // QLineEdit
    Memo,     // MemoBox: several lines
    Check,    // QCheckBox
    Option,   // QRadioButton
    Combo,    // editable QComboBox; caption holds its list, items split by '|'
    Frame,    // QGroupBox; caption is its title
    Panel,    // QFrame without border or title: an area that holds controls
    Button,   // QPushButton
    Graphic,  // QToolButton: a picture (set by the window) above the caption
    Rich,     // QTextEdit holding formatted text
    Picture,  // PictureBox at the picture's own size
    Image,    // PictureBox stretched to its box
    Tabs,     // TabControl; caption holds its tabs split by '|', maxLength the
              // tabs per row; its pages are named "<name>Page(<index>)"
};

enum Flag : unsigned {
    Hidden = 1u << 0,
    Disabled = 1u << 1,
    Locked = 1u << 2,    // read-only
    Border = 1u << 3,    // a single border around a label
    Centre = 1u << 4,    // centred text
    AutoSize = 1u << 5,  // a label as large as its caption
    Wrap = 1u << 6,      // a label's caption on several lines
    Right = 1u << 7,     // text right-aligned; a label grows to the left
    BoxRight = 1u << 8,  // a check box's caption left of the box
    Password = 1u << 9,  // a text box that masks what is typed
};

struct Control {
    Kind kind;
    const char* name;
    int index;                      // element of a control array, or -1
    int left, top, width, height;   // twips, relative to the container
    const char* caption = nullptr;  // UTF-8
    const char* column = nullptr;   // bound column of the window's record set
    const char* parent = nullptr;   // object name of the container; none: the surface
    unsigned flags = 0;
    int maxLength = 0;
    const char* tip = nullptr;
};

// The controls made by build(), by object name.
class Controls {
public:
    void add(QWidget* w) { m_byName.insert(w->objectName(), w); }
    QWidget* find(const QString& name) const { return m_byName.value(name); }
    QList<QWidget*> all() const { return m_byName.values(); }

    template <class T>
    T* get(const char* name, int index = -1) const {
        return qobject_cast<T*>(find(objectName(name, index)));
    }
    // The elements of a control array, indexed by their index (missing
    // elements are null).
    template <class T>
    QVector<T*> array(const char* name, int size) const {
        QVector<T*> out(size, nullptr);
        for (int i = 0; i < size; ++i)
            out[i] = get<T>(name, i);
        return out;
    }

    static QString objectName(const char* name, int index);

private:
    QHash<QString, QWidget*> m_byName;
};

// Builds the rows in order (a container before what it holds). Containers may
// also be registered in `controls` beforehand (tab pages). `set` may be null
// when no row is bound.
void build(QWidget* surface, RecordSet* set, const std::vector<Control>& rows, Controls& controls);

// Grows a control's box until its caption fits (labels, check and option
// boxes, buttons, frames); a wrapping label grows downwards.
void fitText(QWidget* w);
// Sets a label's text and grows its box to fit.
void setText(QWidget* label, const QString& text);
// Shows a value in a label whose box cannot grow: a value that does not fit
// is cut with an ellipsis and shown whole in the tooltip.
void setFittingText(QLabel* label, const QString& text);
// The whole value of a label given by setFittingText (or its text).
QString fullText(const QLabel* label);
// Widens a text box until `widest`, the longest value it may hold, fits.
void widenFor(QLineEdit* box, const QString& widest);
// The longest record ID: the largest whole number a double holds exactly.
inline QString widestId() {
    return QStringLiteral("9007199254740992");
}

// Lets a block of controls laid out in twips use a larger window. The
// controls' places spread out in proportion to the room, and the areas (text
// and rich-text areas, pictures, frames, tab controls, grids) grow with it,
// while one-line controls and fonts keep their size: what fits and stands
// apart at the design size fits and stands apart at any larger one.
class Growth {
public:
    // Takes the places the controls in `controls` under `root` (and `root`
    // itself) have now as their design places; tab pages follow their tab
    // control.
    void track(QWidget* root, const Controls& controls);
    // Places the controls for a room `fx` times as wide and `fy` times as
    // tall as the design (factors below 1 count as 1): `root` keeps its
    // corner and grows, what it holds spreads out within it.
    void apply(double fx, double fy);

private:
    struct Item {
        QPointer<QWidget> widget;
        QRect design;
        bool grows;
        int container;  // the item whose room it spreads in; -1 for the root
    };
    QVector<Item> m_items;
};

}  // namespace Design
