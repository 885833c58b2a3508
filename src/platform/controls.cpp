#include "controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextCursor>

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
