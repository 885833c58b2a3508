#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <optional>

// The address of an archive on a PostgreSQL server, as the command line and
// the settings give it: postgresql://user@host:port/database, with the
// options "sslmode" (prefer unless told, or require) and "host" (the folder
// of a Unix socket). A password is never part of it: the server's own
// password file (~/.pgpass) gives it.
struct ServerAddress {
    QString user;
    QString host;  // a name, an address, or the folder of a Unix socket
    int port = 5432;
    QString database;
    QString sslmode = QStringLiteral("prefer");

    // Nothing when the text is no such address (a file's path); `refusal`
    // says why an address that is one cannot be used.
    static std::optional<ServerAddress> parse(const QString& text, QString* refusal);
    // The address as a user reads it.
    QString text() const;
};

// PostgreSQL's parts of the store (see dialect.h), for an archive kept on a
// server that the workstations of a practice share.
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

// A password the user typed for the user of an address on its server,
// kept in this process's memory only, never written anywhere: the
// connections and the server's tools made afterwards use it. When none was
// typed, the server's password file (~/.pgpass) gives it.
void rememberPassword(const ServerAddress& address, const QString& password);
void forgetPassword(const ServerAddress& address);
QString passwordFor(const ServerAddress& address);
// Whether the server refused a connection for its password (none, or wrong).
bool needsPassword(const QSqlError& error);

// A new connection named `name` to the address, not opened yet.
QSqlDatabase addConnection(const ServerAddress& address, const QString& name);
// Why a connection to the server failed, in Italian, with the server's own
// words after it.
QString refusalOf(const QSqlError& error);
// The statements that mark a new archive as this program's, of `version`.
QStringList markStatements(int applicationId, int version);
// The archive's mark: its application and version; nothing when the
// database holds no mark (error set when the reading failed otherwise).
std::optional<QPair<int, int>> readMark(const QSqlDatabase& db);
// Whether the database holds no table at all.
std::optional<bool> isEmpty(const QSqlDatabase& db, QSqlError* error);
// After rows were written with their IDs given, new IDs follow the highest.
bool followHighestId(const QSqlDatabase& db, QSqlError* error);

QString counterType();
QString bytesType();
QString decimalType();
QString yesNoType();
QString declaredName(const QString& name);
QStringList supportIndexes();
// What a server archive has beyond a file: a new ID always follows the
// highest ever given, also when a row was written with its ID (as SQLite's
// counter does), and each row carries a version that every save raises, so
// that a chair's save never overwrites unseen what another chair saved.
QStringList serverStatements();

// The channel on which the chairs tell one another the patient each one
// saved (LISTEN/NOTIFY); the message is the patient's ID and the saving
// connection's server process, so that a chair knows its own saves.
inline const QString kChangesChannel = QStringLiteral("dentarc_pazienti");
// Tells the other chairs, when the transaction ends, that a patient was saved.
bool notifyChange(const QSqlDatabase& db, qint64 id, QSqlError* error);
// Makes the connection hear the other chairs' saves.
bool listenForChanges(const QSqlDatabase& db);
// Takes the messages that reached the connection; called twice a second.
// False when the server no longer answers (the connection is then lost).
bool hearChanges(const QSqlDatabase& db);
// The patient of a message of another connection; nothing for one's own.
std::optional<qint64> changedByOther(const QSqlDatabase& db, const QVariant& message);
QString caseInsensitiveRange(const QString& quotedColumn);

// Sets up a new connection: a statement waits for another chair's lock for
// a while, never for ever.
void configure(const QSqlDatabase& db);
void setBusyTimeout(const QSqlDatabase& db, int milliseconds);

// The SHA-256 of every picture the server keeps, by "patient column" (the
// server computes them: the pictures do not travel back).
std::optional<QHash<QString, QByteArray>> pictureChecksums(const QSqlDatabase& db,
                                                           QSqlError* error);

// Reads every row of every table, as a check that the server can give them.
bool integrityCheck(const QSqlDatabase& db, QString* problem);

// A connection whose server stopped answering (restarted, or the network
// dropped) is lost: it is opened again before it is used next.
bool isLost(const QSqlDatabase& db);
// Whether the connection still reaches its server; one found lost is marked
// so.
bool answers(const QSqlDatabase& db);
// Opens a lost connection again, set up as before and hearing the other
// chairs; true when it is open (also when it was never lost).
bool reconnectIfLost(const QSqlDatabase& db);
// Counts the openings of the connection: statements prepared on an earlier
// one are gone from the server.
int openings(const QSqlDatabase& db);

// The kind of failure behind an error (by its SQLSTATE).
int failureOf(const QSqlError& error);

}  // namespace Dialect::Postgres
