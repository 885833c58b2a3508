#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <optional>

#include "serveraddress.h"

// What an archive kept on a server needs beyond its dialect
// (postgresdialect.h): libpq's direct reading, the connection and its
// password, the archive's mark, rights and upgrades, the pictures' checksums.
struct Rows;

namespace Dialect::Postgres {

// The rows of a query read straight through the connection's libpq handle
// in one answer, the values as the Qt driver gives them (int, qlonglong,
// QString, QDate; a null of the column's type). Nothing when the query
// cannot be read this way (another statement still in progress, a value or
// a column of another type, any failure): the caller then reads it through
// the driver, which also says any error.
std::optional<bool> readRowsDirectly(const QSqlDatabase& db, const QString& sql,
                                     const QVariantList& params, Rows* out);

// Whether the server refused a connection for its password (none, or
// wrong); `error` as ServerConnect::refusalOf gives it.
bool needsPassword(const QSqlError& error);

// A new connection named `name` to the address, not opened yet.
QSqlDatabase addConnection(const ServerAddress& address, const QString& name);
// The statements that mark a new archive as this program's, of `version`.
QStringList markStatements(int applicationId, int version);
// The archive's mark: its application and version; nothing when the
// database holds no mark (error set when the reading failed otherwise).
std::optional<QPair<int, int>> readMark(const QSqlDatabase& db);
// Whether the database's schema holds no table, view or sequence at all, of
// any owner.
std::optional<bool> isEmpty(const QSqlDatabase& db, QSqlError* error);
// The rights the connection's user lacks to work on the archive (`creating`:
// to create it in the empty database), said in Italian; empty when it has
// them all.
std::optional<QStringList> missingRights(const QSqlDatabase& db, bool creating, QSqlError* error);
// The user the server knows the connection by.
QString userOf(const QSqlDatabase& db);
// Whether the archive's mark is there, in the catalog, and the user lacks
// rights on the archive (`missing`).
bool lacksRights(const QSqlDatabase& db, QStringList* missing);
// After rows were written with their IDs given, new IDs follow the highest.
bool followHighestId(const QSqlDatabase& db, QSqlError* error);

// What a server archive has beyond a file: a new ID always follows the
// highest ever given, also when a row was written with its ID (as SQLite's
// counter does), and each row carries a version that every save raises, so
// that a chair's save never overwrites unseen what another chair saved.
QStringList serverStatements();
// The function that keeps the counter of IDs ahead of every ID written.
QString numberingFunction();
// The key that each new row carries from the save that made it.
QString keyStatement();

// The SHA-256 of every picture the server keeps, by "patient column" (the
// server computes them: the pictures do not travel back).
std::optional<QHash<QString, QByteArray>> pictureChecksums(const QSqlDatabase& db,
                                                           QSqlError* error);

}  // namespace Dialect::Postgres
