#pragma once

#include <optional>

#include "rowwriter.h"

// The rows of an archive on a server that several chairs share. Each row
// carries a version that every save raises: a row is written only at the
// version it was read at, so that a chair never overwrites unseen what
// another chair saved. Each save tells the other chairs, at its commit,
// which patient it wrote. The server's triggers write the history; the
// writer only tells them what the program knows of a change.
//
// A save or a deletion whose COMMIT got no answer (the connection cut on
// the way) is asked about on a new connection by its transaction's ID, so
// that the program believes it done only when the server says so.
class PostgresRowWriter : public RowWriter {
public:
    PostgresRowWriter(const QSqlDatabase& db, StoreSession* session) : RowWriter(db, session) {}

    bool versioned() const override { return true; }

    // How long a transaction whose connection was cut may still be running
    // on the server before its outcome is called unknown.
    static constexpr int kOutcomeWaitMs = 5000;

protected:
    bool beginChange(const RowChange& change, QSqlError* failure) override;
    RowWritten writeRow(const RowChange& change) override;
    bool finishChange(const RowChange& change, qint64 id, QSqlError* failure) override;
    bool beginRemoval(qint64 id, QSqlError* failure) override;
    bool finishRemoval(qint64 id, QSqlError* failure) override;
    CommitOutcome outcomeOfFailedCommit(bool* reconnected) override;
    void confirmed(const RowWritten& written) override;

private:
    RowWritten insert(const RowChange& change);
    RowWritten update(const RowChange& change);
    // Whether the rows carry the key of the save that made them.
    bool hasKeys(QSqlError* failure);
    // Whether the archive has a history to write the notes into.
    bool hasHistory(QSqlError* failure);
    // Tells the other chairs at the commit: a row saved, added ("N") or
    // deleted ("D").
    bool notifyChange(qint64 id, QSqlError* failure, const QString& kind = QString());
    // The version the row has now; nothing when it is gone, and a failure
    // in `failure`.
    std::optional<qint64> currentVersion(qint64 id, bool* gone, QSqlError* failure);
    QVariantList storedValues(qint64 id, const QStringList& columns);
    // The ID of the transaction under way, for asking about it later.
    bool noteTransaction(QSqlError* failure);

    std::optional<bool> m_hasKeys;
    std::optional<bool> m_hasHistory;
    QString m_transaction;
};
