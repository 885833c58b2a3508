#include "boundcontrols.h"

#include "controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <functional>

#include "design.h"
#include "form.h"
#include "picturebox.h"
#include "recordset.h"

namespace {

// Shows the column's value in the control. A control that stands on a tab
// not on screen (or is hidden itself) takes its value when it is shown, and a
// control that already shows the value is left alone: moving a window with
// many controls to another row touches only what is seen and what changed.
class WidgetBinding : public QObject, public FieldBinding {
public:
    using Setter = std::function<void(const QVariant&)>;
    using Getter = std::function<QVariant()>;

    WidgetBinding(RecordSet* set, QWidget* widget, const QString& column, Setter setter,
                  Getter getter)
        : QObject(widget),
          m_set(set),
          m_widget(widget),
          m_column(column),
          m_setter(std::move(setter)),
          m_getter(std::move(getter)) {}

    ~WidgetBinding() override {
        if (m_set)
            m_set->unbind(this);
    }

    QString column() const override { return m_column; }
    QString caption() const override {
        const QString name = m_widget->accessibleName();
        return name.isEmpty() ? m_column : name;
    }

    void showRow() override {
        m_serial = 0;
        if (!onScreen()) {
            m_pending = true;
            if (!m_watching) {
                m_widget->installEventFilter(this);
                m_watching = true;
            }
            return;
        }
        m_pending = false;
        show(m_set ? m_set->displayValue(m_column) : QVariant());
    }

    QVariant editedValue() const override { return m_getter(); }
    quint64 editSerial() const override { return m_serial; }
    void clearEdit() override { m_serial = 0; }

    void changed() {
        if (m_showing)
            return;
        // An edit supersedes a value still waiting to be shown.
        m_serial = nextEditSerial();
        m_pending = false;
        m_applied = false;
        if (m_set)
            m_set->notePendingChange();
    }

    FieldBinding* attach() {
        if (m_set)
            m_set->bind(this);
        return this;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Show && m_pending) {
            m_pending = false;
            show(m_set ? m_set->displayValue(m_column) : QVariant());
        }
        return false;
    }

private:
    // On a tab not on screen, hidden itself, or in a hidden window that takes
    // its values when shown, the control waits.
    bool onScreen() const {
        QWidget* window = m_widget->window();
        if (!m_widget->isVisibleTo(window))
            return false;
        const auto* form = qobject_cast<const Form*>(window);
        return window->isVisible() || !form || !form->showsValuesOnlyWhenShown();
    }

    // A control that already shows the value is left alone.
    void show(const QVariant& value) {
        if (m_applied && m_value == value)
            return;
        m_value = value;
        m_showing = true;
        m_setter(m_value);
        m_showing = false;
        m_applied = true;
    }

    QPointer<RecordSet> m_set;
    QWidget* m_widget;
    QString m_column;
    Setter m_setter;
    Getter m_getter;
    QVariant m_value;        // the value the control was last given
    bool m_applied = false;  // the control still shows m_value
    bool m_pending = false;  // the row's value waits for the control to be shown
    bool m_watching = false;
    quint64 m_serial = 0;
    bool m_showing = false;
};

}  // namespace

namespace Bound {

FieldBinding* text(RecordSet* set, QLineEdit* box, const QString& column) {
    auto* b = new WidgetBinding(
        set, box, column, [box](const QVariant& v) { box->setText(v.toString()); },
        [box] { return QVariant(box->text()); });
    QObject::connect(box, &QLineEdit::textChanged, b, [b] { b->changed(); });
    return b->attach();
}

FieldBinding* text(RecordSet* set, QPlainTextEdit* box, const QString& column) {
    auto* b = new WidgetBinding(
        set, box, column,
        [box](const QVariant& v) {
            if (auto* memo = qobject_cast<MemoBox*>(box))
                memo->showText(v.toString());
            else
                box->setPlainText(v.toString());
        },
        [box] { return QVariant(box->toPlainText()); });
    QObject::connect(box, &QPlainTextEdit::textChanged, b, [b] { b->changed(); });
    return b->attach();
}

FieldBinding* check(RecordSet* set, QCheckBox* box, const QString& column) {
    auto* b = new WidgetBinding(
        set, box, column, [box](const QVariant& v) { box->setChecked(v.toInt() != 0); },
        [box] { return QVariant(box->isChecked() ? 1 : 0); });
    QObject::connect(box, &QCheckBox::stateChanged, b, [b] { b->changed(); });
    return b->attach();
}

FieldBinding* combo(RecordSet* set, QComboBox* box, const QString& column) {
    auto* b = new WidgetBinding(
        set, box, column, [box](const QVariant& v) { box->setCurrentText(v.toString()); },
        [box] { return QVariant(box->currentText()); });
    QObject::connect(box, &QComboBox::currentTextChanged, b, [b] { b->changed(); });
    return b->attach();
}

FieldBinding* richText(RecordSet* set, QTextEdit* box, const QString& column) {
    auto* b = new WidgetBinding(
        set, box, column,
        [box](const QVariant& v) {
            const QString s = v.toString();
            if (Qt::mightBeRichText(s))
                box->setHtml(s);
            else
                box->setPlainText(s);
        },
        [box] { return QVariant(box->document()->isEmpty() ? QString() : box->toHtml()); });
    QObject::connect(box, &QTextEdit::textChanged, b, [b] { b->changed(); });
    return b->attach();
}

FieldBinding* picture(RecordSet* set, PictureBox* box, const QString& column) {
    auto* b = new WidgetBinding(
        set, box, column, [box](const QVariant& v) { box->showStored(v.toByteArray()); },
        [box] { return QVariant(box->pictureData()); });
    QObject::connect(box, &PictureBox::pictureChanged, b, [b] { b->changed(); });
    return b->attach();
}

FieldBinding* label(RecordSet* set, QLabel* label, const QString& column) {
    auto* b = new WidgetBinding(
        set, label, column,
        [label](const QVariant& v) { Design::setFittingText(label, v.toString()); },
        [label] { return QVariant(Design::fullText(label)); });
    return b->attach();
}

}  // namespace Bound
