/*
 * Adds to Qt's labels, text boxes and combo box the keyboard, mouse and painting behaviour their
 * base classes lack. CommandLabel gathers a left click, Return, Enter, Space and its mnemonic into
 * one clicked() signal. RichTextBox sends its format commands, from keys or menu, through apply(),
 * which guards read-only text. MemoBox watches its document and trims insertions past the maximum
 * length, with m_enforcing keeping its own changes out of that check. Both text boxes share
 * typedTab() for Ctrl+Tab.
 */
#include "controls.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <memory>

#include "accessibility.h"
#include "platform.h"

CommandLabel::CommandLabel(QWidget* parent) : QLabel(parent) {
    // The label can be reached with Tab, but a mouse click doesn't take the focus from the field
    // being edited.
    setFocusPolicy(Qt::TabFocus);
    Accessibility::install();
}

// Strips the mnemonic marks and keeps the index of the first marked letter for paintEvent().
// "&Salva" shows "Salva" with index 0. In "A && B" one ampersand goes and the other stays as text,
// without a mnemonic. An ampersand at the very end is kept.
void CommandLabel::setCaption(const QString& caption) {
    m_caption = caption;
    QString text = caption;
    m_mnemonic = -1;
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        text.remove(i, 1);
        // After the removal, i is the character that followed the mark. The loop then steps past
        // it, so the second half of a doubled ampersand isn't taken for a new mark.
        if (text[i] != QLatin1Char('&') && m_mnemonic < 0)
            m_mnemonic = i;
    }
    setText(text);
    if (m_mnemonic < 0)
        return;
    // The key is read from the original caption, since the shown text no longer has the mark.
    auto* shortcut = new QShortcut(QKeySequence(QKeySequence::mnemonic(caption)), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (isVisible() && isEnabled())
            emit clicked();
    });
}

void CommandLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Enter on the numeric keypad carries KeypadModifier, so it has to be allowed along
            // with no modifier at all.
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                event->accept();
                emit clicked();
                return;
            }
            break;
        default:
            break;
    }
    QLabel::keyPressEvent(event);
}

void CommandLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    // The mnemonic's letter underlined, in a caption of one line.
    const QString shown = text();
    if (m_mnemonic >= 0 && m_mnemonic < shown.size()) {
        const QFontMetrics fm(font());
        const QRect area = contentsRect();
        const int width = fm.horizontalAdvance(shown);
        // The start of the text is worked out again from the alignment, as QLabel doesn't expose
        // it. Centred text 40 wide in an area of 100 starts 30 from the left.
        int x = area.left() + indent();
        if (alignment() & Qt::AlignHCenter)
            x = area.left() + (area.width() - width) / 2;
        else if (alignment() & Qt::AlignRight)
            x = area.right() - width;
        x += fm.horizontalAdvance(shown.left(m_mnemonic));
        int top = area.top();
        if (alignment() & Qt::AlignVCenter)
            top = area.top() + (area.height() - fm.height()) / 2;
        const int y = top + fm.ascent() + fm.underlinePos();
        painter.setPen(QPen(palette().color(foregroundRole()), std::max(1, fm.lineWidth())));
        painter.drawLine(x, y, x + fm.horizontalAdvance(shown.at(m_mnemonic)) - 1, y);
    }
    if (!hasFocus())
        return;
    // The focus is shown whenever the label has it, also when it got it
    // from a window coming back rather than from a key.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // Some styles leave the rectangle out unless the keyboard flag is set.
    focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    focus.rect = contentsRect().adjusted(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void CommandLabel::applyRegisterStyle() {
    setFrameShape(QFrame::Box);
    setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(13.5);
    f.setItalic(true);
    setFont(f);
    Vb::setForeColor(this, 0x00800080);
}

void CommandLabel::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the flag, so a left press interrupted that way gives no
    // click.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CommandLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the label, so dragging out before letting go cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // The signal comes last, when the flag is reset and the base class has finished, so a slot may
    // change the label's state freely.
    if (click)
        emit clicked();
}

namespace {

// Tab and Shift+Tab leave a multi-line box as they leave every other field;
// Ctrl+Tab types a tab, as in Qt's own text boxes.
bool typedTab(QEvent* event, const std::function<void()>& insertTab) {
    // Qt sends ShortcutOverride before the key press. Accepting it keeps a window shortcut from
    // taking Ctrl+Tab, and the tab is inserted on the key press alone, or it would be typed twice.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier)
        return false;
    if (event->type() == QEvent::KeyPress)
        insertTab();
    event->accept();
    return true;
}

}  // namespace

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
    setTabChangesFocus(true);
}

bool RichTextBox::event(QEvent* event) {
    if (typedTab(event, [this] {
            // In a read-only box the key is still consumed, but nothing is typed.
            if (!isReadOnly())
                insertPlainText(QStringLiteral("\t"));
        }))
        return true;
    return QTextEdit::event(event);
}

void RichTextBox::apply(const QTextCharFormat& format) {
    // The keyboard shortcuts reach this point in a read-only box too, where only the menu entries
    // are disabled.
    if (isReadOnly())
        return;
    // No selection: the word under the cursor, as word processors do, or
    // what is typed next.
    mergeCurrentCharFormat(format);
}

void RichTextBox::toggleBold() {
    QTextCharFormat f;
    // Any weight above normal counts as bold and goes back to normal. The format holds just this
    // property, so merging it leaves font, colour and the rest alone.
    f.setFontWeight(currentCharFormat().fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    apply(f);
}

void RichTextBox::toggleItalic() {
    QTextCharFormat f;
    f.setFontItalic(!currentCharFormat().fontItalic());
    apply(f);
}

void RichTextBox::toggleUnderline() {
    QTextCharFormat f;
    f.setFontUnderline(!currentCharFormat().fontUnderline());
    apply(f);
}

void RichTextBox::chooseColour() {
    // No value means that no colour was chosen, and the text stays as it is.
    const auto colour = platform().ShowColor(this, Vb::fromColor(textColor()));
    if (!colour)
        return;
    QTextCharFormat f;
    f.setForeground(Vb::color(*colour));
    apply(f);
}

void RichTextBox::keyPressEvent(QKeyEvent* event) {
    // The modifiers must be exactly Ctrl: Ctrl+Shift+B goes on to the base class.
    if (event->modifiers() == Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_B:
                toggleBold();
                return;
            case Qt::Key_I:
                toggleItalic();
                return;
            case Qt::Key_U:
                toggleUnderline();
                return;
            default:
                break;
        }
    }
    QTextEdit::keyPressEvent(event);
}

// The caller owns the menu and must delete it, as contextMenuEvent() does through its unique_ptr
// once exec() returns.
QMenu* RichTextBox::createFormatMenu() {
    QMenu* menu = createStandardContextMenu();
    menu->addSeparator();
    const QList<QPair<QString, void (RichTextBox::*)()>> entries = {
        {QStringLiteral("&Grassetto\tCtrl+B"), &RichTextBox::toggleBold},
        {QStringLiteral("C&orsivo\tCtrl+I"), &RichTextBox::toggleItalic},
        {QStringLiteral("Sottoli&neato\tCtrl+U"), &RichTextBox::toggleUnderline},
        {QStringLiteral("Co&lore…"), &RichTextBox::chooseColour}};
    for (const auto& [text, slot] : entries) {
        QAction* a = menu->addAction(text, this, slot);
        a->setEnabled(!isReadOnly());
    }
    return menu;
}

void RichTextBox::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createFormatMenu());
    menu->exec(event->globalPos());
}

MemoBox::MemoBox(QWidget* parent) : QPlainTextEdit(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // contentsChange is used rather than textChanged because it tells where text was inserted and
    // how much.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { enforceLimit(position, added); });
}

bool MemoBox::event(QEvent* event) {
    if (typedTab(event, [this] {
            if (!isReadOnly())
                insertPlainText(QStringLiteral("\t"));
        }))
        return true;
    return QPlainTextEdit::event(event);
}

void MemoBox::setMaxLength(int length) {
    // Zero or less means no limit. Text already in the box isn't shortened.
    m_maxLength = length;
}

void MemoBox::showText(const QString& text) {
    // Stored text longer than the limit is shown whole, because the flag holds off enforceLimit()
    // while it is set.
    m_enforcing = true;
    setPlainText(text);
    m_enforcing = false;
}

// What the user typed or pasted past the length is taken back, from the end
// of what was inserted: as a single-line box with a maximum length refuses
// the characters that do not fit, never the ones already there.
void MemoBox::enforceLimit(int position, int added) {
    if (m_enforcing || m_maxLength <= 0 || added <= 0)
        return;
    // characterCount() includes the document's final paragraph separator, hence the 1. With a
    // limit of 10 and 8 characters present, pasting 5 at position 2 gives an excess of 3: 2 of the
    // 5 are kept, positions 4 to 7 are removed and the cursor goes to 4.
    const int excess = document()->characterCount() - 1 - m_maxLength;
    if (excess <= 0)
        return;
    m_enforcing = true;
    QTextCursor c(document());
    // If the text was already over the limit, the excess can be larger than the insertion; then
    // nothing of it is kept.
    const int keep = std::max(0, added - excess);
    c.setPosition(position + keep);
    c.setPosition(position + added, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    QTextCursor at = textCursor();
    at.setPosition(position + keep);
    setTextCursor(at);
    m_enforcing = false;
}

void DropDownCombo::showPopup() {
    // The signal goes out before the list opens, so a directly connected slot can still fill it.
    emit dropDown();
    QComboBox::showPopup();
}
