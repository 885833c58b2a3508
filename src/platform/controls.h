#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextEdit>
#include <type_traits>

#include "vb.h"

class QMenu;

// Creates a control of a window's design with its object name, its place and
// size in twips and, for labels, buttons and text boxes, its caption.
template <class W>
W* newControl(QWidget* parent, const char* name, int left, int top, int width, int height,
              const QString& caption = QString()) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(Vb::rect(left, top, width, height));
    if constexpr (std::is_base_of_v<QLabel, W> || std::is_base_of_v<QAbstractButton, W> ||
                  std::is_base_of_v<QLineEdit, W>) {
        if (!caption.isEmpty())
            w->setText(caption);
    }
    return w;
}

// A label that works as a command: a click (left button pressed and released
// over it) emits clicked().
class CommandLabel : public QLabel {
    Q_OBJECT
public:
    explicit CommandLabel(QWidget* parent = nullptr);

    // The look of the command labels of the register windows: single border,
    // text &H00800080&, "MS Sans Serif" 13.5 italic.
    void applyRegisterStyle();

    // The caption with its mnemonic marked by "&" ("E&lenco"): the label
    // shows "Elenco" with the "l" underlined, and Alt+L runs it while its
    // window is active.
    void setCaption(const QString& caption);
    // The caption as given, "&" and all.
    QString caption() const { return m_caption; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Reached with Tab (a click leaves the focus where it was, as the label
    // it stands for did), shown with a focus frame, run with Enter or Space
    // as the button it stands for.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
    QString m_caption;
    int m_mnemonic = -1;  // the position of the underlined letter in text()
};

// A box of formatted text (the chart's notes): Ctrl+B, Ctrl+I and Ctrl+U
// make the selection (or what is typed next) bold, italic or underlined;
// its context menu adds "Grassetto", "Corsivo", "Sottolineato" and
// "Colore…" to the standard entries.
class RichTextBox : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextBox(QWidget* parent = nullptr);

    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void chooseColour();
    // The context menu as it is shown (the caller owns it).
    QMenu* createFormatMenu();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void apply(const QTextCharFormat& format);
};

// A multi-line text box with a maximum length, as the memo fields have.
// What the user types past the length is refused; the text already there
// is never cut to make room.
class MemoBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoBox(QWidget* parent = nullptr);
    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }
    // Shows a text the program gives (a stored value) whole, whatever its
    // length.
    void showText(const QString& text);

protected:
    bool event(QEvent* event) override;

private:
    void enforceLimit(int position, int added);
    int m_maxLength = 0;
    bool m_enforcing = false;
};

// A drop-down combo box that tells when the user opens its list, before the
// list is shown.
class DropDownCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownCombo(QWidget* parent = nullptr) : QComboBox(parent) {}
    void showPopup() override;

signals:
    void dropDown();
};
