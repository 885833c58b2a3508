/*
 * Judges whether a SQLite file or a PostgreSQL database holds a whole archive of this program. The
 * full checks go from cheap tests to costly ones, and a step that fails leaves its reason in
 * `problem` and skips the later ones. Qt keeps connections in a registry by name, so the checks
 * take a fresh name, hold the QSqlDatabase in an inner block and call removeDatabase after it,
 * when that handle is gone. openToRead instead leaves its connection registered for the caller to
 * close and remove.
 */
#include "archivechecks.h"

#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

#include "archivetexts.h"
#include "dialect.h"
#include "dialect_postgres.h"
#include "schema.h"
#include "serveraddress.h"
#include "serverconnect.h"

namespace ArchiveChecks {

// One counter serves every purpose, so the first two calls might give "dentarc-check-1" and
// "dentarc-count-2". It is atomic because checks may run on several threads, and addDatabase with
// a name already in use would replace that connection.
QString connectionName(const QString& purpose) {
    static std::atomic<int> counter{0};
    return QStringLiteral("dentarc-%1-%2").arg(purpose).arg(++counter);
}

// `problem` must not be null, while `patients` may be. On failure `patients` keeps the value it
// had.
bool countInto(const QSqlDatabase& db, qint64* patients, QString* problem) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM Pazienti")) || !q.next()) {
        *problem = ArchiveTexts::describe(q.lastError());
        return false;
    }
    if (patients)
        *patients = q.value(0).toLongLong();
    return true;
}

bool checkSchema(const QSqlDatabase& db, QString* problem, QList<const ColumnDef*>* later) {
    QSqlQuery q(db);
    QSet<QString> present;
    if (Dialect::engineOf(db) == Dialect::Engine::PostgreSQL) {
        // The server's archive carries its mark in a table of its own.
        if (!q.exec(QStringLiteral("SELECT * FROM Pazienti WHERE 1 = 0"))) {
            *problem = ArchiveTexts::missingTable(Schema::kTable);
            return false;
        }
        // The query returns no rows, but its record still carries the column names.
        const QSqlRecord fields = q.record();
        for (int i = 0; i < fields.count(); ++i)
            present.insert(fields.fieldName(i).toLower());
    } else {
        if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next()) {
            *problem = ArchiveTexts::describe(q.lastError());
            return false;
        }
        if (q.value(0).toInt() != Schema::kApplicationId) {
            *problem = ArchiveTexts::notOursClause();
            return false;
        }
        if (!q.exec(QStringLiteral("PRAGMA table_info(Pazienti)"))) {
            *problem = ArchiveTexts::describe(q.lastError());
            return false;
        }
        while (q.next())
            present.insert(q.value(1).toString().toLower());
    }
    if (present.isEmpty()) {
        *problem = ArchiveTexts::missingTable(Schema::kTable);
        return false;
    }
    // Names are compared in lower case on both sides, because PostgreSQL folds unquoted names. A
    // missing column of version 1 ends the check; a later one is just noted, so `later` may
    // already hold entries when false is returned.
    for (const ColumnDef& c : Schema::columns()) {
        if (present.contains(c.name.toLower()))
            continue;
        if (c.since == 1) {
            *problem = ArchiveTexts::missingColumn(c.name);
            return false;
        }
        if (later)
            *later << &c;
    }
    return true;
}

namespace {

bool integrity(const QSqlDatabase& db, QString* problem, bool* busy) {
    bool damaged = false;
    QString detail;
    QSqlError error;
    if (Dialect::integrityCheck(db, &damaged, &detail, &error))
        return true;
    // Damage found by the check is told apart from a check that could not run. In the second case
    // the error is described, and `busy` says whether a lock was the cause.
    if (damaged) {
        *problem = ArchiveTexts::damagedPagesClause();
    } else {
        *problem = ArchiveTexts::describe(error);
        if (busy)
            *busy = Dialect::failureOf(error) == Dialect::Failure::Busy;
    }
    return false;
}

}  // namespace

bool integrity(const QSqlDatabase& db, QString* problem) {
    return integrity(db, problem, nullptr);
}

bool hasDatabaseHeader(const QString& path) {
    QFile f(path);
    // The explicit length 16 keeps the zero byte that ends the signature. A file shorter than that
    // reads fewer bytes and compares unequal.
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

std::optional<int> versionOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // 64 bytes are just enough: the offset 60 plus the four bytes of the number.
    const QByteArray header = f.read(64);
    if (header.size() < 64 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return std::nullopt;
    // The user version stands at offset 60, most significant byte first.
    const auto* b = reinterpret_cast<const uchar*>(header.constData()) + 60;
    // Bytes 0, 0, 1, 2 give 1 * 256 + 2 = 258. The casts come before the shifts because a uchar is
    // promoted to a signed int, which a shift by 24 could overflow.
    return int((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3]);
}

CopyCheck inspectCopy(const QString& path) {
    CopyCheck check;
    const std::optional<int> version = versionOf(path);
    check.newer = version && *version > Schema::kSchemaVersion;
    const QString name = connectionName(QStringLiteral("check"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        // The header is judged before opening because SQLite opens an empty file as a valid, empty
        // database.
        if (!version) {
            check.problem = ArchiveTexts::notOursClause();
        } else if (!db.open()) {
            check.problem = ArchiveTexts::describe(db.lastError());
        } else if (integrity(db, &check.problem, &check.busy) &&
                   (check.newer || checkSchema(db, &check.problem, nullptr))) {
            // A newer copy stays sound even when its patients cannot be counted, since its table
            // may differ. `patients` is then 0 and `problem` holds the reason although `sound` is
            // true.
            check.sound = countInto(db, &check.patients, &check.problem) || check.newer;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return check;
}

bool checkCopy(const QString& path, QString* problem, qint64* patients, bool* newer) {
    const CopyCheck check = inspectCopy(path);
    *problem = check.problem;
    if (patients)
        *patients = check.patients;
    if (newer)
        *newer = check.newer;
    return check.sound;
}

std::optional<qint64> countPatients(const QString& path) {
    const QString name = connectionName(QStringLiteral("count"));
    std::optional<qint64> count;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        // No header, schema or integrity check is made here: a number says that the table could be
        // read, not that the archive is whole.
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM Pazienti")) && q.next())
                count = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

bool isDentarcFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(72);
    if (header.size() < 72 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return false;
    // The application id stands at offset 68, most significant byte first.
    const auto* b = reinterpret_cast<const uchar*>(header.constData()) + 68;
    const quint32 id = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    return id == quint32(Schema::kApplicationId);
}

History::Verdict checkHistory(const QString& path) {
    History::Verdict verdict;
    const QString name = connectionName(QStringLiteral("history"));
    {
        QString problem;
        if (!openToRead(path, name, &problem)) {
            verdict.readable = false;
            verdict.problem = problem;
        } else {
            const QSqlDatabase db = QSqlDatabase::database(name, false);
            verdict = History::verify(db);
            // Set after verify, whose result replaces the whole verdict.
            verdict.due = historyDue(db, path);
        }
        QSqlDatabase::database(name, false).close();
    }
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

// Both engines answer through the second value of the pair; the 0 put first for a file is a
// filler. Version 5 is the mark that addHistory sets on a server, so 4 gives false and 5 true. A
// file without a readable version counts as 0, and a server without a mark gives false.
bool historyDue(const QSqlDatabase& db, const QString& path) {
    const std::optional<QPair<int, int>> mark =
        Dialect::engineOf(db) == Dialect::Engine::PostgreSQL
            ? Dialect::Postgres::readMark(db)
            : std::optional(qMakePair(0, versionOf(path).value_or(0)));
    return mark && mark->second >= 5;
}

// False may still leave a connection registered under `name`, since it is added before the file's
// header is tested and before opening. Callers therefore remove the name in either case, as
// checkHistory does.
bool openToRead(const QString& database, const QString& name, QString* problem) {
    if (database.startsWith(QLatin1String("postgresql://")) ||
        database.startsWith(QLatin1String("postgres://"))) {
        QString refusal;
        const std::optional<ServerAddress> server = ServerAddress::parse(database, &refusal);
        // The parser can return a server and a refusal together; that counts as a failure too, and
        // the refusal is the reason given.
        if (!server || !refusal.isEmpty()) {
            *problem = server ? refusal : ArchiveTexts::notAServerClause();
            return false;
        }
        QSqlDatabase db = Dialect::Postgres::addConnection(*server, name);
        if (!db.open()) {
            *problem = ArchiveTexts::serverRefusal(ServerConnect::refusalOf(db));
            return false;
        }
        Dialect::configure(db);
        return true;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    db.setDatabaseName(database);
    if (!versionOf(database)) {
        *problem = ArchiveTexts::notOursClause();
        return false;
    }
    if (!db.open()) {
        *problem = ArchiveTexts::describe(db.lastError());
        return false;
    }
    Dialect::setBusyTimeout(db, Dialect::kBusyTimeoutMs);
    return true;
}

bool checkServer(const QString& address, QString* problem, qint64* patients) {
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(address, &refusal);
    if (!server || !refusal.isEmpty()) {
        *problem = server ? refusal : ArchiveTexts::notAServerClause();
        return false;
    }
    const QString name = connectionName(QStringLiteral("check"));
    bool ok = false;
    {
        QSqlDatabase db = Dialect::Postgres::addConnection(*server, name);
        if (!db.open()) {
            *problem = ArchiveTexts::serverRefusal(ServerConnect::refusalOf(db));
        } else if (const auto mark = Dialect::Postgres::readMark(db);
                   !mark || mark->first != Schema::kApplicationId) {
            // A mark that cannot be read may just be hidden from this user, so missing rights are
            // looked for before the archive is called foreign. A mark with another application id
            // is refused without that question.
            QStringList missing;
            *problem =
                !mark && Dialect::Postgres::lacksRights(db, &missing)
                    ? ArchiveTexts::rightsMissingClause(Dialect::Postgres::userOf(db), missing)
                    : ArchiveTexts::notOursClause();
        } else if (QStringList missing; Dialect::Postgres::lacksRights(db, &missing)) {
            *problem = ArchiveTexts::rightsMissingClause(Dialect::Postgres::userOf(db), missing);
        } else if (mark->second > Schema::kSchemaVersion) {
            *problem = ArchiveTexts::newerClause();
        } else if (checkSchema(db, problem, nullptr) && integrity(db, problem)) {
            // Reached when the mark, rights, version, schema and integrity have all passed. Unlike
            // inspectCopy, a newer version has been refused by now, and a failed count fails the
            // whole check.
            ok = countInto(db, patients, problem);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace ArchiveChecks
