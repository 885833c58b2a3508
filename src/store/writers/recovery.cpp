/*
 * Keeps the values of open windows in a table and later puts them back into the patients' rows.
 * keep() makes the table hold exactly the given entries for this station, and kept() reads them
 * back. review() then sets each entry beside the row as it is now and marks conflicts, and
 * restore() writes the reviewed fields and hands back the entries that could not be written. Keys
 * tie it together: a station prefix, the window's source, "@" and the run.
 */
#include "recovery.h"

#include "history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>

#include "archivetexts.h"
#include "dialect.h"
#include "localsettings.h"
#include "rowwriter.h"
#include "schema.h"
#include "values.h"

namespace Recovery {

// Made once per process at the first call, so the same twelve hexadecimal digits come back until
// the program ends.
QString thisRun() {
    static const QString run = QUuid::createUuid().toString(QUuid::Id128).left(12);
    return run;
}

// The prefix that separates the workstations' records in a shared archive. Elsewhere it is empty,
// and since every key starts with an empty prefix, all records count as this station's own. The
// closing "|" keeps a host "pc1" from also matching the keys of "pc10".
QString station(const QSqlDatabase& db) {
    if (!Dialect::of(db).isShared())
        return QString();
    return LocalSettings::workstationId() + QLatin1Char('/') + QSysInfo::machineHostName() +
           QLatin1Char('|');
}

bool Review::hasConflicts() const {
    for (const Field& f : fields)
        if (f.conflict)
            return true;
    return false;
}

namespace {

// A source "card" in run "ab12" gives "card@ab12" after the prefix. kept() takes this apart again,
// so both must change together.
QString keyOf(const QString& own, const Entry& e) {
    return own + e.source + QLatin1Char('@') + e.run;
}

QString describe(const QSqlError& error) {
    return ArchiveTexts::describe(error);
}

// This workstation's keys in the record.
QStringList ownKeys(QSqlDatabase db, const QString& own) {
    QStringList keys;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT Finestra FROM %1").arg(Schema::kRecoveryTable)))
        return keys;
    while (q.next()) {
        const QString key = q.value(0).toString();
        if (key.startsWith(own))
            keys << key;
    }
    return keys;
}

}  // namespace

// The entries are the whole set to hold, not an addition: a record of this station that is not
// among them is deleted, those of earlier runs included. Replacing and deleting share one
// transaction, so a failure leaves the former records in place.
bool keep(QSqlDatabase db, const QList<Entry>& entries, QString* error) {
    const QString own = station(db);
    QSqlQuery q(db);
    bool ok = db.transaction();
    QStringList kept;
    for (const Entry& e : entries) {
        if (!ok)
            break;
        QJsonObject data;
        data.insert(QStringLiteral("valori"), QJsonObject::fromVariantMap(e.values));
        data.insert(QStringLiteral("didascalie"), QJsonObject::fromVariantMap(e.captions));
        data.insert(QStringLiteral("ordine"), QJsonArray::fromStringList(e.order));
        data.insert(QStringLiteral("base"), QJsonObject::fromVariantMap(e.base));
        // JSON numbers are doubles, exact for whole numbers up to 2^53; kept() casts the value
        // back.
        data.insert(QStringLiteral("versione"), double(e.version));
        data.insert(QStringLiteral("cognome"), e.surname);
        data.insert(QStringLiteral("nome"), e.firstName);
        // Written only when true; kept() reads a missing mark as false.
        if (e.orderlyEnd)
            data.insert(QStringLiteral("fine"), QStringLiteral("ordinata"));
        const QString key = keyOf(own, e);
        kept << key;
        // Each window's record is replaced where it stands.
        ok = q.prepare(QStringLiteral("INSERT INTO %1 (Finestra, Paziente, Nome, Valori, Quando) "
                                      "VALUES (?, ?, ?, ?, ?) ON CONFLICT (Finestra) DO UPDATE "
                                      "SET Paziente = excluded.Paziente, Nome = excluded.Nome, "
                                      "Valori = excluded.Valori, Quando = excluded.Quando")
                           .arg(Schema::kRecoveryTable));
        q.addBindValue(key);
        // Without a patient a typed NULL is stored, which kept() reads back as 0 and review()
        // takes for a row that does not exist.
        q.addBindValue(e.patient > 0 ? QVariant(e.patient)
                                     : QVariant(QMetaType::fromType<qint64>()));
        q.addBindValue(e.name());
        q.addBindValue(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
        q.addBindValue(e.when.toString(Qt::ISODate));
        ok = ok && q.exec();
    }
    // The keys are read after the inserts and so include the new ones, which the list of kept keys
    // spares from deletion.
    for (const QString& key : ownKeys(db, own)) {
        if (!ok)
            break;
        if (kept.contains(key))
            continue;
        ok = q.prepare(
            QStringLiteral("DELETE FROM %1 WHERE Finestra = ?").arg(Schema::kRecoveryTable));
        q.addBindValue(key);
        ok = ok && q.exec();
    }
    if (ok && db.commit())
        return true;
    // A failed commit leaves no error in the query, so the connection's is used then. Both are
    // read before rollback(), which could set an error of its own.
    if (error)
        *error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
    db.rollback();
    return false;
}

// With no entries to hold, keep() deletes each record of this station and leaves other
// workstations' alone.
bool forget(QSqlDatabase db, QString* error) {
    return keep(db, {}, error);
}

QList<Entry> kept(QSqlDatabase db) {
    QList<Entry> out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT Finestra, Paziente, Nome, Valori, Quando FROM %1 "
                               "ORDER BY Quando, Finestra")
                    .arg(Schema::kRecoveryTable)))
        return out;
    const QString own = station(db);
    while (q.next()) {
        Entry e;
        QString key = q.value(0).toString();
        if (!key.startsWith(own))
            continue;  // another workstation's
        key = key.mid(own.size());
        // The last "@" is the separator, so a source may contain one itself. A key without any is
        // all source, with an empty run.
        const int at = key.lastIndexOf(QLatin1Char('@'));
        e.source = at < 0 ? key : key.left(at);
        e.run = at < 0 ? QString() : key.mid(at + 1);
        e.patient = q.value(1).toLongLong();
        // Text that is not valid JSON gives an empty object, hence no values, and the entry is
        // left out below.
        const QJsonObject data = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object();
        e.values = data.value(QStringLiteral("valori")).toObject().toVariantMap();
        e.captions = data.value(QStringLiteral("didascalie")).toObject().toVariantMap();
        e.base = data.value(QStringLiteral("base")).toObject().toVariantMap();
        e.version = qint64(data.value(QStringLiteral("versione")).toDouble());
        for (const QJsonValue& c : data.value(QStringLiteral("ordine")).toArray())
            e.order << c.toString();
        // Records of earlier versions kept the names in one.
        if (data.contains(QStringLiteral("cognome"))) {
            e.surname = data.value(QStringLiteral("cognome")).toString();
            e.firstName = data.value(QStringLiteral("nome")).toString();
        } else {
            e.surname = q.value(2).toString();
        }
        e.orderlyEnd = data.value(QStringLiteral("fine")).toString() == QLatin1String("ordinata");
        e.when = QDateTime::fromString(q.value(4).toString(), Qt::ISODate);
        // review() walks only the order, so a value missing from it would never be put back; such
        // columns are added at the end.
        for (auto it = e.values.constBegin(); it != e.values.constEnd(); ++it)
            if (!e.order.contains(it.key()))
                e.order << it.key();
        if (!e.values.isEmpty())
            out << e;
    }
    return out;
}

// Reads the archive without changing it and gives one review per entry, in the same order. An
// entry whose patient is 0 or no longer there keeps its fields, and restore() makes a new row of
// them.
QList<Review> review(QSqlDatabase db, const QList<Entry>& entries) {
    QList<Review> out;
    const bool versioned = Dialect::of(db).isShared();
    for (const Entry& e : entries) {
        Review r;
        r.entry = e;
        QStringList columns;
        QList<const ColumnDef*> defs;
        for (const QString& column : e.order) {
            const ColumnDef* def = Schema::find(column);
            // Unknown columns, counters and pictures are not put back from here. The two lists
            // grow together, so one index serves both, and the values read below follow the same
            // order.
            if (!def || def->kind == ColumnKind::Counter || def->kind == ColumnKind::Picture ||
                !e.values.contains(column))
                continue;
            columns << Schema::quoted(def->name);
            defs << def;
        }
        QVariantList now;
        if (e.patient > 0) {
            QSqlQuery q(db);
            // The first value is the row's version, or a plain 0 where rows have none, so field i
            // is found at i + 1. It also lets the query tell whether the row exists when there are
            // no columns to read.
            q.prepare(QStringLiteral("SELECT %1%2 FROM %3 WHERE ID = ?")
                          .arg(versioned ? QStringLiteral("versione") : QStringLiteral("0"),
                               columns.isEmpty()
                                   ? QString()
                                   : QStringLiteral(", ") + columns.join(QStringLiteral(", ")),
                               Schema::quoted(Schema::kTable)));
            q.addBindValue(e.patient);
            if (q.exec() && q.next()) {
                r.exists = true;
                r.version = q.value(0).toLongLong();
                for (int i = 0; i < columns.size(); ++i)
                    now << q.value(i + 1);
            }
        }
        for (int i = 0; i < defs.size(); ++i) {
            Field f;
            f.column = defs[i]->name;
            f.caption = e.captions.value(f.column).toString();
            f.kept = e.values.value(f.column);
            if (r.exists) {
                f.stored = now.value(i);
                // The stored value is brought to its displayed form, the one in which the base and
                // the kept value are compared.
                const QString shownNow = Values::toDisplay(defs[i], f.stored).toString();
                // A conflict needs a recorded base, a stored value that has moved away from it,
                // and one that differs from the kept value too. With base "Rossi" and kept
                // "Verdi", a stored "Bianchi" is a conflict, while "Rossi" (unchanged) and "Verdi"
                // (already the same) are not.
                f.conflict = e.base.contains(f.column) &&
                             e.base.value(f.column).toString() != shownNow &&
                             shownNow != f.kept.toString();
            }
            r.fields << f;
        }
        out << r;
    }
    return out;
}

// Each review is written on its own, so a failure does not undo the earlier ones or stop the later
// ones. An entry that could not be written goes into left and makes the result false. The reviews
// must come from review(), whose fields are all of columns that Schema::find() knows.
bool restore(QSqlDatabase db, StoreSession* session, const QList<Review>& reviews,
             bool takeConflicts, QStringList* problems, QList<Entry>* left) {
    const auto writer = RowWriter::forConnection(db, session);
    bool all = true;
    for (const Review& r : reviews) {
        const Entry& e = r.entry;
        RowChange change;
        change.isNew = !r.exists;
        // A patient deleted meanwhile is added as a new row, with 0 in place of the old number.
        change.id = r.exists ? e.patient : 0;
        // The version seen by review(), by which a shared archive can tell a save made since then.
        change.version = r.version;
        change.origin = History::kRecovered;
        for (const Field& f : r.fields) {
            // The stored value stays, because the column does not enter the change at all.
            if (f.conflict && !takeConflicts)
                continue;
            const ColumnDef* def = Schema::find(f.column);
            Values::Refusal refusal;
            const QVariant stored = Values::toStored(*def, f.kept, &refusal, f.caption);
            // A refused value adds its reason to the problems, and the row goes on without that
            // column.
            if (refusal.number != 0) {
                *problems << refusal.text;
                continue;
            }
            change.columns << Schema::quoted(def->name);
            change.values << stored;
            change.captions << f.caption;
        }
        if (change.isNew) {
            // A new patient, or one deleted meanwhile: the names go with it.
            for (const auto& [column, name] : {qMakePair(QStringLiteral("cognome"), e.surname),
                                               qMakePair(QStringLiteral("Nome"), e.firstName)}) {
                const QString quoted = Schema::quoted(Schema::find(column)->name);
                // A name already among the kept fields wins over the entry's own, and the column
                // is not listed twice.
                if (!change.columns.contains(quoted) && !name.isEmpty()) {
                    change.columns << quoted;
                    change.values << name;
                    change.captions << column;
                }
            }
            // The values are looked at, not just the columns, because a kept surname may itself be
            // empty. One non-empty name of the two is enough.
            bool named = false;
            for (int i = 0; i < change.columns.size(); ++i)
                named = named || ((change.columns[i] == Schema::quoted(QStringLiteral("cognome")) ||
                                   change.columns[i] == Schema::quoted(QStringLiteral("Nome"))) &&
                                  !change.values[i].toString().isEmpty());
            if (!named) {
                *problems << QStringLiteral(
                    "I dati di un nuovo paziente senza cognome né nome non sono stati rimessi: "
                    "restano per il prossimo avvio.");
                *left << e;
                all = false;
                continue;
            }
        }
        // Reached only for an existing row, since a new one has a name by now. With each field
        // skipped there is nothing to write, and the entry counts as done.
        if (change.columns.isEmpty())
            continue;
        const RowWritten written = writer->write(change);
        if (written.kind == RowWritten::Kind::Written)
            continue;
        // Whatever the reason, the entry is handed back whole, with the fields that were skipped
        // above; the cases below choose only the message.
        all = false;
        *left << e;
        if (written.kind == RowWritten::Kind::ChangedElsewhere)
            *problems << QStringLiteral(
                             "%1 è stato salvato da un'altra postazione proprio ora: i dati "
                             "restano per il prossimo avvio.")
                             .arg(e.name().isEmpty() ? QStringLiteral("Il paziente") : e.name());
        else if (written.kind == RowWritten::Kind::Gone)
            *problems << QStringLiteral(
                             "%1 è stato eliminato proprio ora: i dati restano per il prossimo "
                             "avvio.")
                             .arg(e.name().isEmpty() ? QStringLiteral("Il paziente") : e.name());
        else
            *problems << describe(written.failure);
    }
    return all;
}

}  // namespace Recovery
