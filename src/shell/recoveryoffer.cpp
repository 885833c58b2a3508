/*
 * Tells the user which typed values an earlier run left unsaved and carries out the answer. The
 * offer reads the kept entries, has Recovery::review set them against the archive, and lists them
 * as text, one line per patient. On yes, a new patient without a name gets a surname or is set
 * aside, conflicting fields are put to a second question, and the rest goes to Recovery::restore.
 * Entries left undecided are written back and returned, and Startup hands them to the
 * RecoveryKeeper.
 */
#include "recoveryoffer.h"

#include <QTextDocumentFragment>

#include "database.h"
#include "datetext.h"
#include "platform.h"
#include "schema.h"
#include "values.h"

namespace RecoveryOffer {

// A stored value first goes through Values::toDisplay, a typed one is taken as it is. A column the
// schema does not know skips the conversions by kind and is only tidied and shortened.
QString readable(const QString& column, const QVariant& value, bool stored) {
    const ColumnDef* def = Schema::find(column);
    QString text = stored ? Values::toDisplay(def, value).toString() : value.toString();
    if (def) {
        switch (def->kind) {
            case ColumnKind::YesNo:
                text = (stored ? Values::toDisplay(def, value) : value).toInt() != 0
                           ? QStringLiteral("Sì")
                           : QStringLiteral("No");
                break;
            // Text that does not read as a date stays as it was typed, so the user still sees it.
            case ColumnKind::DateText:
                if (const auto d = DateText::read(text))
                    text = DateText::format(*d);
                break;
            // The markup goes before the shortening below, which could otherwise cut through a tag
            // or count its characters.
            case ColumnKind::RichText:
                if (Qt::mightBeRichText(text))
                    text = QTextDocumentFragment::fromHtml(text).toPlainText();
                break;
            default:
                break;
        }
    }
    // Line breaks and runs of spaces become single spaces, so that a value cannot break the one
    // line its patient has in the list.
    text = text.simplified();
    if (text.isEmpty())
        return QStringLiteral("(vuoto)");
    // The result never exceeds 40 characters: a text of 40 stays whole, one of 41 becomes its
    // first 39 and the ellipsis.
    return text.size() > 40 ? text.left(39) + QChar(0x2026) : text;
}

namespace {

// The caption comes from a form label, or is the column's name when there is none; "Cognome:"
// becomes "Cognome", since the value follows it directly.
QString captionOf(const Recovery::Field& f) {
    QString caption = f.caption.isEmpty() ? f.column : f.caption;
    caption = caption.trimmed();
    while (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    return caption;
}

QString whoOf(const Recovery::Review& r) {
    const QString name =
        r.entry.name().isEmpty() ? QStringLiteral("paziente senza nome") : r.entry.name();
    // An ID above zero whose patient no longer exists falls to the next case, which tells the user
    // that a new patient will be made.
    if (r.entry.patient > 0 && r.exists)
        return QStringLiteral("%1 (ID %2)").arg(name).arg(r.entry.patient);
    if (r.entry.patient > 0)
        return QStringLiteral("%1 (ID %2, eliminato nel frattempo: diventa un nuovo paziente)")
            .arg(name)
            .arg(r.entry.patient);
    return QStringLiteral("%1 (nuovo paziente)").arg(name);
}

QString describe(const QList<Recovery::Review>& reviews) {
    QStringList lines;
    for (const Recovery::Review& r : reviews) {
        QStringList fields;
        for (const Recovery::Field& f : r.fields) {
            // Both texts go into one arg call: a typed value that holds "%1" is then not taken for
            // a placeholder.
            QString line =
                QStringLiteral("%1 «%2»").arg(captionOf(f), readable(f.column, f.kept, false));
            // Only a patient still in the archive has a stored value to set beside the kept one.
            if (r.exists) {
                const QString now = readable(f.column, f.stored, true);
                line += f.conflict
                            ? QStringLiteral(" (ATTENZIONE: salvato dopo come «%1»)").arg(now)
                            : QStringLiteral(" (ora «%1»)").arg(now);
            }
            fields << line;
        }
        lines << QStringLiteral("• %1: %2").arg(whoOf(r), fields.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

QString conflicts(const QList<Recovery::Review>& reviews) {
    QStringList lines;
    for (const Recovery::Review& r : reviews)
        for (const Recovery::Field& f : r.fields)
            if (f.conflict)
                lines << QStringLiteral("• %1, %2: salvato «%3», conservato «%4»")
                             .arg(whoOf(r), captionOf(f), readable(f.column, f.stored, true),
                                  readable(f.column, f.kept, false));
    return lines.join(QLatin1Char('\n'));
}

// A new patient without names cannot be stored: the user names it, or it
// waits for a later start.
bool name(Recovery::Review& r) {
    Recovery::Entry& e = r.entry;
    // A surname or first name counts whether it is in the entry's own fields or among its typed
    // values; either one is enough. A patient deleted meanwhile is checked too, as it will be
    // stored anew.
    if (r.exists || !e.surname.isEmpty() || !e.firstName.isEmpty() ||
        !e.values.value(QStringLiteral("cognome")).toString().isEmpty() ||
        !e.values.value(QStringLiteral("Nome")).toString().isEmpty())
        return true;
    const auto surname = platform().AskText(
        nullptr, QStringLiteral("Dei dati conservati appartengono a un nuovo paziente senza "
                                "nome. Cognome del paziente (Annulla: se ne decide al prossimo "
                                "avvio):"));
    // Annulla and a surname of spaces alone both leave the entry for later.
    if (!surname || surname->trimmed().isEmpty())
        return false;
    e.surname = surname->trimmed();
    return true;
}

}  // namespace

QList<Recovery::Entry> offer(Database& db) {
    const QList<Recovery::Entry> entries = Recovery::kept(db.connection());
    if (entries.isEmpty())
        return {};
    QList<Recovery::Review> reviews = Recovery::review(db.connection(), entries);
    // One entry without an orderly end is enough for the text about a sudden stop, even when the
    // others ended in order.
    bool orderly = true;
    for (const Recovery::Entry& e : entries)
        orderly = orderly && e.orderlyEnd;
    const QString how =
        orderly ? QStringLiteral(
                      "L'ultima volta Dentarc è stato chiuso dal sistema (spegnimento del "
                      "computer o fine della sessione) senza poter salvare questi dati digitati:")
                : QStringLiteral(
                      "L'ultima volta Dentarc non è stato chiuso in ordine (arresto improvviso, "
                      "mancanza di corrente o sessione interrotta). Questi dati digitati non "
                      "erano ancora stati salvati:");
    const int answer = platform().MsgBox(
        QStringLiteral("%1\n\n%2\n\nRimetterli sulle schede dei pazienti?\n\nSì: i dati tornano "
                       "sulle schede.\nNo: i dati vengono scartati.\nAnnulla: se ne decide al "
                       "prossimo avvio.")
            .arg(how, describe(reviews)),
        Mb::YesNoCancel + Mb::Exclamation, Platform::defaultTitle());
    // Nothing has been changed in the archive yet, so the entries go back just as they were read.
    if (answer == Mb::Cancel)
        return entries;
    if (answer == Mb::No) {
        Recovery::forget(db.connection());
        return {};
    }
    QList<Recovery::Entry> later;
    QList<Recovery::Review> named;
    bool anyConflict = false;
    for (Recovery::Review& r : reviews) {
        if (!name(r)) {
            later << r.entry;
            continue;
        }
        // Only entries that go back now count: a conflict in one set aside must not raise the
        // question below.
        anyConflict = anyConflict || r.hasConflicts();
        named << r;
    }
    // A value saved again after the one kept is replaced only when the user
    // says so; the default keeps what was saved.
    bool takeConflicts = false;
    if (anyConflict)
        takeConflicts =
            platform().MsgBox(
                QStringLiteral("Questi campi sono stati salvati di nuovo dopo che i valori "
                               "conservati erano stati digitati:\n\n%1\n\nRimettere i valori "
                               "conservati al posto di quelli salvati?\n\nSì: valgono i valori "
                               "conservati.\nNo: restano i valori salvati.")
                    .arg(conflicts(named)),
                Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2,
                Platform::defaultTitle()) == Mb::Yes;
    QStringList problems;
    // The restore also receives the list for later and may change it, so the list is written to
    // the record only afterwards.
    Recovery::restore(db.connection(), &db.session(), named, takeConflicts, &problems, &later);
    Recovery::keep(db.connection(), later);
    // The record is already written when this box opens, so it does not wait for the user to close
    // it.
    if (!problems.isEmpty())
        platform().MsgBox(QStringLiteral("Non tutti i dati sono stati rimessi sulle schede:\n\n%1")
                              .arg(problems.join(QLatin1Char('\n'))),
                          Mb::Exclamation, Platform::defaultTitle());
    return later;
}

}  // namespace RecoveryOffer
