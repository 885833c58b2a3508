/*
 * Runs each save or deletion as one transaction whose steps the database's own writer fills in
 * through the virtual calls. The control goes from transaction to beginChange, writeRow, the
 * pictures, finishChange and the commit; a step that fails stops the line and rolls back. The ID
 * that writeRow returns feeds the picture and history steps, since a new row has none before.
 * After a commit that failed, outcomeOfFailedCommit decides how the save or deletion is reported.
 */
#include "rowwriter.h"

#include <QSqlQuery>

#include "archivetexts.h"
#include "dialect.h"
#include "history.h"
#include "rowwriter_postgres.h"
#include "rowwriter_sqlite.h"
#include "schema.h"
#include "sqlfailure.h"

// PostgreSQL gets the server's writer; an engine of another kind falls through to the file's.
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
    // The error is taken before the rollback and named after it: PostgreSQL refuses further
    // queries in a transaction that has failed, so a look for the history's table has to wait.
    if (!beginChange(change, &written.failure)) {
        m_db.rollback();
        nameMissingHistory(&written.failure);
        return written;
    }
    // This replaces the whole result, so nothing set in it earlier survives, except that a writer
    // starts again from Failed.
    written = writeRow(change);
    // The history step runs only when the pictures are in. Gone and ChangedElsewhere skip both and
    // keep their kind through the rollback below.
    if (written.kind == RowWritten::Kind::Written &&
        (!writePictures(written.id, change, &written.failure) ||
         !finishChange(change, written.id, &written.failure)))
        written.kind = RowWritten::Kind::Failed;
    if (written.kind != RowWritten::Kind::Written) {
        m_db.rollback();
        nameMissingHistory(&written.failure);
        return written;
    }
    switch (commit(&written.failure, &written.reconnected)) {
        case CommitOutcome::Committed:
            // A commit can report an error and still turn out stored, when only the answer was
            // lost; the error must not go out with a save that succeeded.
            written.failure = QSqlError();
            written.outside = outsideChanges();
            confirmed(written);
            break;
        case CommitOutcome::Unknown:
            written.lost = true;
            written.kind = RowWritten::Kind::Failed;
            break;
        case CommitOutcome::NotCommitted:
            // Lost only if a new connection had to be opened to learn the outcome; a commit the
            // database simply refused leaves it false.
            written.lost = written.reconnected;
            written.kind = RowWritten::Kind::Failed;
            break;
    }
    return written;
}

RowRemoved RowWriter::remove(qint64 id) {
    RowRemoved removed;
    if (!m_db.transaction()) {
        removed.failure = m_db.lastError();
        return removed;
    }
    // The order matters: beginRemoval can still read what deleteRow takes away, and finishRemoval
    // runs once it is gone.
    if (!beginRemoval(id, &removed.failure) || !deleteRow(id, &removed.failure) ||
        !finishRemoval(id, &removed.failure)) {
        m_db.rollback();
        nameMissingHistory(&removed.failure);
        return removed;
    }
    const CommitOutcome outcome = commit(&removed.failure, &removed.reconnected);
    removed.done = outcome == CommitOutcome::Committed;
    removed.lost = outcome == CommitOutcome::Unknown || removed.reconnected;
    if (removed.done)
        removed.failure = QSqlError();
    return removed;
}

// Every write also writes the history: with its table removed by other
// hands, each one fails on it, and is said so rather than by the engine's
// words. A connection that was lost is not mistaken for a missing table.
void RowWriter::nameMissingHistory(QSqlError* failure) const {
    // Gone and ChangedElsewhere come here without an error and leave at once. The look for the
    // history's table comes last, after the connection has proved alive.
    if (!failure->isValid() ||
        Dialect::failureOf(*failure, Dialect::engineOf(m_db)) != Dialect::Failure::Other ||
        Dialect::lostAfterFailure(m_db) || History::present(m_db))
        return;
    *failure = ArchiveTexts::historyMissing();
}

RowWriter::CommitOutcome RowWriter::commit(QSqlError* failure, bool* reconnected) {
    *reconnected = false;
    if (m_db.commit())
        return CommitOutcome::Committed;
    *failure = m_db.lastError();
    // The commit's error is saved first, because asking about the outcome may run queries or open
    // the connection again.
    const CommitOutcome outcome = outcomeOfFailedCommit(reconnected);
    // A connection opened again holds no transaction to roll back.
    if (outcome == CommitOutcome::NotCommitted && !*reconnected)
        m_db.rollback();
    return outcome;
}

bool RowWriter::insertRow(const RowChange& change, RowWritten* written) {
    const QString table = Schema::quoted(Schema::kTable);
    QString sql;
    // A list of no columns would give invalid SQL, so an empty patient takes the defaults. Two
    // columns give two marks: (a, b) VALUES (?, ?).
    if (change.columns.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
    } else {
        QStringList marks;
        for (int i = 0; i < change.columns.size(); ++i)
            marks << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, change.columns.join(", "), marks.join(", "));
    }
    // The ID comes with the answer (on a server the last number its session
    // drew is the history's).
    sql += QStringLiteral(" RETURNING ID");
    QSqlQuery q(m_db);
    bool ok = q.prepare(sql);
    // Values are bound by position, so they must stand in the same order and number as the
    // columns.
    for (int i = 0; ok && i < change.values.size(); ++i)
        q.bindValue(i, change.values[i]);
    if (!ok || !q.exec() || !q.next()) {
        written->failure = q.lastError();
        return false;
    }
    written->id = q.value(0).toLongLong();
    // Ends the statement once its ID is read; on SQLite one still open can hold up the commit.
    q.finish();
    return true;
}

// A picture is stored or replaced, an empty one removed. A picture the row
// still holds from an earlier version is let go, so that it cannot come back.
bool RowWriter::writePictures(qint64 id, const RowChange& change, QSqlError* failure) {
    QSqlQuery q(m_db);
    for (const auto& [def, bytes] : change.pictures) {
        bool ok;
        if (bytes.isEmpty()) {
            ok = q.prepare(QStringLiteral("DELETE FROM %1 WHERE Paziente = ? AND Colonna = ?")
                               .arg(Schema::kPictureTable));
            q.addBindValue(id);
            q.addBindValue(def->name);
        } else {
            // The upsert needs a unique key on patient and column: the first save inserts, a later
            // one replaces the bytes in the same record.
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
            // Runs after a removal too: the file's writer looks in this column when the table has
            // no picture, and would find the old one again. The last condition leaves a row with
            // nothing there untouched.
            ok = q.prepare(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE ID = ? AND %2 IS NOT NULL")
                               .arg(Schema::quoted(Schema::kTable), column));
            q.addBindValue(id);
            ok = ok && q.exec();
        }
        if (!ok)
            return failedWith(q, failure);
    }
    return true;
}

// The patient's pictures go with the patient.
bool RowWriter::deleteRow(qint64 id, QSqlError* failure) {
    QSqlQuery q(m_db);
    bool ok =
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE Paziente = ?").arg(Schema::kPictureTable));
    q.addBindValue(id);
    // A new prepare drops the bound values, so the ID is bound again. A patient already deleted
    // matches no row and still counts as success.
    ok = ok && q.exec() &&
         q.prepare(
             QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(Schema::quoted(Schema::kTable)));
    q.addBindValue(id);
    ok = ok && q.exec();
    if (!ok)
        *failure = q.lastError();
    return ok;
}
