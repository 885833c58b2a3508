// The dispatcher: each call goes to the dialect of the connection's
// database; and what every database does alike, through the Qt driver.

#include "dialect.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

#include "postgresdialect.h"
#include "sqlfailure.h"
#include "sqlitedialect.h"

namespace Dialect {

Engine engineOf(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL") ? Engine::PostgreSQL : Engine::SQLite;
}

const DatabaseDialect& of(Engine engine) {
    static const SqliteDialect sqlite;
    static const PostgresDialect postgres;
    if (engine == Engine::PostgreSQL)
        return postgres;
    return sqlite;
}

const DatabaseDialect& of(const QSqlDatabase& db) {
    return of(engineOf(db));
}

QString counterType(Engine engine) {
    return of(engine).counterType();
}

QString bytesType(Engine engine) {
    return of(engine).bytesType();
}

QString decimalType(Engine engine) {
    return of(engine).decimalType();
}

QString yesNoType(Engine engine) {
    return of(engine).yesNoType();
}

QString declaredName(const QString& name, Engine engine) {
    return of(engine).declaredName(name);
}

QStringList supportIndexes(Engine engine) {
    return of(engine).supportIndexes();
}

QString caseInsensitiveRange(const QString& quotedColumn, Engine engine) {
    return of(engine).caseInsensitiveRange(quotedColumn);
}

void configure(const QSqlDatabase& db) {
    of(db).configure(db);
}

bool readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& params, Rows* out,
              QSqlError* error) {
    return of(db).readRows(db, sql, params, out, error);
}

QPair<qint64, qint64> changeMark(const QSqlDatabase& db) {
    return of(db).changeMark(db);
}

std::optional<QByteArray> readPicture(const QSqlDatabase& db, qint64 patient, const QString& column,
                                      QSqlError* error) {
    return of(db).readPicture(db, patient, column, error);
}

qint64 pagesRead(const QSqlDatabase& db) {
    return of(db).pagesRead(db);
}

qint64 pagesWritten(const QSqlDatabase& db) {
    return of(db).pagesWritten(db);
}

void dropCache(const QSqlDatabase& db) {
    of(db).dropCache(db);
}

void setBusyTimeout(const QSqlDatabase& db, int milliseconds) {
    of(db).setBusyTimeout(db, milliseconds);
}

bool isReadOnly(const QSqlDatabase& db) {
    return of(db).isReadOnly(db);
}

bool integrityCheck(const QSqlDatabase& db, bool* damaged, QString* detail, QSqlError* error) {
    return of(db).integrityCheck(db, damaged, detail, error);
}

bool copyTo(const QSqlDatabase& db, const QString& target,
            const std::function<void(int done, int total)>& progress, QSqlError* error,
            const std::function<bool(qint64 elapsedMs)>& waiting) {
    return of(db).copyTo(db, target, progress, error, waiting);
}

// A server's code is five letters and digits (SQLSTATE); SQLite's are
// numbers below 10000, so that an error says its database by its code.
Failure failureOf(const QSqlError& error, Engine engine) {
    const QString native = error.nativeErrorCode();
    const bool sqlState =
        native.size() == 5 && std::all_of(native.begin(), native.end(), [](QChar c) {
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                   (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        });
    return of(sqlState ? Engine::PostgreSQL : engine).failureOf(error);
}

bool lostAfterFailure(const QSqlDatabase& db) {
    return of(db).lostAfterFailure(db);
}

bool reconnectIfLost(const QSqlDatabase& db) {
    return of(db).reconnectIfLost(db);
}

int openings(const QSqlDatabase& db) {
    return of(db).openings(db);
}

}  // namespace Dialect

bool DatabaseDialect::readRowsPortably(const QSqlDatabase& db, const QString& sql,
                                       const QVariantList& params, Rows* out, QSqlError* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return failedWith(q, error);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    if (!q.exec())
        return failedWith(q, error);
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        out->columns << r.fieldName(i);
    if (q.size() > 0)
        out->values.reserve(qsizetype(q.size()) * r.count());
    while (q.next()) {
        for (int i = 0; i < r.count(); ++i)
            out->values.append(q.value(i));
        ++out->count;
    }
    return true;
}

std::optional<QByteArray> DatabaseDialect::readPicturePortably(const QSqlDatabase& db,
                                                               qint64 patient,
                                                               const QString& declared,
                                                               const QString& column,
                                                               QSqlError* error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE((SELECT Dati FROM Immagini WHERE Paziente = ? AND "
                             "Colonna = ?), (SELECT \"%1\" FROM Pazienti WHERE ID = ?))")
                  .arg(declared));
    q.addBindValue(patient);
    q.addBindValue(column);
    q.addBindValue(patient);
    if (!q.exec()) {
        *error = q.lastError();
        return std::nullopt;
    }
    return q.next() ? q.value(0).toByteArray() : QByteArray();
}
