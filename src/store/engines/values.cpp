/*
 * Converts a column's value between the archive and the controls, choosing by the kind of the
 * column. toDisplay() does not refuse: what it cannot read as a date or number it shows as it
 * stands. toStored() is the strict direction and refuses such text with a number and an Italian
 * message. inMessage() builds on toDisplay() and differs for formatted text, which it reduces to
 * plain words.
 */
#include "values.h"

#include <QTextDocument>
#include <QTextDocumentFragment>

#include <QDate>
#include <QLocale>

#include "datetext.h"
#include "numbers.h"
#include "schema.h"

namespace Values {

QString inMessage(const ColumnDef* def, const QVariant& stored) {
    if (def && def->kind == ColumnKind::RichText) {
        const QString text = stored.toString();
        // Plain text is kept from the HTML reader, which would run its line breaks together.
        return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText()
                                         : text;
    }
    return toDisplay(def, stored).toString();
}

QVariant toDisplay(const ColumnDef* def, const QVariant& stored) {
    if (!def)
        return stored.isNull() ? QVariant(QString()) : stored;
    switch (def->kind) {
        case ColumnKind::Counter:
            return stored.isNull() ? QString() : QString::number(stored.toLongLong());
        case ColumnKind::YesNo:
            // Any number but 0 is a yes, so a stored -1 is shown as 1.
            return stored.toInt() != 0 ? 1 : 0;
        case ColumnKind::DateText: {
            if (stored.isNull())
                return QString();
            const QString s = stored.toString();
            // The first ten characters are the day, so "2024-03-05T00:00:00" is read as
            // 2024-03-05. Text that is no date is shown unchanged.
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            return d.isValid() ? DateText::format(d) : s;
        }
        case ColumnKind::Decimal:
            if (stored.isNull() || stored.toString().isEmpty())
                return QString();
            // Text that is no number is shown as it is, not as 0.
            if (stored.typeId() == QMetaType::QString && !Numbers::read(stored.toString()))
                return stored.toString();
            // The shortest form that reads back as the same number: 0.1 is written with one
            // decimal, not with the digits of its binary value.
            return QLocale().toString(stored.toDouble(), 'g', QLocale::FloatingPointShortest);
        case ColumnKind::Picture:
            return stored.toByteArray();
        case ColumnKind::Text:
        case ColumnKind::ListText:
        case ColumnKind::RichText:
            return stored.toString();
    }
    return stored;
}

// An invalid result has two meanings: a refusal, or a counter, which has no value to store.
// `refusal` is written only when a value is refused, so the caller should pass it fresh and look
// at its number.
QVariant toStored(const ColumnDef& def, const QVariant& shown, Refusal* refusal,
                  const QString& field) {
    const QString name = field.isEmpty() ? def.name : field;
    // A NULL that still has the type of a text, unlike the invalid value returned for a refusal.
    const QVariant nullText{QMetaType::fromType<QString>()};
    switch (def.kind) {
        case ColumnKind::Counter:
            // The database numbers the rows, so what a control shows for a counter is ignored.
            return QVariant();
        case ColumnKind::YesNo:
            return shown.toInt() != 0 ? 1 : 0;
        case ColumnKind::Picture: {
            const QByteArray bytes = shown.toByteArray();
            // An empty picture is stored as NULL and not as a blob of no bytes.
            return bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
        }
        case ColumnKind::DateText: {
            const QString s = shown.toString();
            if (s.isEmpty())
                return nullText;
            const auto d = DateText::read(s);
            if (!d) {
                *refusal = {kErrConversion,
                            QStringLiteral("Il valore \"%1\" del campo \"%2\" non è una data "
                                           "valida.")
                                .arg(s, name)};
                return QVariant();
            }
            // Written as yyyy-MM-dd, the form toDisplay() reads back.
            return d->toString(Qt::ISODate);
        }
        case ColumnKind::Decimal: {
            const QString s = shown.toString().trimmed();
            // An emptied number becomes NULL and not 0.
            if (s.isEmpty())
                return QVariant(QMetaType::fromType<double>());
            const auto v = Numbers::read(s);
            if (!v) {
                *refusal = {kErrConversion,
                            QStringLiteral("Il valore \"%1\" del campo \"%2\" non è un numero "
                                           "valido.")
                                .arg(s, name)};
                return QVariant();
            }
            return *v;
        }
        case ColumnKind::Text:
        case ColumnKind::ListText:
        case ColumnKind::RichText: {
            const QString s = shown.toString();
            if (s.isEmpty())
                return nullText;
            // A maximum of 0 means no limit. Text over it is refused whole and not cut. size()
            // counts UTF-16 units, so an emoji usually counts as two or more.
            if (def.maxLength > 0 && s.size() > def.maxLength) {
                *refusal = {kErrTooLong, QStringLiteral("Il testo del campo \"%1\" supera la "
                                                        "lunghezza massima di %2 caratteri.")
                                             .arg(name)
                                             .arg(def.maxLength)};
                return QVariant();
            }
            return s;
        }
    }
    return QVariant();
}

}  // namespace Values
