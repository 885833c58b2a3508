/*
 * Tables of Control rows become live widgets here, which are then bound, sized, named and, on
 * request, spread over a larger window. build() runs each row through create(), geometry,
 * fitText() and bindTo(), and registers the widget in Controls, where later rows find their
 * containers by object name. A second pass gives accessible names once every label exists. Growth
 * works on the finished widgets: track() records their places as the design, and apply() computes
 * each new place from that record, so repeated resizing does not add up rounding errors.
 */
#include "design.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTextEdit>
#include <QToolButton>
#include <stdexcept>

#include "boundcontrols.h"
#include "captions.h"
#include "controls.h"
#include "picturebox.h"
#include "schema.h"
#include "tabcontrol.h"
#include "vb.h"

namespace Design {

QString Controls::objectName(const char* name, int index) {
    // Index 0 is a real array element and gets the indexed form; only a negative index gives the
    // plain name.
    return index < 0 ? QString::fromLatin1(name) : Vb::indexed(name, index);
}

namespace {

// Makes the widget for a row's kind and sets what depends on that kind; place, visibility and
// tooltip are left to build(). The concrete class chosen here must agree with the casts in
// bindTo().
QWidget* create(const Control& row, QWidget* parent) {
    const QString caption = row.caption ? QString::fromUtf8(row.caption) : QString();
    switch (row.kind) {
        case Kind::Label: {
            auto* l = new QLabel(caption, parent);
            if (row.flags & Border)
                l->setFrameShape(QFrame::Box);
            if (row.flags & Centre)
                l->setAlignment(Qt::AlignCenter);
            else if (row.flags & Right)
                l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setWordWrap(row.flags & Wrap);
            return l;
        }
        case Kind::Command: {
            auto* l = new CommandLabel(parent);
            l->setCaption(caption);
            l->applyRegisterStyle();
            return l;
        }
        case Kind::Text: {
            auto* t = new QLineEdit(parent);
            // A length of 0 means none was given, and the line edit keeps its own default limit.
            if (row.maxLength > 0)
                t->setMaxLength(row.maxLength);
            t->setReadOnly(row.flags & Locked);
            if (row.flags & Centre)
                t->setAlignment(Qt::AlignCenter);
            if (row.flags & Password)
                t->setEchoMode(QLineEdit::Password);
            return t;
        }
        case Kind::Memo: {
            auto* m = new MemoBox(parent);
            m->setMaxLength(row.maxLength);
            m->setReadOnly(row.flags & Locked);
            return m;
        }
        case Kind::Check: {
            auto* c = new QCheckBox(caption, parent);
            if (row.flags & BoxRight)
                c->setLayoutDirection(Qt::RightToLeft);
            return c;
        }
        case Kind::Option:
            return new QRadioButton(caption, parent);
        case Kind::Combo: {
            auto* c = new QComboBox(parent);
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            // Splitting an empty caption would give one empty string and so a blank entry in the
            // list.
            if (!caption.isEmpty())
                c->addItems(caption.split(QLatin1Char('|')));
            // Adding items to an empty combo box selects the first one; index -1 and an empty edit
            // text make it start with no value.
            c->setCurrentIndex(-1);
            c->setEditText(QString());
            return c;
        }
        case Kind::Frame:
            return new QGroupBox(caption, parent);
        case Kind::Panel:
            return new QFrame(parent);
        case Kind::Button:
            return new QPushButton(caption, parent);
        case Kind::Graphic: {
            auto* b = new QToolButton(parent);
            b->setText(caption);
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            return b;
        }
        case Kind::Rich: {
            auto* r = new RichTextBox(parent);
            r->setReadOnly(row.flags & Locked);
            return r;
        }
        case Kind::Picture:
        case Kind::Image: {
            auto* p = new PictureBox(parent);
            // Picture and Image share one widget class: Image stretches the picture to the box,
            // Picture clips it instead.
            p->setStretched(row.kind == Kind::Image);
            p->setClipped(row.kind == Kind::Picture);
            p->setBordered(row.flags & Border);
            return p;
        }
        case Kind::Tabs: {
            // For tabs, maxLength carries the number of tabs per row, not a text length.
            auto* t = new TabControl(row.maxLength, Vb::px(315), parent);
            t->setObjectName(Controls::objectName(row.name, row.index));
            return t;
        }
    }
    return nullptr;
}

// The static casts carry no check at run time: they hold because create() made the widget from the
// same row.kind. A new kind that can be bound needs a case in both functions, otherwise it ends in
// the exception below.
void bindTo(RecordSet* set, const Control& row, QWidget* w) {
    const QString column = QString::fromUtf8(row.column);
    switch (row.kind) {
        case Kind::Label:
            Bound::label(set, static_cast<QLabel*>(w), column);
            return;
        case Kind::Text:
            Bound::text(set, static_cast<QLineEdit*>(w), column);
            return;
        case Kind::Memo:
            Bound::text(set, static_cast<QPlainTextEdit*>(w), column);
            return;
        case Kind::Check:
            Bound::check(set, static_cast<QCheckBox*>(w), column);
            return;
        case Kind::Combo: {
            // A combo takes no more than its column holds, as a text box does.
            auto* combo = static_cast<QComboBox*>(w);
            const ColumnDef* def = Schema::find(column);
            // A column that the schema does not know, or one without a length, leaves the combo
            // box unlimited.
            if (combo->lineEdit() && def && def->maxLength > 0)
                combo->lineEdit()->setMaxLength(def->maxLength);
            Bound::combo(set, combo, column);
            return;
        }
        case Kind::Rich:
            Bound::richText(set, static_cast<QTextEdit*>(w), column);
            return;
        case Kind::Picture:
        case Kind::Image:
            Bound::picture(set, static_cast<PictureBox*>(w), column);
            return;
        default:
            throw std::invalid_argument(QStringLiteral("%1 non può essere collegato a una colonna")
                                            .arg(Controls::objectName(row.name, row.index))
                                            .toStdString());
    }
}

// The caption a user knows a bound control by: a check box's own text, or the
// label that stands at its left on the same line, or else just above it.
QString captionOf(QWidget* control) {
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        return b->text();
    const QRect r = control->geometry();
    QLabel* best = nullptr;
    int bestDistance = 0;
    // Only siblings are searched, so all rectangles compared share the parent's coordinates.
    // Labels that are empty or hold a picture cannot serve as captions.
    for (QObject* o : control->parentWidget()->children()) {
        auto* l = qobject_cast<QLabel*>(o);
        if (!l || l->text().isEmpty() || !l->pixmap().isNull())
            continue;
        const QRect g = l->geometry();
        // -1 marks a label that is no candidate. A label to the left scores its gap in pixels, one
        // above scores 1000 plus its gap: with a gap of 8 to the left and 3 above, 8 beats 1003.
        // The few pixels of tolerance accept labels that overlap slightly or are not quite level.
        int distance = -1;
        if (g.right() <= r.left() + 2 && g.center().y() >= r.top() - 4 &&
            g.center().y() <= r.bottom() + 4)
            distance = r.left() - g.right();
        else if (g.bottom() <= r.top() + 2 && g.right() >= r.left() && g.left() <= r.right())
            distance = 1000 + r.top() - g.bottom();
        if (distance >= 0 && (!best || distance < bestDistance)) {
            best = l;
            bestDistance = distance;
        }
    }
    return best ? best->text() : QString();
}

// The smallest size that shows the caption. A default QSize is invalid and tells fitText() to
// leave the widget alone, while a 0 in one direction means no demand there.
QSize captionSize(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (!l->pixmap().isNull() || l->text().isEmpty())
            return {};
        const int frame = 2 * l->frameWidth() + 2 * l->margin() + 2 * l->indent();
        const QFontMetrics fm(l->font());
        // A wrapping label keeps its width and asks only for the height that its text takes at
        // that width.
        if (l->wordWrap())
            return {0, l->heightForWidth(l->width())};
        int width = 0;
        for (const QString& line : l->text().split(QLatin1Char('\n')))
            width = std::max(width, fm.horizontalAdvance(line));
        // Lines are counted by their breaks: a text with two newlines needs three line heights.
        const int lines = int(l->text().count(QLatin1Char('\n'))) + 1;
        return {width + frame + 2, lines * fm.height() + frame};
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        const QFontMetrics fm(g->font());
        return {fm.horizontalAdvance(g->title()) + 16, 0};
    }
    if (qobject_cast<QAbstractButton*>(w))
        return w->sizeHint();
    return {};
}

}  // namespace

void fitText(QWidget* w) {
    const QSize need = captionSize(w);
    if (!need.isValid())
        return;
    // expandedTo takes the larger value in each direction, so a box grows but never shrinks: 50x20
    // with a need of 70x15 becomes 70x20.
    const QSize grown = w->size().expandedTo(need);
    if (grown == w->size())
        return;
    // A right-aligned label keeps its right edge, next to what it names.
    auto* label = qobject_cast<QLabel*>(w);
    // The left edge moves by the width gained: a label at x 100, 50 wide, that needs 70 goes to x
    // 80 and still ends at 150.
    if (label && (label->alignment() & Qt::AlignRight))
        w->setGeometry(w->x() + w->width() - grown.width(), w->y(), grown.width(), grown.height());
    else
        w->resize(grown);
}

void setText(QWidget* label, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(label))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(label))
        b->setText(text);
    // Runs for other widget types too; their text is not changed by the casts above.
    fitText(label);
}

namespace {
const char* const kFullText = "fullText";
}

void setFittingText(QLabel* label, const QString& text) {
    // The whole value is stored before any cut, and fullText() prefers it to the visible text. A
    // later plain setText() does not update it, so a label once filled here has to go on getting
    // its values here.
    label->setProperty(kFullText, text);
    const int room = label->contentsRect().width() - 2 * label->margin() - 2;
    const QFontMetrics fm(label->font());
    // Text that wraps or has several lines is shown as it is, since eliding works on a single
    // line.
    if (label->wordWrap() || text.contains(QLatin1Char('\n')) ||
        fm.horizontalAdvance(text) <= room) {
        label->setText(text);
        // Clears the tooltip that an earlier, longer value may have left.
        label->setToolTip(QString());
        return;
    }
    label->setText(fm.elidedText(text, Qt::ElideRight, room));
    label->setToolTip(text);
}

QString fullText(const QLabel* label) {
    const QVariant full = label->property(kFullText);
    return full.isValid() ? full.toString() : label->text();
}

void widenFor(QLineEdit* box, const QString& widest) {
    // The style works out the outer width from the text width, so it needs the box's state and
    // frame width as they would be for painting.
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    const QMargins margins = box->textMargins();
    // Qt's line edit keeps two pixels of room on either side of its text.
    const QSize text(QFontMetrics(box->font()).horizontalAdvance(widest) + margins.left() +
                         margins.right() + 2 * 2 + 2,
                     box->height());
    const int need =
        box->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, box).width();
    // The box only gets wider; its height and left edge stay.
    if (need > box->width())
        box->resize(need, box->height());
}

// Rows are handled strictly in order because a row's container is looked up among the controls
// already registered. A row with an unknown container, or a bound row without a record set,
// throws; widgets made before that stay children of the surface.
void build(QWidget* surface, RecordSet* set, const std::vector<Control>& rows, Controls& controls) {
    QList<QWidget*> bound;
    QHash<QWidget*, QString> columnOf;
    for (const Control& row : rows) {
        QWidget* parent = surface;
        if (row.parent) {
            parent = controls.find(QString::fromLatin1(row.parent));
            if (!parent)
                throw std::invalid_argument(
                    QStringLiteral("contenitore %1 sconosciuto").arg(row.parent).toStdString());
        }
        QWidget* w = create(row, parent);
        // The name must be set before controls.add(), which uses it as the key; a second widget
        // with the same name would replace the first in the lookup.
        w->setObjectName(Controls::objectName(row.name, row.index));
        w->setGeometry(Vb::rect(row.left, row.top, row.width, row.height));
        if (row.tip)
            w->setToolTip(QString::fromUtf8(row.tip));
        if (row.flags & Disabled)
            w->setEnabled(false);
        if (row.flags & Hidden)
            w->setVisible(false);
        // adjustSize() may shrink the label to its text, so it comes before fitText(), which can
        // only grow it.
        if (row.kind == Kind::Label && (row.flags & AutoSize))
            w->adjustSize();
        fitText(w);
        controls.add(w);
        // Each tab page is registered as a control of its own, so that later rows can name it as
        // their container.
        if (auto* tabs = qobject_cast<TabControl*>(w)) {
            for (const QString& caption : QString::fromUtf8(row.caption).split(QLatin1Char('|')))
                controls.add(tabs->addTab(caption));
        }
        if (row.column) {
            if (!set)
                throw std::invalid_argument("controllo collegato senza record set");
            bound.append(w);
            columnOf.insert(w, QString::fromUtf8(row.column));
            bindTo(set, row, w);
        } else if (row.kind == Kind::Text || row.kind == Kind::Memo || row.kind == Kind::Combo ||
                   row.kind == Kind::Rich) {
            bound.append(w);  // named for a screen reader all the same
        }
    }
    // Messages about a field, the history and a screen reader name it by the
    // caption the user knows it by: a bound control by its column's.
    for (QWidget* w : std::as_const(bound)) {
        if (!w->accessibleName().isEmpty())
            continue;
        if (const QString column = columnOf.value(w); !column.isEmpty()) {
            w->setAccessibleName(Captions::of(column));
            continue;
        }
        // The mnemonic mark and trailing colons are not part of the name: "&Nome :" becomes
        // "Nome".
        QString caption = captionOf(w).remove(QLatin1Char('&')).trimmed();
        while (caption.endsWith(QLatin1Char(':')))
            caption.chop(1);
        w->setAccessibleName(caption.trimmed());
    }
}

// Rebuilds the list from the widgets' current geometry, so it has to run while they stand at their
// design places; calling it after apply() would make the enlarged places the new design.
void Growth::track(QWidget* root, const Controls& controls) {
    m_items.clear();
    // Containers before what they hold.
    QList<QWidget*> under;
    for (QWidget* w : controls.all())
        if (root->isAncestorOf(w) && !qobject_cast<TabControl*>(w->parentWidget()))
            under << w;  // a tab page is not placed: it covers its tab control
    // Counts the steps up to root: a direct child has depth 1, a control within that child 2.
    auto depth = [root](QWidget* w) {
        int d = 0;
        for (; w && w != root; w = w->parentWidget())
            ++d;
        return d;
    };
    // The controls come out of a hash in no fixed order. Sorting by depth puts every container
    // before its contents, which both the index lookup below and apply() rely on.
    std::stable_sort(under.begin(), under.end(),
                     [&depth](QWidget* a, QWidget* b) { return depth(a) < depth(b); });
    under.prepend(root);
    QHash<QWidget*, int> index;
    for (QWidget* w : std::as_const(under)) {
        int container = -1;
        if (w != root) {
            QWidget* holder = w->parentWidget();
            // A control on a tab page takes the tab control as its container, since the page
            // itself has no item.
            if (qobject_cast<TabControl*>(holder->parentWidget()))
                holder = holder->parentWidget();
            container = index.value(holder, -1);
            if (container < 0)
                continue;  // inside a control of its own making
        }
        const bool grows = qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<PictureBox*>(w) ||
                           qobject_cast<QGroupBox*>(w) || qobject_cast<TabControl*>(w);
        // The size before the append is the position the new item will get, so index and m_items
        // stay in step.
        index.insert(w, int(m_items.size()));
        m_items.append({w, w->geometry(), grows || w == root, container});
    }
}

// Goes through the items once, containers first, and passes on how much each one really grew.
// Places are computed from the design geometry, not the current one, so calls can follow each
// other in any order.
void Growth::apply(double fx, double fy) {
    QVector<QPointF> ratio(m_items.size(), QPointF(1, 1));
    for (int i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        // A widget destroyed since track() leaves a null QPointer; its ratio stays 1.
        if (!item.widget)
            continue;
        const QRect& d = item.design;
        QRect placed;
        if (item.container < 0) {
            // The factor applies to the far edge as seen from the parent's corner, not to the
            // width: x 10, width 100 and factor 2 give a right edge of 220 and a width of 210.
            const int right = qRound((d.x() + d.width()) * std::max(fx, 1.0));
            const int bottom = qRound((d.y() + d.height()) * std::max(fy, 1.0));
            placed = QRect(d.x(), d.y(), right - d.x(), bottom - d.y());
        } else {
            // Containers come earlier in the list, so this ratio is final by now. It is 1 for a
            // container that kept its size.
            const QPointF r = ratio[item.container];
            // At ratio 1.5, an area from 0 to 33 ends at 50, and its neighbour starting at 33
            // begins at 50 as well, because both edges round the same product.
            const int left = qRound(d.x() * r.x());
            const int top = qRound(d.y() * r.y());
            // The far edges are scaled as the near ones, so that areas that
            // touched at the design size touch, and never cover each other.
            placed = QRect(left, top,
                           item.grows ? qRound((d.x() + d.width()) * r.x()) - left : d.width(),
                           item.grows ? qRound((d.y() + d.height()) * r.y()) - top : d.height());
        }
        item.widget->setGeometry(placed);
        // The ratio comes from the rounded size actually placed, so the contents follow the real
        // box; an empty design box would mean dividing by zero and keeps ratio 1.
        if (!d.isEmpty())
            ratio[i] =
                QPointF(double(placed.width()) / d.width(), double(placed.height()) / d.height());
    }
}

}  // namespace Design
