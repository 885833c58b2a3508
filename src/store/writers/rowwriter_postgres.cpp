#include "rowwriter_postgres.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QThread>

#include "dialect.h"
#include "schema.h"
#include "serverlink.h"
#include "sqlfailure.h"
#include "storesession.h"

RowWritten PostgresRowWriter::writeRow(const RowChange& change) {
    return change.isNew ? insert(change) : update(change);
}

RowWritten PostgresRowWriter::insert(const RowChange& change) {
    RowWritten written;
    if (change.key.isNull() || !hasKeys(&written.failure)) {
        if (written.failure.isValid())
            return written;
        if (insertRow(change, &written) &&
            notifyChange(written.id, &written.failure, QStringLiteral("N")))
            written.kind = RowWritten::Kind::Written;
        return written;
    }
    // Saved already, by an attempt whose answer was lost (the connection
    // cut after the server committed): that row is this one. Its version now
    // may be another chair's save since: it is not taken for this one's.
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT ID FROM %1 WHERE chiave = ?")
                       .arg(Schema::quoted(Schema::kTable)))) {
        written.failure = q.lastError();
        return written;
    }
    const QString key = change.key.toString(QUuid::WithoutBraces);
    q.addBindValue(key);
    if (!q.exec()) {
        written.failure = q.lastError();
        return written;
    }
    if (q.next()) {
        written.id = q.value(0).toLongLong();
        written.kind = RowWritten::Kind::Written;
        return written;
    }
    RowChange keyed = change;
    keyed.columns << QStringLiteral("chiave");
    keyed.captions << QStringLiteral("chiave");
    keyed.values << key;
    if (insertRow(keyed, &written) &&
        notifyChange(written.id, &written.failure, QStringLiteral("N")))
        written.kind = RowWritten::Kind::Written;
    return written;
}

// An archive made by an earlier version has no keys until its owner opened it.
bool PostgresRowWriter::hasKeys(QSqlError* failure) {
    if (m_hasKeys)
        return *m_hasKeys;
    QSqlQuery q(m_db);
    if (!q.exec(
            QStringLiteral("SELECT count(*) FROM pg_attribute WHERE attrelid = "
                           "'pazienti'::regclass AND attname = 'chiave' AND NOT attisdropped")) ||
        !q.next())
        return failedWith(q, failure);
    m_hasKeys = q.value(0).toInt() > 0;
    return *m_hasKeys;
}

// The row is written only as it was read: the version it had then is raised
// by this save. Saves of this program's own windows in between are no other
// chair's: the row is then written over the version they left.
RowWritten PostgresRowWriter::update(const RowChange& change) {
    RowWritten written;
    written.id = change.id;
    const QString table = Schema::quoted(Schema::kTable);
    QStringList sets;
    for (const QString& c : change.columns)
        sets << c + QStringLiteral(" = ?");
    sets << QStringLiteral("versione = versione + 1");
    QSqlQuery q(m_db);
    bool ok = q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE ID = ? AND versione = ?")
                            .arg(table, sets.join(", ")));
    if (ok) {
        for (int i = 0; i < change.values.size(); ++i)
            q.bindValue(i, change.values[i]);
        q.bindValue(change.values.size(), change.id);
        q.bindValue(change.values.size() + 1, change.version);
        ok = q.exec();
    }
    if (!ok) {
        written.failure = q.lastError();
        return written;
    }
    if (q.numRowsAffected() == 1) {
        written.version = change.version + 1;
        // The other chairs showing this patient hear of it at the commit.
        if (notifyChange(change.id, &written.failure))
            written.kind = RowWritten::Kind::Written;
        return written;
    }
    bool gone = false;
    const std::optional<qint64> now = currentVersion(change.id, &gone, &written.failure);
    if (gone)
        written.kind = RowWritten::Kind::Gone;
    if (!now)
        return written;
    bool ours = *now > change.version;
    for (qint64 v = change.version + 1; ours && v <= *now; ++v)
        ours = m_session->wroteVersion(change.id, v);
    if (ours) {
        RowChange again = change;
        again.version = *now;
        return update(again);
    }
    written.kind = RowWritten::Kind::ChangedElsewhere;
    written.version = *now;
    written.theirs = storedValues(change.id, change.columns);
    return written;
}

std::optional<qint64> PostgresRowWriter::currentVersion(qint64 id, bool* gone, QSqlError* failure) {
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT versione FROM %1 WHERE ID = ?")
                       .arg(Schema::quoted(Schema::kTable)))) {
        *failure = q.lastError();
        return std::nullopt;
    }
    q.addBindValue(id);
    if (!q.exec()) {
        *failure = q.lastError();
        return std::nullopt;
    }
    if (!q.next()) {
        *gone = true;
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

// What the other chair left in the columns this save wanted to write.
QVariantList PostgresRowWriter::storedValues(qint64 id, const QStringList& columns) {
    QVariantList values;
    QSqlQuery q(m_db);
    if (columns.isEmpty() ||
        !q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                       .arg(columns.join(", "), Schema::quoted(Schema::kTable))))
        return values;
    q.addBindValue(id);
    if (q.exec() && q.next())
        for (int i = 0; i < columns.size(); ++i)
            values << q.value(i);
    return values;
}

bool PostgresRowWriter::beginRemoval(qint64 /*id*/, QSqlError* failure) {
    return noteTransaction(failure);
}

bool PostgresRowWriter::finishRemoval(qint64 id, QSqlError* failure) {
    return notifyChange(id, failure, QStringLiteral("D"));
}

bool PostgresRowWriter::noteTransaction(QSqlError* failure) {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT txid_current()")) || !q.next())
        return failedWith(q, failure);
    m_transaction = q.value(0).toString();
    return true;
}

// Only a version the server confirmed is this program's own: a later save
// that finds it takes it for a save of its own windows, not another chair's.
void PostgresRowWriter::confirmed(const RowWritten& written) {
    if (written.version > 0)
        m_session->noteVersionWritten(written.id, written.version);
}

// The COMMIT failed. A server that still answers refused it: nothing is
// stored. A connection that was lost may have lost the answer alone: the
// transaction is asked about on a new connection. The server ends a
// transaction whose client vanished as soon as it notices; until then it
// is "in progress", and is asked again for a few seconds.
RowWriter::CommitOutcome PostgresRowWriter::outcomeOfFailedCommit(bool* reconnected) {
    *reconnected = false;
    if (!Dialect::lostAfterFailure(m_db))
        return CommitOutcome::NotCommitted;
    if (m_transaction.isEmpty() || !Dialect::reconnectIfLost(m_db))
        return CommitOutcome::Unknown;
    *reconnected = true;
    QElapsedTimer waited;
    waited.start();
    QSqlQuery q(m_db);
    for (;;) {
        if (!q.prepare(QStringLiteral("SELECT txid_status(?::bigint)")))
            return CommitOutcome::Unknown;
        q.addBindValue(m_transaction);
        if (!q.exec() || !q.next())
            return CommitOutcome::Unknown;
        const QString status = q.value(0).toString();
        if (status == QLatin1String("committed"))
            return CommitOutcome::Committed;
        if (status == QLatin1String("aborted"))
            return CommitOutcome::NotCommitted;
        if (status != QLatin1String("in progress") || waited.elapsed() > kOutcomeWaitMs)
            return CommitOutcome::Unknown;
        QThread::msleep(50);
    }
}

bool PostgresRowWriter::notifyChange(qint64 id, QSqlError* failure, const QString& kind) {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT pg_notify(?, ? || ' ' || pg_backend_pid() || ?)"));
    q.addBindValue(ServerLink::kChangesChannel);
    q.addBindValue(QString::number(id));
    // Never a null: it would make the whole message one.
    q.addBindValue(kind.isEmpty() ? QStringLiteral("") : QLatin1Char(' ') + kind);
    if (q.exec())
        return true;
    *failure = q.lastError();
    return false;
}

// Set for this transaction only: the triggers read them as they write the
// entries. The transaction's ID comes with the same answer.
bool PostgresRowWriter::beginChange(const RowChange& change, QSqlError* failure) {
    QJsonObject captions;
    for (int i = 0; i < change.columns.size(); ++i) {
        const ColumnDef* def = Schema::find(Schema::unquoted(change.columns[i]));
        if (def && change.captions.value(i) != def->name)
            captions.insert(def->name, change.captions.value(i));
    }
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT set_config('dentarc.origine', ?, true), "
                                  "set_config('dentarc.didascalie', ?, true), "
                                  "txid_current()")))
        return failedWith(q, failure);
    q.addBindValue(change.origin.isNull() ? QStringLiteral("") : change.origin);
    q.addBindValue(QString::fromUtf8(QJsonDocument(captions).toJson(QJsonDocument::Compact)));
    if (!q.exec() || !q.next())
        return failedWith(q, failure);
    m_transaction = q.value(2).toString();
    return true;
}

// The triggers wrote the change's own entries; the conflicts answered
// before it are the program's to add.
bool PostgresRowWriter::finishChange(const RowChange& change, qint64 id, QSqlError* failure) {
    if (change.notes.isEmpty())
        return true;
    if (!hasHistory(failure))
        return !failure->isValid();
    QList<History::Entry> entries;
    for (History::Entry e : change.notes) {
        e.patient = id;
        entries << e;
    }
    return History::appendForServer(m_db, entries, failure);
}

// An archive made by an earlier version has none until its owner opened it.
bool PostgresRowWriter::hasHistory(QSqlError* failure) {
    if (m_hasHistory)
        return *m_hasHistory;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('storia') IS NOT NULL")) || !q.next())
        return failedWith(q, failure);
    m_hasHistory = q.value(0).toBool();
    return *m_hasHistory;
}
