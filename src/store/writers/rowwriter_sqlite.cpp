/*
 * Writes the patients' rows of a file archive and, in the same transaction, the history of what
 * changed. beginChange reads the stored values into m_before and collects in m_outside those the
 * history did not know; writeRow then writes, and finishChange reads the row again and turns the
 * differences into entries. The lists in m_before follow the order of the change's columns and
 * pictures, so one save must pass the same change through all the steps. Before a deletion, the
 * pictures in their table and the row's last values are put into the history instead.
 */
#include "rowwriter_sqlite.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

#include "historycheck.h"
#include "historyparts.h"
#include "pastpictures.h"
#include "schema.h"
#include "sqlfailure.h"

// The read comes first, because both later checks compare against m_before. A new patient is read
// as ID 0, which leaves every value before it empty, and has no past to check.
bool SqliteRowWriter::beginChange(const RowChange& change, QSqlError* failure) {
    // Entries left from an earlier save would otherwise be recorded again with this one.
    m_outside.clear();
    return read(change.isNew ? 0 : change.id, change, &m_before, failure) &&
           (change.isNew || (findOutside(change, failure) && keepPictures(change, failure)));
}

// Puts aside the pictures this save is about to replace or remove. It must run before the pictures
// are written, while the old bytes are still stored.
bool SqliteRowWriter::keepPictures(const RowChange& change, QSqlError* failure) {
    for (int i = 0; i < change.pictures.size(); ++i) {
        const std::optional<QString>& was = m_before.pictures[i];
        const QByteArray& bytes = change.pictures[i].second;
        // Nothing is kept when there was no picture, or when the new bytes give the same facts as
        // the stored ones.
        if (was && (bytes.isEmpty() || History::pictureFacts(bytes) != *was) &&
            !PastPictures::keep(m_db, change.id, change.pictures[i].first->name, *was, failure))
            return false;
    }
    return true;
}

// Compares what the history says of each column in the change with what the row really holds.
// Columns the save does not write are not looked at.
bool SqliteRowWriter::findOutside(const RowChange& change, QSqlError* failure) {
    const std::optional<History::Rebuilt> recorded = History::recordedOf(m_db, change.id, failure);
    if (!recorded)
        return false;
    for (int i = 0; i < change.columns.size(); ++i) {
        const ColumnDef* def = Schema::find(Schema::unquoted(change.columns[i]));
        // A column the schema does not know, or one the history does not keep, has no recorded
        // value to compare.
        if (!def || !History::kept(*def))
            continue;
        const std::optional<QString> said = recorded->values.value(def->name.toLower());
        // Both sides go through the same conversion, so that a mere difference of form is not
        // taken for a change. If the history says Roma, the row holds Milano and the user typed
        // Torino, the entry here is Roma to Milano, and entriesOf later adds Milano to Torino.
        if (History::comparable(*def, said) == History::comparable(*def, m_before.values[i]))
            continue;
        History::Entry e;
        e.patient = change.id;
        e.kind = History::Kind::Field;
        e.field = def->name;
        // The caption is kept only when it differs from the column's name.
        e.caption = change.captions.value(i) == def->name ? QString() : change.captions.value(i);
        e.before = said ? QVariant(*said) : QVariant();
        e.after = m_before.values[i] ? QVariant(*m_before.values[i]) : QVariant();
        e.note = History::kOutside;
        m_outside << e;
    }
    return true;
}

RowWritten SqliteRowWriter::writeRow(const RowChange& change) {
    RowWritten written;
    if (change.isNew) {
        if (insertRow(change, &written))
            written.kind = RowWritten::Kind::Written;
        return written;
    }
    written.id = change.id;
    const QString table = Schema::quoted(Schema::kTable);
    QString sql;
    if (!change.columns.isEmpty()) {
        QStringList sets;
        for (const QString& c : change.columns)
            sets << c + QStringLiteral(" = ?");
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?").arg(table, sets.join(", "));
    } else {
        // Only pictures changed: the row itself must still be there.
        sql = QStringLiteral("SELECT 1 FROM %1 WHERE ID = ?").arg(table);
    }
    QSqlQuery q(m_db);
    bool ok = q.prepare(sql);
    if (ok) {
        for (int i = 0; i < change.values.size(); ++i)
            q.bindValue(i, change.values[i]);
        // The ID takes the place after the last value: index 2 with two columns, index 0 for the
        // SELECT, which has no values.
        q.bindValue(change.values.size(), change.id);
        ok = q.exec();
    }
    if (!ok) {
        written.failure = q.lastError();
        return written;
    }
    // SQLite counts the rows matched, even when the values written are the same as before, so zero
    // means that the row is not there.
    const bool gone = change.columns.isEmpty() ? !q.next() : q.numRowsAffected() == 0;
    written.kind = gone ? RowWritten::Kind::Gone : RowWritten::Kind::Written;
    return written;
}

// The columns (quoted, by commas) of the patient's row `id`: `q` stands on
// the row when it is `found`.
bool SqliteRowWriter::readRowOf(QSqlQuery& q, const QString& columns, qint64 id, bool* found,
                                QSqlError* failure) {
    // A missing row is not a failure: the call returns true with `found` false. The query's
    // earlier result is dropped by the new prepare.
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                       .arg(columns, Schema::quoted(Schema::kTable))))
        return failedWith(q, failure);
    q.addBindValue(id);
    if (!q.exec())
        return failedWith(q, failure);
    *found = q.next();
    return true;
}

// Gives the facts of the picture stored now, or nothing when there is none; false is kept for a
// query that failed.
bool SqliteRowWriter::storedPicture(qint64 id, const ColumnDef* def, std::optional<QString>* facts,
                                    QSqlError* failure) {
    *facts = std::nullopt;
    QSqlQuery q(m_db);
    // Forward only spares Qt from caching the rows, which matters with whole pictures in them.
    q.setForwardOnly(true);
    // In its table; in an older archive, still in the patient's row.
    if (!q.prepare(QStringLiteral("SELECT Dati FROM %1 WHERE Paziente = ? AND Colonna = ?")
                       .arg(Schema::kPictureTable)))
        return failedWith(q, failure);
    q.addBindValue(id);
    q.addBindValue(def->name);
    if (!q.exec())
        return failedWith(q, failure);
    if (!q.next()) {
        bool found = false;
        if (!readRowOf(q, Schema::quoted(def->name), id, &found, failure))
            return false;
        if (!found)
            return true;
    }
    // The query stands on the picture's record or on the patient's row; either way the picture is
    // its first column. Empty bytes count as no picture.
    const QByteArray bytes = q.value(0).toByteArray();
    if (!bytes.isEmpty())
        *facts = History::pictureFacts(bytes);
    return true;
}

bool SqliteRowWriter::read(qint64 id, const RowChange& change, Facts* facts, QSqlError* failure) {
    // Both lists get their full length before any return, so that later steps can index them by
    // the change's positions even for a new patient or a missing row.
    facts->values = QList<std::optional<QString>>(change.columns.size());
    facts->pictures = QList<std::optional<QString>>(change.pictures.size());
    if (id == 0)
        return true;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!change.columns.isEmpty()) {
        bool found = false;
        if (!readRowOf(q, change.columns.join(QStringLiteral(", ")), id, &found, failure))
            return false;
        if (found)
            for (int i = 0; i < change.columns.size(); ++i)
                facts->values[i] = History::textOf(q.value(i));
    }
    for (int i = 0; i < change.pictures.size(); ++i)
        if (!storedPicture(id, change.pictures[i].first, &facts->pictures[i], failure))
            return false;
    return true;
}

bool SqliteRowWriter::finishChange(const RowChange& change, qint64 id, QSqlError* failure) {
    Facts after;
    RowChange stored = change;
    // The pictures are not read back: entriesOf works out their facts from the bytes in the
    // change. The columns are, because the history records the values as the database stored them.
    stored.pictures.clear();
    if (!read(id, stored, &after, failure))
        return false;
    return History::append(m_db, entriesOf(change, after, id), failure);
}

// The notes first, then a new patient, each field whose stored value
// changed (as it is stored now) and each picture.
QList<History::Entry> SqliteRowWriter::entriesOf(const RowChange& change, const Facts& after,
                                                 qint64 id) const {
    // The outside changes come first, so that each later entry starts from the value the one
    // before it ended with.
    QList<History::Entry> entries = m_outside;
    for (History::Entry e : change.notes) {
        // A note on a new patient could not know the ID, which exists only since the insert.
        e.patient = id;
        entries << e;
    }
    if (change.isNew) {
        History::Entry created;
        created.patient = id;
        created.kind = History::Kind::Created;
        created.note = change.origin;
        entries << created;
    }
    // The fields in the order of the columns, as the server's trigger
    // writes them.
    QList<int> order;
    // Positions are sorted rather than the columns themselves, because values, captions and
    // m_before are all reached by the change's own positions.
    for (int i = 0; i < change.columns.size(); ++i)
        order << i;
    const auto place = [&change](int i) {
        const ColumnDef* def = Schema::find(Schema::unquoted(change.columns[i]));
        // The distance from the start of the schema's list is the column's place in it. An unknown
        // column gets the list's size, so it goes after the known ones; the stable sort keeps
        // several such in the change's order.
        return def ? int(def - Schema::columns().constData()) : int(Schema::columns().size());
    };
    std::stable_sort(order.begin(), order.end(),
                     [&place](int a, int b) { return place(a) < place(b); });
    for (const int i : std::as_const(order)) {
        const std::optional<QString>& was = m_before.values[i];
        const std::optional<QString>& is = after.values[i];
        // Null and empty text count as equal: a field going from null to "" makes no entry.
        if (was.value_or(QString()) == is.value_or(QString()))
            continue;
        History::Entry e;
        e.patient = id;
        e.kind = History::Kind::Field;
        const ColumnDef* def = Schema::find(Schema::unquoted(change.columns[i]));
        e.field = def ? def->name : Schema::unquoted(change.columns[i]);
        e.caption = change.captions.value(i);
        if (e.caption == e.field)
            e.caption.clear();
        e.before = was ? QVariant(*was) : QVariant();
        e.after = is ? QVariant(*is) : QVariant();
        // A long text keeps only the lines that changed: the history knows
        // its value before exactly (an outside change was recorded first).
        if (def && (def->kind == ColumnKind::RichText || def->kind == ColumnKind::Text) && was &&
            is)
            if (const std::optional<QString> diff = History::lineDiff(*was, *is)) {
                // The lines that changed take the place of the value after, and the value before
                // is left out. When no diff is given, both stay whole.
                e.before = QVariant();
                e.after = *diff;
            }
        e.note = change.origin;
        entries << e;
    }
    for (int i = 0; i < change.pictures.size(); ++i) {
        const QByteArray& bytes = change.pictures[i].second;
        const std::optional<QString> is =
            bytes.isEmpty() ? std::nullopt : std::optional(History::pictureFacts(bytes));
        // Two absent pictures compare equal, so removing one that was not there adds no entry.
        if (m_before.pictures[i] == is)
            continue;
        History::Entry e;
        e.patient = id;
        e.kind = History::Kind::Picture;
        e.field = change.pictures[i].first->name;
        e.before = m_before.pictures[i] ? QVariant(*m_before.pictures[i]) : QVariant();
        e.after = is ? QVariant(*is) : QVariant();
        e.note = change.origin;
        entries << e;
    }
    return entries;
}

// A deleted patient's pictures and last values stay in the history.
bool SqliteRowWriter::beginRemoval(qint64 id, QSqlError* failure) {
    // All this is read before deleteRow takes the pictures and the row away.
    QList<History::Entry> entries;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT Colonna, Dati FROM %1 WHERE Paziente = ? ORDER BY Colonna")
                .arg(Schema::kPictureTable)))
        return failedWith(q, failure);
    q.addBindValue(id);
    if (!q.exec())
        return failedWith(q, failure);
    while (q.next()) {
        History::Entry e;
        e.patient = id;
        e.kind = History::Kind::Picture;
        e.field = q.value(0).toString();
        e.before = History::pictureFacts(q.value(1).toByteArray());
        entries << e;
    }
    // Runs after the loop, when the query has been read to its end, since this works on the same
    // connection.
    for (const History::Entry& e : std::as_const(entries))
        if (!PastPictures::keep(m_db, id, e.field, e.before.toString(), failure))
            return false;
    QStringList columns;
    // Picture columns are left out because the values recorded here are the row's other fields;
    // the counter is left out too.
    for (const ColumnDef& c : Schema::columns())
        if (c.kind != ColumnKind::Picture && c.kind != ColumnKind::Counter)
            columns << Schema::quoted(c.name);
    bool found = false;
    if (!readRowOf(q, columns.join(QStringLiteral(", ")), id, &found, failure))
        return false;
    // With no row there is no deletion to record, and the removal goes on.
    if (!found)
        return true;
    History::Entry deleted;
    deleted.patient = id;
    deleted.kind = History::Kind::Deleted;
    // The query still stands on the row, so its record carries the names and the values together.
    // The entry follows those of the pictures.
    deleted.before = History::valuesOf(q.record());
    entries << deleted;
    return History::append(m_db, entries, failure);
}
