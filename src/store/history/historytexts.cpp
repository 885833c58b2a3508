/*
 * Builds the Italian wording of history entries from their stored kind, field, values and note.
 * shown formats one column's value; shownValue applies it to one side of an entry, unpacking the
 * JSON that a start or a deletion holds; what words the event, and summary joins wording and
 * values into one line. report and changedOutside lay out whole lists of entries from these
 * pieces.
 */
#include "historytexts.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "captions.h"
#include "historyparts.h"
#include "savetexts.h"
#include "schema.h"
#include "values.h"

namespace History {

QString shown(const QString& column, const QVariant& text) {
    // This comes before the column is looked at, so a yes/no column without a value reads as
    // nothing and not as "No".
    if (absent(text))
        return QString();
    const ColumnDef* def = Schema::find(column);
    // The hash of the access code is no one's to read.
    if (def && def->name == QLatin1String("CodiceNote"))
        return QStringLiteral("(nascosto)");
    if (def && def->kind == ColumnKind::Picture) {
        // A picture's facts are three parts separated by spaces; text of another shape is shown as
        // it stands. The size is grouped the Italian way, so 1234567 reads "1.234.567 byte".
        const QStringList facts = text.toString().split(QLatin1Char(' '));
        if (facts.size() != 3)
            return text.toString();
        return QStringLiteral("%1, %2 byte, SHA-256 %3")
            .arg(facts[0], QLocale(QLocale::Italian).toString(facts[1].toLongLong()), facts[2]);
    }
    // comparable folds the ways a back end may write a yes into "1" before the word is chosen.
    if (def && def->kind == ColumnKind::YesNo)
        return comparable(*def, text.toString()) == QLatin1String("1") ? QStringLiteral("Sì")
                                                                       : QStringLiteral("No");
    return Values::inMessage(def, text.toString());
}

QString shownValue(const Entry& e, bool after) {
    const QVariant text = after ? e.after : e.before;
    if (absent(text))
        return QString();
    // These two kinds hold a JSON object of column names and values in place of a single value.
    // Text that does not parse gives an empty object, and so an empty result.
    if (e.kind == Kind::Start || e.kind == Kind::Deleted) {
        // Every value, in the order of the columns.
        const QJsonObject json = QJsonDocument::fromJson(text.toString().toUtf8()).object();
        QHash<QString, QString> byName;
        // Names are put in lower case here and in the lookup below, so the case in which the JSON
        // spells a column does not matter.
        for (auto it = json.begin(); it != json.end(); ++it)
            byName.insert(it.key().toLower(), jsonText(it.value()).value_or(QString()));
        QStringList parts;
        for (const ColumnDef& c : Schema::columns()) {
            const auto it = byName.constFind(c.name.toLower());
            if (it == byName.constEnd() || it->isEmpty())
                continue;
            const QString value = shown(c.name, *it);
            // A "No" is left out like an empty value, so that the list names only the yes/no
            // columns that were set.
            if (!value.isEmpty() && !(c.kind == ColumnKind::YesNo && value == QLatin1String("No")))
                parts << QStringLiteral("%1: %2").arg(Captions::of(c.name), value);
        }
        return parts.join(QStringLiteral("; "));
    }
    return shown(e.field, text);
}

QString captionOf(const Entry& e) {
    return e.caption.isEmpty() ? Captions::of(e.field) : SaveTexts::fieldName(e.caption);
}

// A picture's wording follows from the side that is absent: no value before is an addition, none
// after a removal, both present a replacement. A kind without a branch of its own reads as the
// caption alone, which summary completes with the two values.
QString what(const Entry& e) {
    const QString caption = captionOf(e);
    QString said;
    if (e.kind == Kind::Created)
        said = QStringLiteral("Paziente inserito");
    else if (e.kind == Kind::Deleted)
        said = QStringLiteral("Paziente eliminato");
    else if (e.kind == Kind::Start)
        said = QStringLiteral("Inizio della storia");
    else if (e.kind == Kind::Picture)
        said = absent(e.before)  ? QStringLiteral("%1: immagine aggiunta").arg(caption)
               : absent(e.after) ? QStringLiteral("%1: immagine rimossa").arg(caption)
                                 : QStringLiteral("%1: immagine sostituita").arg(caption);
    else if (e.kind == Kind::Conflict)
        said = QStringLiteral("%1: salvato anche da un'altra postazione, tenuto il valore %2")
                   .arg(caption, e.note == kKeptHere ? QStringLiteral("di questa postazione")
                                                     : QStringLiteral("dell'altra postazione"));
    else
        said = caption;
    // The note's remark is added after the wording of whatever kind was chosen above.
    if (e.note == kRecovered)
        said += QStringLiteral(" (valore recuperato dopo un'interruzione)");
    else if (e.note == kOutside)
        said += QStringLiteral(" (cambiato fuori da Dentarc)");
    else if (e.note == kPutBack)
        said += QStringLiteral(" (ripristinata dalla storia)");
    return said;
}

QString shownWhen(const Entry& e) {
    // A time that does not parse is shown as it was stored instead of being dropped. A stored
    // 2024-01-15T09:30:00.000Z reads 15/01/2024 10:30:00 on a computer set to Italian time.
    const QDateTime when = QDateTime::fromString(e.when, Qt::ISODateWithMs);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                          : e.when;
}

QString summary(const Entry& e) {
    const QString said = what(e);
    if (e.kind == Kind::Created)
        return said;
    // A start has only its value after to show and a deletion only its value before, so neither
    // gets the arrow of an ordinary change.
    if (e.kind == Kind::Start)
        return QStringLiteral("%1: %2").arg(said, shownValue(e, true));
    if (e.kind == Kind::Deleted)
        return QStringLiteral("%1; ultimi valori: %2").arg(said, shownValue(e, false));
    if (e.kind == Kind::Conflict) {
        // Before: the other chair's value; after: this one's. The line
        // names the value kept first.
        const bool keptHere = e.note == kKeptHere;
        // With «333» before and «444» after, kKeptHere gives "«444» (scartato «333»)"; any other
        // note makes the two change places.
        return QStringLiteral("%1: «%2» (scartato «%3»)")
            .arg(said, shownValue(e, keptHere), shownValue(e, !keptHere));
    }
    // The three texts go in through one arg call, which replaces the markers in a single pass: a
    // value typed as "%3" stays as typed.
    return QStringLiteral("%1: «%2» → «%3»").arg(said, shownValue(e, false), shownValue(e, true));
}

QString changedOutside(const QList<Entry>& outside) {
    QStringList lines;
    for (const Entry& e : outside)
        lines << QStringLiteral("- %1: «%2» (la storia diceva «%3»)")
                     .arg(captionOf(e), SaveTexts::inLine(shownValue(e, true)),
                          SaveTexts::inLine(shownValue(e, false)));
    return QStringLiteral(
               "Alcuni dati di questo paziente erano stati cambiati fuori da Dentarc, con un altro "
               "programma, prima di questo salvataggio:\n%1\n\nIl salvataggio è riuscito e il "
               "cambiamento è ora registrato nella storia delle modifiche come «cambiato fuori "
               "da Dentarc». Se nessuno dello studio lo ha fatto, chi amministra l'archivio "
               "controlli la storia e, se serve, ripristini una copia.")
        .arg(lines.join(QLatin1Char('\n')));
}

// Entries are written in the order given, without sorting, each on two lines: time, author and
// workstation, then the indented summary.
QString report(const QString& title, const QList<Entry>& entries) {
    QStringList lines{title, QString()};
    if (entries.isEmpty())
        lines << QStringLiteral("Nessuna modifica registrata.");
    for (const Entry& e : entries)
        lines << QStringLiteral("%1 — %2, postazione %3").arg(shownWhen(e), e.who, e.where)
              << QStringLiteral("    ") + summary(e);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace History
