#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

// PostgreSQL's parts of the store (see dialect.h), for an archive kept on a
// server that the workstations of a practice share.
namespace Dialect::Postgres {

QString counterType();
QString bytesType();
QString decimalType();
QString declaredName(const QString& name);
QStringList supportIndexes();
QString caseInsensitiveRange(const QString& quotedColumn);

// Sets up a new connection: a statement waits for another chair's lock for
// a while, never for ever.
void configure(const QSqlDatabase& db);
void setBusyTimeout(const QSqlDatabase& db, int milliseconds);

// Reads every row of every table, as a check that the server can give them.
bool integrityCheck(const QSqlDatabase& db, QString* problem);

// The kind of failure behind an error (by its SQLSTATE).
int failureOf(const QSqlError& error);

}  // namespace Dialect::Postgres
