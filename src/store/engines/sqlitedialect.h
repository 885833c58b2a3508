/*
 * Declares the SQLite form of the database interface. The class adds no fields of its own and each
 * call is given its connection, so one object can serve several; what configure() and
 * setBusyTimeout() change rests with the connection. Since the archive is a file and not a server,
 * the questions about sharing and lost connections have fixed answers.
 */
#pragma once

#include "dialect.h"

// SQLite's ways, for the archive file of one workstation: the connection's
// own handle reads results and pictures straight, counts pages and copies
// the file while it is in use.
class SqliteDialect : public DatabaseDialect {
public:
    QString counterType() const override;
    QString bytesType() const override;
    QString decimalType() const override;
    QString yesNoType() const override;
    QString declaredName(const QString& name) const override;
    QStringList supportIndexes() const override;
    QString caseInsensitiveRange(const QString& quotedColumn) const override;

    // The settings belong to the connection, so this has to run on each one that is opened.
    void configure(const QSqlDatabase& db) const override;
    void setBusyTimeout(const QSqlDatabase& db, int milliseconds) const override;
    bool readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& params, Rows* out,
                  QSqlError* error) const override;
    // {-1, -1} means that the state is not known.
    QPair<qint64, qint64> changeMark(const QSqlDatabase& db) const override;
    // No value means failure, with the reason in `error`; empty bytes mean that there is no
    // picture.
    std::optional<QByteArray> readPicture(const QSqlDatabase& db, qint64 patient,
                                          const QString& column, QSqlError* error) const override;
    qint64 pagesRead(const QSqlDatabase& db) const override;
    qint64 pagesWritten(const QSqlDatabase& db) const override;
    void dropCache(const QSqlDatabase& db) const override;
    bool isReadOnly(const QSqlDatabase& db) const override;
    bool integrityCheck(const QSqlDatabase& db, bool* damaged, QString* detail,
                        QSqlError* error) const override;
    // `waiting` hears the milliseconds waited so far and stops the copy by returning false; a call
    // with -1 ends the wait, and its answer is not used.
    bool copyTo(const QSqlDatabase& db, const QString& target,
                const std::function<void(int done, int total)>& progress, QSqlError* error,
                const std::function<bool(qint64 elapsedMs)>& waiting) const override;
    Dialect::Failure failureOf(const QSqlError& error) const override;

    bool hasTable(const QSqlDatabase& db, const QString& name) const override;
    bool isShared() const override { return false; }

    // A file is never lost.
    bool lostAfterFailure(const QSqlDatabase&) const override { return false; }
    // True because there is nothing to open again, so the caller can go on.
    bool reconnectIfLost(const QSqlDatabase&) const override { return true; }
    int openings(const QSqlDatabase&) const override { return 0; }
};
