/*
 * Ties single widgets to columns of a RecordSet. Each Bound function supplies a setter and a
 * getter for its widget, connects the widget's change signal where there is one, and registers the
 * binding with the set. Values from the set go through showValue() to the setter; a change made in
 * the widget goes through changed(), which gives the binding an edit serial. A serial of 0 means
 * there is no edit to store.
 */
#include "boundcontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <functional>

#include "picturebox.h"
#include "recordset.h"

namespace {

// Being a child of the widget, the binding is deleted with it, which keeps the raw widget pointers
// in the lambdas valid while signals arrive. Callers must not delete the returned pointer.
class WidgetBinding : public QObject, public FieldBinding {
public:
    using Setter = std::function<void(const QVariant&)>;
    using Getter = std::function<QVariant()>;

    WidgetBinding(RecordSet* set, QWidget* widget, const QString& column, Setter setter,
                  Getter getter)
        : QObject(widget),
          m_set(set),
          m_column(column),
          m_setter(std::move(setter)),
          m_getter(std::move(getter)) {}

    ~WidgetBinding() override {
        // The set may be destroyed before the widget; the QPointer is then null and there is
        // nothing to leave.
        if (m_set)
            m_set->unbind(this);
    }

    QString column() const override { return m_column; }

    void showValue(const QVariant& value) override {
        // The setter makes the widget emit its change signal at once. The flag makes changed()
        // ignore it, so showing a record does not count as an edit.
        m_showing = true;
        m_setter(value);
        m_showing = false;
        m_serial = 0;
    }

    QVariant editedValue() const override { return m_getter(); }
    quint64 editSerial() const override { return m_serial; }
    void clearEdit() override { m_serial = 0; }

    void changed() {
        if (!m_showing)
            m_serial = nextEditSerial();
    }

    FieldBinding* attach() {
        if (m_set)
            m_set->bind(this);
        return this;
    }

private:
    QPointer<RecordSet> m_set;
    QString m_column;
    Setter m_setter;
    Getter m_getter;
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
        set, box, column, [box](const QVariant& v) { box->setPlainText(v.toString()); },
        [box] { return QVariant(box->toPlainText()); });
    QObject::connect(box, &QPlainTextEdit::textChanged, b, [b] { b->changed(); });
    return b->attach();
}

FieldBinding* check(RecordSet* set, QCheckBox* box, const QString& column) {
    // Any nonzero number shows as checked, but a checked box reads back as 1: a stored -1 becomes
    // 1 once the box's value is written.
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
        set, box, column,
        [box](const QVariant& v) {
            // Unreadable bytes leave the box unchanged, so it is cleared here; otherwise the
            // previous record's picture would stay on show.
            if (!box->setPictureData(v.toByteArray()))
                box->clearPicture();
        },
        [box] { return QVariant(box->pictureData()); });
    QObject::connect(box, &PictureBox::pictureChanged, b, [b] { b->changed(); });
    return b->attach();
}

// No signal is connected, so the serial stays 0 and a label never counts as edited.
FieldBinding* label(RecordSet* set, QLabel* label, const QString& column) {
    auto* b = new WidgetBinding(
        set, label, column, [label](const QVariant& v) { label->setText(v.toString()); },
        [label] { return QVariant(label->text()); });
    return b->attach();
}

}  // namespace Bound
