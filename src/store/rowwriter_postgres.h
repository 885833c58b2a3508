#pragma once

#include <optional>

#include "rowwriter.h"

// The rows of an archive on a server that several chairs share. Each row
// carries a version that every save raises: a row is written only at the
// version it was read at, so that a chair never overwrites unseen what
// another chair saved. Each save tells the other chairs, at its commit,
// which patient it wrote.
class PostgresRowWriter : public RowWriter {
public:
    PostgresRowWriter(const QSqlDatabase& db, StoreSession* session) : RowWriter(db, session) {}

    bool versioned() const override { return true; }
    bool serverKeepsHistory() const override { return true; }

protected:
    RowWritten writeRow(const RowChange& change) override;
    bool rowRemoved(qint64 id, QSqlError* failure) override;
    bool describeChange(const RowChange& change, QSqlError* failure) override;
    bool hasHistory(QSqlError* failure) override;

private:
    RowWritten update(const RowChange& change);
    // Whether the rows carry the key of the save that made them.
    bool hasKeys(QSqlError* failure);
    // Tells the other chairs at the commit: a row saved, added ("N") or
    // deleted ("D").
    bool notifyChange(qint64 id, QSqlError* failure, const QString& kind = QString());
    // The version the row has now; nothing when it is gone, and a failure
    // in `failure`.
    std::optional<qint64> currentVersion(qint64 id, bool* gone, QSqlError* failure);
    QVariantList storedValues(qint64 id, const QStringList& columns);

    std::optional<bool> m_hasKeys;
    std::optional<bool> m_hasHistory;
};
