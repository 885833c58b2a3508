/*
 * Writes or deletes one patient row, with its pictures and history entries, inside a single
 * transaction. forConnection() picks the writer for the engine. write() notes the old values, has
 * writeRow() store the row and writePictures() the pictures, then recordChange() reads the row
 * again to compare; a step that fails rolls everything back. remove() records first and deletes
 * afterwards, since the history is taken from the rows about to go. Where serverKeepsHistory()
 * holds, the before and after readings are left out and recordChange() adds just the notes.
 */
#include "rowwriter.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "dialect.h"
#include "rowwriter_postgres.h"
#include "rowwriter_sqlite.h"
#include "schema.h"

std::unique_ptr<RowWriter> RowWriter::forConnection(const QSqlDatabase& db, StoreSession* session) {
    if (Dialect::engineOf(db) == Dialect::Engine::PostgreSQL)
        return std::make_unique<PostgresRowWriter>(db, session);
    return std::make_unique<SqliteRowWriter>(db, session);
}

RowWritten RowWriter::write(const RowChange& change) {
    RowWritten written;
    if (!m_db.transaction()) {
        written.failure = m_db.lastError();
        return written;
    }
    // The history: on a file, what the row held goes with what it holds
    // after; on a server its triggers read both.
    Before before;
    // On a server describeChange() takes the place of the reading and can stop the save in the
    // same way. A new row is read as ID 0, which gives empty old values without a query.
    const bool ready = serverKeepsHistory()
                           ? describeChange(change, &written.failure)
                           : read(change.isNew ? 0 : change.id, change, &before, &written.failure);
    if (!ready) {
        m_db.rollback();
        return written;
    }
    // The result replaces `written` as a whole. Each later step runs only while the kind is still
    // Written, so the first failure keeps its error and skips the rest, commit included.
    written = writeRow(change);
    if (written.kind == RowWritten::Kind::Written &&
        !writePictures(written.id, change, &written.failure))
        written.kind = RowWritten::Kind::Failed;
    if (written.kind == RowWritten::Kind::Written &&
        !recordChange(change, before, written.id, &written.failure))
        written.kind = RowWritten::Kind::Failed;
    if (written.kind == RowWritten::Kind::Written && !m_db.commit()) {
        written.failure = m_db.lastError();
        written.kind = RowWritten::Kind::Failed;
    }
    // A kind other than Written that came from writeRow() itself reaches the caller unchanged
    // after the rollback.
    if (written.kind != RowWritten::Kind::Written)
        m_db.rollback();
    return written;
}

bool RowWriter::insertRow(const RowChange& change, RowWritten* written) {
    const QString table = Schema::quoted(Schema::kTable);
    QString sql;
    // An empty column list in brackets is not valid SQL for either engine, hence the separate
    // form.
    if (change.columns.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
    } else {
        QStringList marks;
        for (int i = 0; i < change.columns.size(); ++i)
            marks << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, change.columns.join(", "), marks.join(", "));
    }
    // On a server the ID comes with the answer: the last number its session
    // drew is the history's.
    const bool returning = Dialect::engineOf(m_db) == Dialect::Engine::PostgreSQL;
    if (returning)
        sql += QStringLiteral(" RETURNING ID");
    QSqlQuery q(m_db);
    bool ok = q.prepare(sql);
    for (int i = 0; ok && i < change.values.size(); ++i)
        q.bindValue(i, change.values[i]);
    if (!ok || !q.exec()) {
        written->failure = q.lastError();
        return false;
    }
    // next() has to step onto the returned row before value(0) can be read; on SQLite the driver
    // gives the ID of the insert just made.
    written->id = returning && q.next() ? q.value(0).toLongLong() : q.lastInsertId().toLongLong();
    return true;
}

// A picture is stored or replaced, an empty one removed. A picture the row
// still holds from an earlier version is let go, so that it cannot come back.
bool RowWriter::writePictures(qint64 id, const RowChange& change, QSqlError* failure) {
    QSqlQuery q(m_db);
    for (const auto& [def, bytes] : change.pictures) {
        bool ok;
        // Removing a picture that is not in the table matches no row and still counts as success.
        if (bytes.isEmpty()) {
            ok = q.prepare(QStringLiteral("DELETE FROM %1 WHERE Paziente = ? AND Colonna = ?")
                               .arg(Schema::kPictureTable));
            q.addBindValue(id);
            q.addBindValue(def->name);
        } else {
            // ON CONFLICT needs a unique key on patient and column; with it, a second picture for
            // the same pair replaces Dati instead of failing.
            ok = q.prepare(
                QStringLiteral("INSERT INTO %1 (Paziente, Colonna, Dati) VALUES (?, ?, ?) "
                               "ON CONFLICT (Paziente, Colonna) DO UPDATE SET "
                               "Dati = excluded.Dati")
                    .arg(Schema::kPictureTable));
            q.addBindValue(id);
            q.addBindValue(def->name);
            q.addBindValue(bytes);
        }
        ok = ok && q.exec();
        if (ok) {
            const QString column = Schema::quoted(def->name);
            // storedPicture() falls back to this column when the picture table has no row, so a
            // value left here would show up again after a removal. The IS NOT NULL test leaves the
            // row untouched if the column is already empty.
            ok = q.prepare(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE ID = ? AND %2 IS NOT NULL")
                               .arg(Schema::quoted(Schema::kTable), column));
            q.addBindValue(id);
            ok = ok && q.exec();
        }
        if (!ok) {
            *failure = q.lastError();
            return false;
        }
    }
    return true;
}

bool RowWriter::remove(qint64 id, QSqlError* failure) {
    if (!m_db.transaction()) {
        *failure = m_db.lastError();
        return false;
    }
    // The patient's pictures go with the patient.
    QSqlQuery q(m_db);
    QSqlError unrecorded;
    // Has to run before the deletes, because it reads the pictures and the row that they remove.
    if (!serverKeepsHistory() && !recordRemoval(id, &unrecorded)) {
        *failure = unrecorded;
        m_db.rollback();
        return false;
    }
    bool ok =
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE Paziente = ?").arg(Schema::kPictureTable));
    q.addBindValue(id);
    ok = ok && q.exec() &&
         q.prepare(
             QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(Schema::quoted(Schema::kTable)));
    q.addBindValue(id);
    ok = ok && q.exec();
    QSqlError told;
    // rowRemoved() is asked after both deletes but before the commit, so its refusal still undoes
    // them.
    if (ok && !rowRemoved(id, &told)) {
        *failure = told;
        m_db.rollback();
        return false;
    }
    // After a failed commit q carries no error, so the connection's is reported, copied before the
    // rollback can overwrite it.
    if (!ok || !m_db.commit()) {
        *failure = q.lastError().isValid() ? q.lastError() : m_db.lastError();
        m_db.rollback();
        return false;
    }
    return true;
}

// Gives a description of the stored picture, not its bytes. True with empty `facts` means that
// there is no picture; false means that a query failed.
bool RowWriter::storedPicture(qint64 id, const ColumnDef* def, std::optional<QString>* facts,
                              QSqlError* failure) {
    *facts = std::nullopt;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // In its table; in an older archive, still in the patient's row.
    if (!q.prepare(QStringLiteral("SELECT Dati FROM %1 WHERE Paziente = ? AND Colonna = ?")
                       .arg(Schema::kPictureTable))) {
        *failure = q.lastError();
        return false;
    }
    q.addBindValue(id);
    q.addBindValue(def->name);
    if (!q.exec()) {
        *failure = q.lastError();
        return false;
    }
    if (!q.next()) {
        if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                           .arg(Schema::quoted(def->name), Schema::quoted(Schema::kTable)))) {
            *failure = q.lastError();
            return false;
        }
        q.addBindValue(id);
        if (!q.exec()) {
            *failure = q.lastError();
            return false;
        }
        if (!q.next())
            return true;
    }
    const QByteArray bytes = q.value(0).toByteArray();
    // NULL and zero-length data both arrive as empty bytes and count as no picture.
    if (!bytes.isEmpty())
        *facts = History::pictureFacts(bytes);
    return true;
}

bool RowWriter::read(qint64 id, const RowChange& change, Before* before, QSqlError* failure) {
    // One slot per column and per picture, in the order of the change, so that recordChange() can
    // compare by index. The value slots stay nullopt for a new row and for an ID that is not
    // found.
    before->values = QList<std::optional<QString>>(change.columns.size());
    before->pictures = QList<std::optional<QString>>(change.pictures.size());
    if (id == 0)
        return true;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!change.columns.isEmpty()) {
        if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                           .arg(change.columns.join(QStringLiteral(", ")),
                                Schema::quoted(Schema::kTable)))) {
            *failure = q.lastError();
            return false;
        }
        q.addBindValue(id);
        if (!q.exec()) {
            *failure = q.lastError();
            return false;
        }
        // The SELECT lists the columns in the order of the change, so field i belongs to slot i.
        if (q.next())
            for (int i = 0; i < change.columns.size(); ++i)
                before->values[i] = History::textOf(q.value(i));
    }
    for (int i = 0; i < change.pictures.size(); ++i)
        if (!storedPicture(id, change.pictures[i].first, &before->pictures[i], failure))
            return false;
    return true;
}

// The entries of a save: the notes first, then a new patient, each field
// whose stored value changed (as it is stored now) and each picture.
bool RowWriter::recordChange(const RowChange& change, const Before& before, qint64 id,
                             QSqlError* failure) {
    QList<History::Entry> entries;
    // If hasHistory() answers no without setting an error, the save goes through unrecorded; with
    // an error it fails.
    if (!change.notes.isEmpty() && !hasHistory(failure))
        return !failure->isValid();
    // The notes are copied to receive the ID, which for a new patient is known only after the
    // insert.
    for (History::Entry e : change.notes) {
        e.patient = id;
        entries << e;
    }
    if (serverKeepsHistory())
        return History::append(m_db, entries, failure);
    Before after;
    RowChange stored = change;
    // Picture facts are computed further down from the bytes in `change`, so they need no second
    // reading. The fields do, because the database may hold a value in another form than it was
    // given.
    stored.pictures.clear();
    if (!read(id, stored, &after, failure))
        return false;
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
    for (int i = 0; i < change.columns.size(); ++i)
        order << i;
    // The position is the pointer's distance from the first element, which relies on find()
    // returning a pointer into columns(). Unknown names get the size of the list and so come last,
    // kept in their given order by the stable sort.
    const auto place = [&change](int i) {
        const ColumnDef* def = Schema::find(Schema::unquoted(change.columns[i]));
        return def ? int(def - Schema::columns().constData()) : int(Schema::columns().size());
    };
    std::stable_sort(order.begin(), order.end(),
                     [&place](int a, int b) { return place(a) < place(b); });
    for (const int i : std::as_const(order)) {
        const std::optional<QString>& was = before.values[i];
        const std::optional<QString>& is = after.values[i];
        // NULL and empty text count as equal: NULL turned into "" leaves no entry, and a new
        // patient gets entries just for fields that hold something.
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
        e.note = change.origin;
        entries << e;
    }
    for (int i = 0; i < change.pictures.size(); ++i) {
        const QByteArray& bytes = change.pictures[i].second;
        const std::optional<QString> is =
            bytes.isEmpty() ? std::nullopt : std::optional(History::pictureFacts(bytes));
        // Two empty optionals are equal, so removing a picture that was not there leaves no entry.
        if (before.pictures[i] == is)
            continue;
        History::Entry e;
        e.patient = id;
        e.kind = History::Kind::Picture;
        e.field = change.pictures[i].first->name;
        e.before = before.pictures[i] ? QVariant(*before.pictures[i]) : QVariant();
        e.after = is ? QVariant(*is) : QVariant();
        e.note = change.origin;
        entries << e;
    }
    return History::append(m_db, entries, failure);
}

// A deleted patient's pictures and last values stay in the history.
bool RowWriter::recordRemoval(qint64 id, QSqlError* failure) {
    QList<History::Entry> entries;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT Colonna, Dati FROM %1 WHERE Paziente = ? ORDER BY Colonna")
                .arg(Schema::kPictureTable))) {
        *failure = q.lastError();
        return false;
    }
    q.addBindValue(id);
    if (!q.exec()) {
        *failure = q.lastError();
        return false;
    }
    while (q.next()) {
        History::Entry e;
        e.patient = id;
        e.kind = History::Kind::Picture;
        e.field = q.value(0).toString();
        e.before = History::pictureFacts(q.value(1).toByteArray());
        entries << e;
    }
    QStringList columns;
    // Pictures are already described by the entries above, and the counter columns are left out of
    // the last values.
    for (const ColumnDef& c : Schema::columns())
        if (c.kind != ColumnKind::Picture && c.kind != ColumnKind::Counter)
            columns << Schema::quoted(c.name);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                       .arg(columns.join(QStringLiteral(", ")), Schema::quoted(Schema::kTable)))) {
        *failure = q.lastError();
        return false;
    }
    q.addBindValue(id);
    if (!q.exec()) {
        *failure = q.lastError();
        return false;
    }
    // Without a patient row the picture entries gathered so far are dropped, and the removal goes
    // on.
    if (!q.next())
        return true;
    History::Entry deleted;
    deleted.patient = id;
    deleted.kind = History::Kind::Deleted;
    // record() carries the values of the row q stands on, so the patient's last values fit into
    // one entry, placed after the pictures.
    deleted.before = History::valuesOf(q.record());
    entries << deleted;
    return History::append(m_db, entries, failure);
}
