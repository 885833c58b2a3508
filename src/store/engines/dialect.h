#pragma once

#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

#include "rows.h"

class DatabaseDialect;

// Everything of the store that belongs to one database rather than to
// standard SQL: the counter column and the types of pictures and decimals,
// the case-insensitive index of the surnames, the set-up of a connection, the
// direct reading of a result, the page counters and the meaning of the error
// codes. Each database has its own class behind the one face of
// DatabaseDialect (SqliteDialect, PostgresDialect); the functions of Dialect
// give each call to the dialect of the connection it is given.
namespace Dialect {

enum class Engine { SQLite, PostgreSQL };
// The database behind a connection.
Engine engineOf(const QSqlDatabase& db);

// The column type of an ID assigned by the database, never given twice.
QString counterType(Engine engine = Engine::SQLite);
// The column types of a picture's bytes and of a decimal number.
QString bytesType(Engine engine = Engine::SQLite);
QString decimalType(Engine engine = Engine::SQLite);
// A yes/no value: 0 or 1, never empty.
QString yesNoType(Engine engine = Engine::SQLite);
// A column's name as the table declares it: SQLite keeps the names as
// written; PostgreSQL's are lower case, so that a name in a statement finds
// its column whether it is quoted or not.
QString declaredName(const QString& name, Engine engine = Engine::SQLite);

// The indexes that serve the program's searches beyond the primary key.
QStringList supportIndexes(Engine engine = Engine::SQLite);

// A condition true when the column, compared without regard to the case of
// unaccented letters, lies in [low, high); takes two parameters.
QString caseInsensitiveRange(const QString& quotedColumn, Engine engine = Engine::SQLite);

// Sets up a new connection: a double-quoted name that is no column is an
// error, never a string; foreign keys are enforced.
void configure(const QSqlDatabase& db);

// Runs a query with its parameters and reads every row: integers as qint64,
// decimals as double, texts as QString, pictures as QByteArray, NULL as a
// null QVariant.
bool readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& params, Rows* out,
              QSqlError* error);

// A mark that changes whenever rows were changed, through this connection or
// another one; equal marks mean the data read in between are still current.
QPair<qint64, qint64> changeMark(const QSqlDatabase& db);

// The bytes of a patient's picture: from the pictures' table, or where an
// earlier version kept it, in the patient's own column. Empty when there is
// none; nothing when the storage fails (error set).
std::optional<QByteArray> readPicture(const QSqlDatabase& db, qint64 patient, const QString& column,
                                      QSqlError* error);

// Pages that the connection read from the file since it was opened, and the
// dropping of its page cache.
qint64 pagesRead(const QSqlDatabase& db);
// Pages that the connection wrote to the file since it was opened.
qint64 pagesWritten(const QSqlDatabase& db);
void dropCache(const QSqlDatabase& db);

// How long a statement waits for another program's lock before it fails;
// once the archive is open, kBusyTimeoutMs.
constexpr int kBusyTimeoutMs = 5000;
void setBusyTimeout(const QSqlDatabase& db, int milliseconds);

// True when the connection cannot write its file (a read-only file or
// disk).
bool isReadOnly(const QSqlDatabase& db);

// The storage's own check of every page and index. False when the archive
// is damaged (`damaged` set, the storage's own words in `detail`) or the
// check could not run (`error` set: locked, unreadable...).
bool integrityCheck(const QSqlDatabase& db, bool* damaged, QString* detail, QSqlError* error);

// A consistent copy of the connection's database into a new file, made a
// number of pages at a time while the program keeps its connection;
// `progress` is told the pages copied and the pages in all after each step.
// The file is left incomplete on failure (the caller removes it). Another
// program holding the archive is waited for kCopyBusyLimitMs at most.
constexpr int kCopyBusyLimitMs = 5000;
// `waiting`, when given, is told how long the wait for another program has
// lasted (and -1 when it is over) and may end it early (false); the wait
// then lasts as long as the user lets it, kCopyWaitLimitMs at most.
constexpr int kCopyWaitLimitMs = 60000;
bool copyTo(const QSqlDatabase& db, const QString& target,
            const std::function<void(int done, int total)>& progress, QSqlError* error,
            const std::function<bool(qint64 elapsedMs)>& waiting = {});

// A connection to a server can be lost (the server restarted, the network
// dropped); a file's never is. After a failure, whether it was lost: the
// server is asked, and a connection that finds none is marked lost.
bool lostAfterFailure(const QSqlDatabase& db);
// Opens a lost connection again; true when it can be used (also when it
// was never lost).
bool reconnectIfLost(const QSqlDatabase& db);
// Changes each time a lost connection is opened again: statements prepared
// on it before are gone.
int openings(const QSqlDatabase& db);

// The kind of failure behind an error of the storage.
enum class Failure { Busy, Full, ReadOnly, CannotOpen, Io, Corrupt, Constraint, Denied, Other };
Failure failureOf(const QSqlError& error, Engine engine = Engine::SQLite);

// The dialect of a database, and of the database behind a connection.
const DatabaseDialect& of(Engine engine);
const DatabaseDialect& of(const QSqlDatabase& db);

}  // namespace Dialect

// What a database does its own way; see the functions of Dialect above for
// what each means.
class DatabaseDialect {
public:
    virtual ~DatabaseDialect() = default;

    virtual QString counterType() const = 0;
    virtual QString bytesType() const = 0;
    virtual QString decimalType() const = 0;
    virtual QString yesNoType() const = 0;
    virtual QString declaredName(const QString& name) const = 0;
    virtual QStringList supportIndexes() const = 0;
    virtual QString caseInsensitiveRange(const QString& quotedColumn) const = 0;

    virtual void configure(const QSqlDatabase& db) const = 0;
    virtual void setBusyTimeout(const QSqlDatabase& db, int milliseconds) const = 0;
    virtual bool readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& params,
                          Rows* out, QSqlError* error) const = 0;
    virtual QPair<qint64, qint64> changeMark(const QSqlDatabase& db) const = 0;
    virtual std::optional<QByteArray> readPicture(const QSqlDatabase& db, qint64 patient,
                                                  const QString& column,
                                                  QSqlError* error) const = 0;
    virtual qint64 pagesRead(const QSqlDatabase& db) const = 0;
    virtual qint64 pagesWritten(const QSqlDatabase& db) const = 0;
    virtual void dropCache(const QSqlDatabase& db) const = 0;
    virtual bool isReadOnly(const QSqlDatabase& db) const = 0;
    virtual bool integrityCheck(const QSqlDatabase& db, bool* damaged, QString* detail,
                                QSqlError* error) const = 0;
    virtual bool copyTo(const QSqlDatabase& db, const QString& target,
                        const std::function<void(int done, int total)>& progress, QSqlError* error,
                        const std::function<bool(qint64 elapsedMs)>& waiting) const = 0;
    virtual Dialect::Failure failureOf(const QSqlError& error) const = 0;

    // Whether the database holds a table of that name (as the schema writes
    // it).
    virtual bool hasTable(const QSqlDatabase& db, const QString& name) const = 0;
    // Whether several workstations share the archive (a server's), so that
    // its rows carry versions and its records say whose they are.
    virtual bool isShared() const = 0;

    virtual bool lostAfterFailure(const QSqlDatabase& db) const = 0;
    virtual bool reconnectIfLost(const QSqlDatabase& db) const = 0;
    virtual int openings(const QSqlDatabase& db) const = 0;

protected:
    // Through the Qt driver, for any database: every row of a query, and a
    // patient's picture (`declared`: its column as the table declares it).
    static bool readRowsPortably(const QSqlDatabase& db, const QString& sql,
                                 const QVariantList& params, Rows* out, QSqlError* error);
    static std::optional<QByteArray> readPicturePortably(const QSqlDatabase& db, qint64 patient,
                                                         const QString& declared,
                                                         const QString& column, QSqlError* error);
};
