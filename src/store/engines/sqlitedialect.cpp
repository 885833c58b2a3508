/*
 * Carries out the dialect's work on an SQLite file, much of it with direct calls to the C library
 * on the handle that handleOf() takes from Qt's driver. Without such a handle, reads go to the
 * portable routines, page counts are -1 and the setters do nothing. A failed SQLite call leaves
 * its number as text in a QSqlError, and failureOf() turns that number into a kind of failure. The
 * handle stays the driver's and is not closed here, while statements, blobs and the copy's own
 * connection are released by the function that opened them.
 */
#include "sqlitedialect.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Gives null when there is no driver or the driver's handle is of another type; callers have to
// test for it. The type's name is checked first because the cast below has no check of its own.
sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant holds the pointer itself, so constData() is the address of a sqlite3* and needs
    // one dereference.
    return *static_cast<sqlite3* const*>(v.constData());
}

// `index` counts from 1, as SQLite's parameters do. Types without a case of their own are bound as
// the UTF-8 of their string form.
bool bindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
    if (value.isNull())
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            return sqlite3_bind_int64(stmt, index, value.toLongLong()) == SQLITE_OK;
        case QMetaType::Double:
            return sqlite3_bind_double(stmt, index, value.toDouble()) == SQLITE_OK;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy: `b` is gone at the end of this
            // case, long before the statement is stepped. The text below needs it for the same
            // reason.
            return sqlite3_bind_blob64(stmt, index, b.constData(), sqlite3_uint64(b.size()),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
        }
        default: {
            const QByteArray s = value.toString().toUtf8();
            return sqlite3_bind_text64(stmt, index, s.constData(), sqlite3_uint64(s.size()),
                                       SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
        }
    }
}

// SQLite keeps the message and code of the latest call on the handle, so this has to run before
// another call on it replaces them.
QSqlError errorOf(sqlite3* h) {
    return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                     QString::number(sqlite3_extended_errcode(h)));
}

}  // namespace

QString SqliteDialect::counterType() const {
    // With AUTOINCREMENT the ID of a deleted row is not handed out again.
    return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
}

QString SqliteDialect::bytesType() const {
    return QStringLiteral("BLOB");
}

QString SqliteDialect::decimalType() const {
    return QStringLiteral("REAL");
}

QString SqliteDialect::yesNoType() const {
    return QStringLiteral("INTEGER NOT NULL DEFAULT 0");
}

QString SqliteDialect::declaredName(const QString& name) const {
    return name;
}

QStringList SqliteDialect::supportIndexes() const {
    // The index has the same NOCASE collation as caseInsensitiveRange(); with another one SQLite
    // could not use it for that search. NOCASE folds the 26 ASCII letters only, so "à" and "À"
    // stay different.
    return {QStringLiteral(
        "CREATE INDEX IF NOT EXISTS PazientiCognome ON Pazienti (cognome COLLATE NOCASE)")};
}

QString SqliteDialect::caseInsensitiveRange(const QString& quotedColumn) const {
    // Both places %1 take the column, and the caller binds two values, the lower bound first. The
    // upper one is excluded: all names that begin with "ros" lie from "ros" up to, but not
    // including, "rot".
    return QStringLiteral("%1 COLLATE NOCASE >= ? AND %1 COLLATE NOCASE < ?").arg(quotedColumn);
}

void SqliteDialect::configure(const QSqlDatabase& db) const {
    if (sqlite3* h = handleOf(db)) {
        // Without these two, SQLite takes a double-quoted name it does not know as a string, and a
        // misspelt column would give its own name as the value instead of an error.
        sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        // A patient's pictures go with the patient.
        sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    }
}

// The values go into one flat list, row after row: with 3 columns, the second row starts at
// values[3]. When a step fails halfway, the rows read so far stay in `out`, so the caller has to
// look at the result first.
bool SqliteDialect::readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& params,
                             Rows* out, QSqlError* error) const {
    *out = Rows();
    sqlite3* h = handleOf(db);
    if (!h)
        return readRowsPortably(db, sql, params, out, error);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        *error = errorOf(h);
        return false;
    }
    for (int i = 0; i < params.size(); ++i) {
        // The error is taken before the statement is finalized, as finalizing is a call on the
        // same handle.
        if (!bindValue(stmt, i + 1, params[i])) {
            *error = errorOf(h);
            sqlite3_finalize(stmt);
            return false;
        }
    }
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i)
        out->columns << QString::fromUtf8(sqlite3_column_name(stmt, i));
    int rc;
    // The type is asked of each cell, not of the column, because SQLite lets the rows of one
    // column hold different types.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    out->values.append(QVariant(qint64(sqlite3_column_int64(stmt, i))));
                    break;
                case SQLITE_FLOAT:
                    out->values.append(QVariant(sqlite3_column_double(stmt, i)));
                    break;
                case SQLITE_TEXT: {
                    // The text is fetched before its length, so that the length is that of the
                    // UTF-8 form. fromUtf8() copies it, since SQLite's pointer ends with the next
                    // step.
                    const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    out->values.append(
                        QVariant(QString::fromUtf8(s, sqlite3_column_bytes(stmt, i))));
                    break;
                }
                case SQLITE_BLOB: {
                    const auto* b = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                    out->values.append(QVariant(QByteArray(b, sqlite3_column_bytes(stmt, i))));
                    break;
                }
                // A NULL still adds an empty value; skipping it would shift every later cell of
                // the flat list.
                default:
                    out->values.append(QVariant());
            }
        }
        ++out->count;
    }
    // The loop also ends on an error, so only SQLITE_DONE means that the rows are complete.
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        *error = errorOf(h);
    sqlite3_finalize(stmt);
    return ok;
}

// Two marks are compared to learn whether anything changed in between. The first number moves when
// the file's content changes, also through another program; the second counts the rows changed
// through this connection.
QPair<qint64, qint64> SqliteDialect::changeMark(const QSqlDatabase& db) const {
    sqlite3* h = handleOf(db);
    if (!h)
        return {-1, -1};  // unknown: never equal to an earlier mark
    unsigned int version = 0;
    if (sqlite3_file_control(h, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return {-1, -1};
    return {qint64(version), qint64(sqlite3_total_changes64(h))};
}

namespace {

// Reads a whole value through SQLite's incremental blob reading, which steps
// through the overflow pages without assembling the value twice. False when
// the cell holds no blob.
bool readBlob(sqlite3* h, const char* table, const QByteArray& column, qint64 rowid,
              QByteArray* out) {
    sqlite3_blob* blob = nullptr;
    // The 0 opens the blob for reading only. The call fails when the row does not exist, and also
    // when the cell holds NULL or a number.
    if (sqlite3_blob_open(h, "main", table, column.constData(), rowid, 0, &blob) != SQLITE_OK) {
        // Closing a null blob does nothing, so this needs no test.
        sqlite3_blob_close(blob);
        return false;
    }
    // The buffer is left unfilled because the read covers its whole length. It reaches `out` only
    // if the read succeeds, so a failure leaves the caller's bytes as they were.
    QByteArray bytes(sqlite3_blob_bytes(blob), Qt::Uninitialized);
    const bool ok = sqlite3_blob_read(blob, bytes.data(), int(bytes.size()), 0) == SQLITE_OK;
    sqlite3_blob_close(blob);
    if (ok)
        *out = std::move(bytes);
    return ok;
}

}  // namespace

// Looks first for a row in Immagini and, if there is none, in the patient's own column of that
// name in Pazienti. The result has three forms: the bytes, empty bytes when there is no picture,
// and nothing when the storage failed.
std::optional<QByteArray> SqliteDialect::readPicture(const QSqlDatabase& db, qint64 patient,
                                                     const QString& column,
                                                     QSqlError* error) const {
    sqlite3* h = handleOf(db);
    if (!h)
        return readPicturePortably(db, patient, declaredName(column), column, error);
    sqlite3_stmt* stmt = nullptr;
    const char* sql = "SELECT rowid FROM Immagini WHERE Paziente = ? AND Colonna = ?";
    if (sqlite3_prepare_v2(h, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        *error = errorOf(h);
        return std::nullopt;
    }
    const QByteArray name = column.toUtf8();
    sqlite3_bind_int64(stmt, 1, patient);
    // SQLITE_STATIC makes no copy, which holds here because `name` outlives the statement,
    // finalized below.
    sqlite3_bind_text(stmt, 2, name.constData(), int(name.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    // -1 stands for "no row in Immagini" and sends the reading below to the patient's column.
    const qint64 rowid = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        *error = errorOf(h);
        return std::nullopt;
    }
    QByteArray bytes;
    if (rowid >= 0 ? readBlob(h, "Immagini", "Dati", rowid, &bytes)
                   : readBlob(h, "Pazienti", name, patient, &bytes))
        return bytes;
    // No picture: the patient's column is empty, or the storage failed.
    const int code = sqlite3_errcode(h);
    // SQLITE_ERROR is what opening a blob gives for a missing row or a NULL cell, so it counts as
    // "no picture". Other codes, such as SQLITE_IOERR or SQLITE_CORRUPT, are failures and must not
    // pass for an empty column.
    if (code != SQLITE_OK && code != SQLITE_ERROR && code != SQLITE_DONE) {
        *error = errorOf(h);
        return std::nullopt;
    }
    return QByteArray();
}

qint64 SqliteDialect::pagesRead(const QSqlDatabase& db) const {
    sqlite3* h = handleOf(db);
    if (!h)
        return -1;
    int cur = 0, high = 0;
    // The last 0 leaves the counter running, so the number is a total for the connection; for one
    // operation take the difference of two calls.
    sqlite3_db_status(h, SQLITE_DBSTATUS_CACHE_MISS, &cur, &high, 0);
    return cur;
}

qint64 SqliteDialect::pagesWritten(const QSqlDatabase& db) const {
    sqlite3* h = handleOf(db);
    if (!h)
        return -1;
    int cur = 0, high = 0;
    sqlite3_db_status(h, SQLITE_DBSTATUS_CACHE_WRITE, &cur, &high, 0);
    return cur;
}

void SqliteDialect::dropCache(const QSqlDatabase& db) const {
    if (sqlite3* h = handleOf(db))
        sqlite3_db_release_memory(h);
}

void SqliteDialect::setBusyTimeout(const QSqlDatabase& db, int milliseconds) const {
    if (sqlite3* h = handleOf(db))
        sqlite3_busy_timeout(h, milliseconds);
}

bool SqliteDialect::isReadOnly(const QSqlDatabase& db) const {
    sqlite3* h = handleOf(db);
    // sqlite3_db_readonly() gives -1 for an unknown database, which a plain test for non-zero
    // would take as read-only.
    return h && sqlite3_db_readonly(h, "main") == 1;
}

// Ends in one of three ways: true; false with `damaged` and the first problem in `detail`; or
// false with `error` when the check could not run.
bool SqliteDialect::integrityCheck(const QSqlDatabase& db, bool* damaged, QString* detail,
                                   QSqlError* error) const {
    *damaged = false;
    QSqlQuery q(db);
    // The 1 stops the check at the first problem, which is enough for a yes or no.
    if (!q.exec(QStringLiteral("PRAGMA integrity_check(1)")) || !q.next()) {
        *error = q.lastError();
        *damaged = failureOf(*error) == Dialect::Failure::Corrupt;
        return false;
    }
    const QString answer = q.value(0).toString();
    if (answer == QLatin1String("ok"))
        return true;
    *damaged = true;
    *detail = answer;
    return false;
}

// Copies the archive with SQLite's backup calls while others may use it, replacing what the target
// held. A failed copy does not remove the target file.
bool SqliteDialect::copyTo(const QSqlDatabase& db, const QString& target,
                           const std::function<void(int done, int total)>& progress,
                           QSqlError* error,
                           const std::function<bool(qint64 elapsedMs)>& waiting) const {
    sqlite3* source = handleOf(db);
    if (!source) {
        *error = QSqlError(QString(), QStringLiteral("no SQLite connection"),
                           QSqlError::ConnectionError);
        return false;
    }
    sqlite3* copy = nullptr;
    const QByteArray name = target.toUtf8();
    int rc = sqlite3_open_v2(name.constData(), &copy,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE,
                             nullptr);
    // SQLite usually gives a handle even when opening fails, and it must be closed; it is null
    // when there was no memory for one, and then the message comes from the code alone.
    if (rc != SQLITE_OK) {
        *error = copy ? errorOf(copy)
                      : QSqlError(QString(), QString::fromUtf8(sqlite3_errstr(rc)),
                                  QSqlError::ConnectionError, QString::number(rc));
        sqlite3_close(copy);
        return false;
    }
    // The copy is complete on the disk before it counts as made.
    sqlite3_exec(copy, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    if (!backup) {
        *error = errorOf(copy);
        sqlite3_close(copy);
        return false;
    }
    // Steps of 1024 pages (4 MB of a usual page size) between two reports.
    // Another program holding the archive is waited for a few seconds at
    // most, never without end.
    // The wait for another program is ours, in short steps that keep the
    // progress shown, not the connection's own busy wait.
    sqlite3_busy_timeout(source, 0);
    using Clock = std::chrono::steady_clock;
    // When the present wait began; empty while the copy advances.
    std::optional<Clock::time_point> busySince;
    do {
        // A step may itself wait in the connection's busy handler.
        const Clock::time_point stepStart = Clock::now();
        rc = sqlite3_backup_step(backup, 1024);
        if (progress) {
            // Before the first pages are read there is no total yet: the
            // wait is shown as a copy at its start.
            const int total = sqlite3_backup_pagecount(backup);
            // With 2500 pages, the first step leaves 1476 and reports 1024 of 2500. The total is
            // at least 1, so a caller may divide by it.
            progress(total - sqlite3_backup_remaining(backup), std::max(total, 1));
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // Counting from the step's start includes the time spent waiting inside the step.
            if (!busySince)
                busySince = stepStart;
            const qint64 waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *busySince)
                    .count();
            // Which limit holds depends on whether the caller passed `waiting`; with it, the
            // caller can also give up earlier by returning false. Breaking here leaves `rc` at the
            // busy code, which becomes the error below.
            if (waited >= (waiting ? Dialect::kCopyWaitLimitMs : Dialect::kCopyBusyLimitMs) ||
                (waiting && !waiting(waited)))
                break;
            sqlite3_sleep(50);
        } else if (busySince) {
            // A step that gets through ends the wait, so the limit applies to each wait and not to
            // their sum. The -1 tells the caller that the wait is over.
            busySince.reset();
            if (waiting)
                waiting(-1);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // The loop can end in the middle of a wait, and the caller still has to hear that it is over.
    if (busySince && waiting)
        waiting(-1);
    // Needed after a break as well, since it releases the backup and its hold on the source. It
    // does not report a busy step as an error, which is why `rc` is kept apart.
    const int finished = sqlite3_backup_finish(backup);
    // Ends the zero wait set before the loop.
    sqlite3_busy_timeout(source, Dialect::kBusyTimeoutMs);
    // A step that did not finish gives the reason; after SQLITE_DONE the result of finishing
    // decides.
    const int code = rc != SQLITE_DONE ? rc : finished;
    // Closed before the results are looked at, so that both failing and successful copies release
    // it.
    const int closed = sqlite3_close(copy);
    if (code != SQLITE_DONE && code != SQLITE_OK) {
        *error = QSqlError(QString(), QString::fromUtf8(sqlite3_errstr(code)),
                           QSqlError::StatementError, QString::number(code));
        return false;
    }
    if (closed != SQLITE_OK) {
        *error = QSqlError(QString(), QString::fromUtf8(sqlite3_errstr(closed)),
                           QSqlError::StatementError, QString::number(closed));
        return false;
    }
    return true;
}

Dialect::Failure SqliteDialect::failureOf(const QSqlError& error) const {
    using Failure = Dialect::Failure;
    bool numbered = false;
    // The low byte of an extended code is its primary code: 2067, a violated UNIQUE, becomes 19,
    // SQLITE_CONSTRAINT. Text that is no number gives 0, which ends as Other unless the message is
    // recognized below.
    int code = error.nativeErrorCode().toInt(&numbered) & 0xff;
    if (!numbered) {
        // The driver gives no code for a failed commit or begin: the
        // storage's own message names it.
        const QString text = error.databaseText();
        // The whole message must equal SQLite's standard text for a code; one with added words
        // stays Other.
        for (int known :
             {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_FULL, SQLITE_READONLY, SQLITE_PERM,
              SQLITE_CANTOPEN, SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_CONSTRAINT})
            if (text == QLatin1String(sqlite3_errstr(known)))
                code = known;
    }
    switch (code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Failure::Busy;
        case SQLITE_FULL:
            return Failure::Full;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return Failure::ReadOnly;
        case SQLITE_CANTOPEN:
            return Failure::CannotOpen;
        case SQLITE_IOERR:
            return Failure::Io;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Failure::Corrupt;
        case SQLITE_CONSTRAINT:
            return Failure::Constraint;
        default:
            return Failure::Other;
    }
}

// The comparison respects case, so the name must be written as the table was created. A failed
// query also answers false.
bool SqliteDialect::hasTable(const QSqlDatabase& db, const QString& name) const {
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                       "name = ?"));
    q.addBindValue(name);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}
