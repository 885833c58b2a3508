#pragma once

#include "dialect.h"

// PostgreSQL's ways, for an archive on a server that the workstations of a
// practice share: results read straight through libpq where they can be,
// errors told apart by their SQLSTATE, a connection that can be lost and
// opened again. The server's own set-up, rights and upgrades are in
// dialect_postgres.h.
class PostgresDialect : public DatabaseDialect {
public:
    QString counterType() const override;
    QString bytesType() const override;
    QString decimalType() const override;
    QString yesNoType() const override;
    QString declaredName(const QString& name) const override;
    QStringList supportIndexes() const override;
    QString caseInsensitiveRange(const QString& quotedColumn) const override;

    void configure(const QSqlDatabase& db) const override;
    void setBusyTimeout(const QSqlDatabase& db, int milliseconds) const override;
    bool readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& params, Rows* out,
                  QSqlError* error) const override;
    // The server gives no mark: every reading is read anew.
    QPair<qint64, qint64> changeMark(const QSqlDatabase&) const override { return {-1, -1}; }
    std::optional<QByteArray> readPicture(const QSqlDatabase& db, qint64 patient,
                                          const QString& column, QSqlError* error) const override;
    // The server's pages are its own.
    qint64 pagesRead(const QSqlDatabase&) const override { return -1; }
    qint64 pagesWritten(const QSqlDatabase&) const override { return -1; }
    void dropCache(const QSqlDatabase&) const override {}
    bool isReadOnly(const QSqlDatabase&) const override { return false; }
    // Reads every row of every table, as a check that the server can give
    // them.
    bool integrityCheck(const QSqlDatabase& db, bool* damaged, QString* detail,
                        QSqlError* error) const override;
    // A server's archive is copied by pg_dump (ServerBackup), never page by
    // page.
    bool copyTo(const QSqlDatabase& db, const QString& target,
                const std::function<void(int done, int total)>& progress, QSqlError* error,
                const std::function<bool(qint64 elapsedMs)>& waiting) const override;
    Dialect::Failure failureOf(const QSqlError& error) const override;

    bool hasTable(const QSqlDatabase& db, const QString& name) const override;
    bool isShared() const override { return true; }

    bool lostAfterFailure(const QSqlDatabase& db) const override;
    bool reconnectIfLost(const QSqlDatabase& db) const override;
    int openings(const QSqlDatabase& db) const override;
};
