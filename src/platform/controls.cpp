#include "controls.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextCursor>
#include <memory>

#include "platform.h"

CommandLabel::CommandLabel(QWidget* parent) : QLabel(parent) {
    setFocusPolicy(Qt::TabFocus);
}

void CommandLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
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
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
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
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CommandLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
}

void RichTextBox::apply(const QTextCharFormat& format) {
    if (isReadOnly())
        return;
    // No selection: the word under the cursor, as word processors do, or
    // what is typed next.
    mergeCurrentCharFormat(format);
}

void RichTextBox::toggleBold() {
    QTextCharFormat f;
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
    const auto colour = platform().ShowColor(this, Vb::fromColor(textColor()));
    if (!colour)
        return;
    QTextCharFormat f;
    f.setForeground(Vb::color(*colour));
    apply(f);
}

void RichTextBox::keyPressEvent(QKeyEvent* event) {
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
    connect(this, &QPlainTextEdit::textChanged, this, &MemoBox::enforceLimit);
}

void MemoBox::setMaxLength(int length) {
    m_maxLength = length;
    enforceLimit();
}

void MemoBox::enforceLimit() {
    if (m_enforcing || m_maxLength <= 0)
        return;
    const QString text = toPlainText();
    if (text.size() <= m_maxLength)
        return;
    // Typing or pasting past the limit keeps the first characters, as a
    // single-line box with a maximum length does.
    m_enforcing = true;
    const int position = std::min(textCursor().position(), m_maxLength);
    setPlainText(text.left(m_maxLength));
    QTextCursor c = textCursor();
    c.setPosition(position);
    setTextCursor(c);
    m_enforcing = false;
}

void DropDownCombo::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}
