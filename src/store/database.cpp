/*
 * Opens the patients' archive, either an SQLite file or a database on a PostgreSQL server, and
 * turns storage failures into Italian messages and problem kinds. `open` closes what was open,
 * then goes to `openServer`, `openExisting` or `createNew`; a new file is built aside and then
 * passes through `openExisting` like one found on disk. These steps share one named Qt connection,
 * `m_connectionName`, and a failure at any of them makes `open` close it again. The static checks
 * (`checkCopy`, `checkServer`, `probeServer`, `countPatients`) use short-lived connections under
 * names of their own, so they leave the open archive's connection alone. On a server, a timer
 * started by `openServer` listens for other chairs' saves and reconnects when the link drops.
 */
#include "database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "accesscode.h"
#include "backup.h"
#include "dialect.h"
#include "dialect_postgres.h"
#include "files.h"
#include "schema.h"

namespace {

// A plain pointer with no ownership: whoever made the Database deletes it, and its destructor
// clears this when it was the current one.
Database* g_current = nullptr;

// Qt keeps connections in one table for the whole process, and adding a name twice replaces the
// first connection. The atomic counter gives each call a new name, "dentarc-1", then "dentarc-2",
// even when calls come from different threads.
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("dentarc-%1").arg(++counter);
}

// The patients of an archive that passed its checks; false with the reason
// when they cannot be counted.
bool countInto(const QSqlDatabase& db, qint64* patients, QString* problem) {
    // `problem` is written without a check and must not be null; `patients` may be null when the
    // caller only wants to know that the table can be read.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM Pazienti")) || !q.next()) {
        *problem = Database::describe(q.lastError());
        return false;
    }
    if (patients)
        *patients = q.value(0).toLongLong();
    return true;
}

// Stops at the first statement that fails and leaves the earlier ones in effect. It opens no
// transaction, so a caller that wants all or nothing must begin one first and roll back on false.
bool execAll(QSqlDatabase& db, const QStringList& statements, QString* error) {
    for (const QString& s : statements) {
        QSqlQuery q(db);
        if (!q.exec(s)) {
            *error = Database::describe(q.lastError());
            return false;
        }
    }
    return true;
}

// The row takes the fixed ID 1, so this works only on an archive that has no patients yet. Both
// callers run it inside the transaction that makes the tables, so a failure here undoes the whole
// archive.
bool insertDemoPatient(QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO Pazienti (ID, cognome, Nome, Maschile, Femminile, IndirIZZO, Telefono, "
        "\"data di nascita\", \"data rx\", \"data tracciato\", Operatore, "
        "int1, int2, int3, int4, Colore, Taratura, screen, Fisso, nomilunghi, CodiceNote) "
        "VALUES (1, 'Paziente', 'Demo', 0, 1, 'Via dei Mille 12, Roma', '06 5550123', "
        "'1968-04-21', '2026-03-02', '2026-03-09', 'Dott. Rossi', "
        "'Studio dentistico', 'Dott. Mario Rossi - Odontoiatra', 'Via dei Mille 12', "
        "'00185 Roma - Tel. 06 5550123', NULL, 0.478, 0.264583, 0.478, 0, ?)"));
    // Only the hash of the default access code is stored. It goes on the first patient's row, the
    // same row `upgrade` picks by the lowest ID.
    q.addBindValue(AccessCode::hash(AccessCode::defaultCode()));
    if (!q.exec()) {
        *error = Database::describe(q.lastError());
        return false;
    }
    // The sample radiograph is the demonstration patient's first image, so
    // that the first steps with the program can be tried on it.
    QFile sample(QStringLiteral(":/samples/opt_sample.jpg"));
    // A sample image that cannot be read is not an error: the demonstration patient simply stays
    // without a picture, and the archive is still made.
    if (!sample.open(QIODevice::ReadOnly))
        return true;
    q.prepare(QStringLiteral("UPDATE Pazienti SET Note1 = ? WHERE ID = 1"));
    q.addBindValue(QStringLiteral("OPT di prova, 200 dpi: repere di 10 mm"));
    if (!q.exec()) {
        *error = Database::describe(q.lastError());
        return false;
    }
    // A table name cannot be a bound value, so it is put into the text; the image bytes are bound.
    q.prepare(QStringLiteral("INSERT INTO %1 (Paziente, Colonna, Dati) VALUES (1, 'Disegno1', ?)")
                  .arg(Schema::kPictureTable));
    q.addBindValue(sample.readAll());
    if (!q.exec()) {
        *error = Database::describe(q.lastError());
        return false;
    }
    return true;
}

}  // namespace

// The store's resources live in a static library: register them explicitly.
static void initStoreResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // the anonymous one above.
    Q_INIT_RESOURCE(store);
}

// The name is chosen once and kept through repeated calls of `open` and `close`; no connection
// exists until `open` makes one.
Database::Database() : m_connectionName(nextConnectionName()) {
    initStoreResources();
}

Database::~Database() {
    close();
    if (g_current == this)
        g_current = nullptr;
}

// On Linux this is usually ~/.local/share/Dentarc/Dentarc.db. Nothing is created here; `createNew`
// makes the folder when it is missing.
QString Database::defaultPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Dentarc/Dentarc.db"));
}

Database* Database::current() {
    return g_current;
}
// Does not take ownership and does not open or close anything; the object must stay alive while it
// is current.
void Database::setCurrent(Database* db) {
    g_current = db;
}

// The name is looked up first because Qt prints a warning when asked for a connection it does not
// know. The `false` keeps the question from opening a closed connection as a side effect.
bool Database::isOpen() const {
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(m_connectionName, false);
}

// The timer and the pending knock go first, since their callbacks use the connection removed
// below. May be called when nothing is open: the resets do nothing and the missing name ends it
// early.
void Database::close() {
    m_hearing.reset();
    m_knock.reset();
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The handle lives in its own block because removeDatabase expects no QSqlDatabase or
        // query still using the connection. For the same reason a failed open is cleaned up by
        // `open`, after the locals of `openExisting` or `openServer` are gone.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Records the kind of problem and the text together and returns false, so that a failing step is a
// single return statement. `errorMessage` must not be null; `open` ensures it by passing its own
// string down.
bool Database::fail(Problem problem, const QString& message, QString* errorMessage) {
    m_problem = problem;
    *errorMessage = message;
    return false;
}

// The only place where a null `errorMessage` is allowed: the steps write to a local string, copied
// out on failure. The address prefix alone decides between server and file, and a file path that
// does not exist leads to a new archive.
bool Database::open(const QString& path, QString* errorMessage) {
    close();
    m_problem = Problem::None;
    m_server = path.startsWith(QLatin1String("postgresql://")) ||
               path.startsWith(QLatin1String("postgres://"));
    if (m_server) {
        QString error;
        const bool ok = openServer(path, &error);
        if (!ok) {
            close();
            if (errorMessage)
                *errorMessage = error;
        }
        return ok;
    }
    // Made absolute at once, so that a later change of the working directory does not point the
    // path elsewhere.
    m_path = QFileInfo(path).absoluteFilePath();
    QString error;
    const bool ok =
        QFileInfo::exists(m_path) ? openExisting(m_path, &error) : createNew(m_path, &error);
    if (!ok) {
        close();
        if (errorMessage)
            *errorMessage = error;
    }
    return ok;
}

// The new database is built in a side file and moved into place only when it
// is complete, so an interrupted first start never leaves a half-made file
// where the patients' archive is expected.
bool Database::createNew(const QString& path, QString* errorMessage) {
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    if (!dir.exists() && !Files::makeFolder(dir.absolutePath(), nullptr))
        return fail(Problem::Create,
                    QStringLiteral("Impossibile creare la cartella \"%1\" per l'archivio dei "
                                   "pazienti.")
                        .arg(QDir::toNativeSeparators(dir.absolutePath())),
                    errorMessage);
    // The side file stands in the same folder as the archive, hence on the same file system, where
    // a rename can put it in place in one step.
    const QString side = path + QStringLiteral(".new");
    QFile::remove(side);
    // A journal left by an interrupted start must go too: SQLite would take it for the new file's
    // own and try to roll it back into it.
    QFile::remove(side + QStringLiteral("-journal"));
    {
        QFile f(side);
        // The file is created empty and readable by its owner alone, before any patient data is in
        // it; SQLite accepts an empty file as a new database. NewOnly refuses a file that appeared
        // after the removal above.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            QString reason;
            // Asked only for its reason, to explain the failure that has already happened; its
            // result does not matter here.
            Files::canCreateIn(dir.absolutePath(), &reason);
            return fail(Problem::Create,
                        QStringLiteral("Impossibile creare l'archivio dei pazienti \"%1\": %2.")
                            .arg(QDir::toNativeSeparators(path),
                                 reason.isEmpty() ? QStringLiteral("errore di scrittura") : reason),
                        errorMessage);
        }
    }
    Files::setPermissionsByFolder(side);
    QString error;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(side);
        if (!db.open()) {
            error = describe(db.lastError());
        } else {
            // The chain stops at the first failure. The two marks are written before the
            // transaction, the tables and the sample patient inside it; a file that stops halfway
            // is deleted below in either case.
            ok = execAll(db,
                         {QStringLiteral("PRAGMA application_id = %1").arg(Schema::kApplicationId),
                          QStringLiteral("PRAGMA user_version = %1").arg(Schema::kSchemaVersion)},
                         &error) &&
                 db.transaction() && execAll(db, Schema::createStatements(), &error) &&
                 insertDemoPatient(db, &error);
            if (ok && !db.commit()) {
                error = describe(db.lastError());
                ok = false;
            }
            if (!ok)
                db.rollback();
        }
    }
    // The connection must be closed before the file is moved, so that SQLite has finished with the
    // side file and its journal. It also frees the connection name, which `openExisting` uses
    // again.
    close();
    // The finished file takes its place in one step, and the folder is
    // synced so that the step survives a power cut.
    QString reason;
    if (ok && !Files::replace(side, path, &reason)) {
        error = QStringLiteral("impossibile spostare il file al suo posto (%1)").arg(reason);
        ok = false;
    }
    if (!ok) {
        // Only the side file is removed. Nothing has been put at `path` when this point is
        // reached.
        QFile::remove(side);
        return fail(Problem::Create,
                    QStringLiteral("Impossibile creare l'archivio dei pazienti \"%1\": %2")
                        .arg(QDir::toNativeSeparators(path), error),
                    errorMessage);
    }
    // The new archive goes through the same checks as any other, and this call leaves the
    // connection open for use.
    return openExisting(path, errorMessage);
}

// Twice a second the server is asked for the other chairs' saves. When it
// does not answer (restarted, or the network dropped), it is knocked on
// without waiting, every two seconds; once it answers, the connection is
// opened again, so that the chairs hear each other again without anybody
// saving first. Windows that use the connection meanwhile open it again
// themselves, or say that the server does not answer.
void Database::hear() {
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!Dialect::Postgres::isLost(db)) {
        Dialect::Postgres::hearChanges(db);
        return;
    }
    // One knock at a time, and at least 2000 ms between the starts of two. With ticks every 500
    // ms, a server that refuses at once is knocked on about every fourth tick; one that stays
    // silent holds the turn until the 5000 ms limit below, and the next tick then knocks again.
    if (m_knock || (m_lastKnock.isValid() && m_lastKnock.elapsed() < 2000))
        return;
    m_lastKnock.start();
    // The knock ends as the server answers or not; then the connection is
    // opened again, or the next knock waits for its turn.
    const auto ended = [this](QIODevice* socket, bool answered) {
        // A socket can report more than once, for example an error and later the time limit. Only
        // the knock still held in `m_knock` counts; a report from one already finished is ignored.
        if (m_knock.get() != socket)
            return;
        // This runs inside a signal of the socket itself, so it cannot be deleted on the spot.
        // Releasing it frees the place for the next knock, and deleteLater destroys it once
        // control is back in the event loop.
        m_knock.release()->deleteLater();
        if (answered && QSqlDatabase::contains(m_connectionName))
            Dialect::Postgres::reconnectIfLost(QSqlDatabase::database(m_connectionName, false));
    };
    // A host that begins with a slash is, for PostgreSQL, the folder of a Unix socket. With
    // "/var/run/postgresql" and port 5432 the file knocked on is
    // "/var/run/postgresql/.s.PGSQL.5432".
    if (db.hostName().startsWith(QLatin1Char('/'))) {
        auto* socket = new QLocalSocket;
        m_knock.reset(socket);
        // The socket is also the context of the callback. When `close` destroys the knock, the
        // connection goes with it, so `ended` is not called with a Database that may be gone; the
        // time limit below is tied to the socket in the same way.
        QObject::connect(socket, &QLocalSocket::connected, socket, [=] { ended(socket, true); });
        QObject::connect(socket, &QLocalSocket::errorOccurred, socket,
                         [=] { ended(socket, false); });
        socket->connectToServer(QStringLiteral("%1/.s.PGSQL.%2").arg(db.hostName()).arg(db.port()));
    } else {
        auto* socket = new QTcpSocket;
        m_knock.reset(socket);
        QObject::connect(socket, &QTcpSocket::connected, socket, [=] { ended(socket, true); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [=] { ended(socket, false); });
        // An empty host means this computer, and a port that was not set (Qt gives -1) becomes
        // PostgreSQL's usual 5432.
        socket->connectToHost(db.hostName().isEmpty() ? QStringLiteral("localhost") : db.hostName(),
                              quint16(db.port() > 0 ? db.port() : 5432));
        // A knock nobody answers is given up on.
        QTimer::singleShot(5000, socket, [=] { ended(socket, false); });
    }
}

// Begins no transaction; `openServer` wraps it, with the sample patient, in one. PostgreSQL undoes
// table creation on rollback as well, so a failure leaves the database empty and the next start
// can try again.
bool Database::makeServerArchive(QSqlDatabase& db, QString* failure) {
    return execAll(db, Schema::createStatements(Dialect::Engine::PostgreSQL), failure) &&
           execAll(db, Dialect::Postgres::serverStatements(), failure) &&
           execAll(
               db,
               Dialect::Postgres::markStatements(Schema::kApplicationId, Schema::kSchemaVersion),
               failure);
}

// An archive on a server: the database must exist and be empty (it is made
// an archive in one transaction) or hold an archive of this program.
bool Database::openServer(const QString& address, QString* errorMessage) {
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(address, &refusal);
    if (!refusal.isEmpty())
        return fail(Problem::Server,
                    QStringLiteral("L'indirizzo dell'archivio condiviso non può essere usato: %1.")
                        .arg(refusal),
                    errorMessage);
    m_path = server->text();
    const QString shown = m_path;
    const QString untouched = QStringLiteral(" Il database non è stato modificato.");
    QSqlDatabase db = Dialect::Postgres::addConnection(*server, m_connectionName);
    // A refusal over the password gets its own problem kind, so that the caller can tell it from a
    // server that cannot be reached or used.
    if (!db.open())
        return fail(
            Dialect::Postgres::needsPassword(db.lastError()) ? Problem::Password : Problem::Server,
            QStringLiteral("Impossibile collegarsi all'archivio condiviso \"%1\": %2.")
                .arg(shown, Dialect::Postgres::refusalOf(db.lastError())),
            errorMessage);
    Dialect::configure(db);
    Dialect::setBusyTimeout(db, Dialect::kBusyTimeoutMs);
    // The other chairs' saves are heard as they happen.
    Dialect::Postgres::listenForChanges(db);
    // Started before the checks below have passed; if one of them fails, `open` calls `close`,
    // which drops the timer. The callback holds `this`, so the timer must not outlive the
    // Database. Its ticks need the thread's event loop to be running.
    m_hearing = std::make_unique<QTimer>();
    m_hearing->setInterval(500);
    QObject::connect(m_hearing.get(), &QTimer::timeout, [this] { hear(); });
    m_hearing->start();
    QSqlError error;
    // Three outcomes: no value when the question itself failed, true for a database to be made
    // into an archive, false for one that holds something and must show its mark.
    const std::optional<bool> empty = Dialect::Postgres::isEmpty(db, &error);
    if (!empty)
        return fail(Problem::Server,
                    QStringLiteral("Impossibile leggere l'archivio condiviso \"%1\": %2.")
                        .arg(shown, describe(error)),
                    errorMessage);
    if (*empty) {
        QString failure;
        bool ok =
            db.transaction() && makeServerArchive(db, &failure) && insertDemoPatient(db, &failure);
        // The sample patient was inserted with its ID written out, and PostgreSQL does not advance
        // a sequence for a value given that way. This is done before the commit, so that the
        // archive is never seen without it.
        if (ok && !Dialect::Postgres::followHighestId(db, &error)) {
            failure = describe(error);
            ok = false;
        }
        if (ok && !db.commit()) {
            failure = describe(db.lastError());
            ok = false;
        }
        if (!ok) {
            db.rollback();
            return fail(Problem::Create,
                        QStringLiteral("Impossibile creare l'archivio condiviso \"%1\": %2")
                                .arg(shown, failure) +
                            untouched,
                        errorMessage);
        }
        return true;
    }
    // The mark holds the application id first and the archive's version second. It is read before
    // the columns are checked, so that somebody else's database is reported as foreign and not as
    // a damaged archive.
    const std::optional<QPair<int, int>> mark = Dialect::Postgres::readMark(db);
    if (!mark || mark->first != Schema::kApplicationId)
        return fail(Problem::NotDentarc,
                    QStringLiteral("Il database \"%1\" non è vuoto e non è un archivio dei "
                                   "pazienti di Dentarc.")
                            .arg(shown) +
                        untouched,
                    errorMessage);
    if (mark->second > Schema::kSchemaVersion)
        return fail(Problem::Newer,
                    QStringLiteral("L'archivio condiviso \"%1\" è stato scritto da una "
                                   "versione più recente di Dentarc (archivio di versione %2; "
                                   "questo programma conosce fino alla versione %3). Installare "
                                   "la versione più recente del programma.")
                            .arg(shown)
                            .arg(mark->second)
                            .arg(Schema::kSchemaVersion) +
                        untouched,
                    errorMessage);
    QString problem;
    if (!checkSchema(db, &problem, nullptr))
        return fail(
            Problem::Damaged,
            QStringLiteral("L'archivio condiviso \"%1\" è incompleto (%2).").arg(shown, problem) +
                untouched,
            errorMessage);
    return true;
}

// Brings an archive of an earlier version up to date in one transaction: the
// columns it lacks, the pictures' table, and the default access code on the
// settings row. The pictures it holds stay where they are.
bool Database::upgrade(QSqlDatabase& db, const QList<const ColumnDef*>& missing,
                       QString* errorMessage, QSqlError* failure) {
    if (!db.transaction()) {
        *failure = db.lastError();
        *errorMessage = describe(*failure);
        return false;
    }
    // `ok` runs through the steps as a chain: after the first failure no further statement is
    // executed, so `q` still holds the error of the one that failed.
    QSqlQuery q(db);
    bool ok = true;
    bool splitAnswers = false;
    for (const ColumnDef* c : missing) {
        ok = ok && q.exec(Schema::addColumnStatement(*c));
        // The extra statement runs only when clcansx is among the columns added just now; an
        // archive that already had it does not go through the split.
        splitAnswers = splitAnswers || c->name == QLatin1String("clcansx");
    }
    if (splitAnswers)
        ok = ok && q.exec(Schema::splitAnswersStatement());
    ok = ok && q.exec(Schema::pictureTableStatement());
    ok = ok && q.exec(Schema::recoveryTableStatement());
    if (ok) {
        // Touches one row at most. With patients 3, 7 and 9 it is row 3, and only if it has no
        // code yet, so a code already set is kept. In an empty table MIN gives NULL, no row
        // matches, and the step still succeeds.
        q.prepare(
            QStringLiteral("UPDATE Pazienti SET CodiceNote = ? WHERE CodiceNote IS NULL "
                           "AND ID = (SELECT MIN(ID) FROM Pazienti)"));
        q.addBindValue(AccessCode::hash(AccessCode::defaultCode()));
        ok = q.exec();
    }
    // SQLite keeps this number in the file's header page, so it is part of the transaction: a
    // rollback takes back the new version together with the new columns.
    ok = ok && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::kSchemaVersion));
    // When a statement failed its error is in `q`; when all of them worked and the commit did not,
    // `q` has none and the connection's error is used.
    if (!ok || !db.commit()) {
        *failure = q.lastError().isValid() ? q.lastError() : db.lastError();
        *errorMessage = describe(*failure);
        db.rollback();
        return false;
    }
    return true;
}

bool Database::checkSchema(const QSqlDatabase& db, QString* problem,
                           QList<const ColumnDef*>* later) {
    // Columns of version 1 are required, and the first one missing fails the check. A missing
    // column of a later version is not a failure: it is added to `later` when the caller passed a
    // list, and passed over when it passed null.
    QSqlQuery q(db);
    QSet<QString> present;
    if (Dialect::engineOf(db) == Dialect::Engine::PostgreSQL) {
        // The server's archive carries its mark in a table of its own.
        if (!q.exec(QStringLiteral("SELECT * FROM Pazienti WHERE 1 = 0"))) {
            *problem = QStringLiteral("manca la tabella \"%1\"").arg(Schema::kTable);
            return false;
        }
        // The query returns no rows, but its record still carries the names of all the columns.
        const QSqlRecord fields = q.record();
        for (int i = 0; i < fields.count(); ++i)
            present.insert(fields.fieldName(i).toLower());
    } else {
        if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next()) {
            *problem = describe(q.lastError());
            return false;
        }
        if (q.value(0).toInt() != Schema::kApplicationId) {
            *problem = QStringLiteral("non è un archivio dei pazienti di Dentarc");
            return false;
        }
        if (!q.exec(QStringLiteral("PRAGMA table_info(Pazienti)"))) {
            *problem = describe(q.lastError());
            return false;
        }
        // For a table that does not exist, table_info gives no rows and no error, so the missing
        // table is noticed by the empty set below. Field 1 of each row is the column's name.
        while (q.next())
            present.insert(q.value(1).toString().toLower());
    }
    if (present.isEmpty()) {
        *problem = QStringLiteral("manca la tabella \"%1\"").arg(Schema::kTable);
        return false;
    }
    for (const ColumnDef& c : Schema::columns()) {
        // Compared in lower case because SQLite ignores case in names and PostgreSQL folds
        // unquoted ones: "Femminile" comes back from the server as "femminile".
        if (present.contains(c.name.toLower()))
            continue;
        if (c.since == 1) {
            *problem = QStringLiteral("manca la colonna \"%1\"").arg(c.name);
            return false;
        }
        // These are pointers to the elements of Schema::columns(), not copies; `upgrade` reads
        // them later, so that list must still be there then.
        if (later)
            *later << &c;
    }
    return true;
}

// Examines a file on a read-only connection of its own, from the cheapest test to the slowest:
// header, opening, integrity, columns, count. `problem` must not be null; `patients` may be, and
// is written only when all the tests passed.
bool Database::checkCopy(const QString& path, QString* problem, qint64* patients) {
    const QString name = QStringLiteral("dentarc-check-%1").arg(nextConnectionName());
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        QFile f(path);
        // SQLite opens a file without reading it and takes an empty one for a valid database, so
        // the first 16 bytes are compared here. The length is given because the signature ends
        // with a zero byte, where a plain C string would stop.
        if (!f.open(QIODevice::ReadOnly) || f.read(16) != QByteArray("SQLite format 3\0", 16)) {
            *problem = QStringLiteral("non è un archivio dei pazienti di Dentarc");
        } else if (!db.open()) {
            *problem = describe(db.lastError());
        } else if (Dialect::integrityCheck(db, problem) && checkSchema(db, problem, nullptr)) {
            ok = countInto(db, patients, problem);
        }
        db.close();
    }
    // Outside the block on purpose: the handle and the queries on it are gone by now, as Qt
    // requires before a connection is removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Only 1 is singular: 0 gives "0 pazienti".
QString Database::patientsText(qint64 patients) {
    return patients == 1 ? QStringLiteral("1 paziente")
                         : QStringLiteral("%1 pazienti").arg(patients);
}

// Tries an address and puts a sentence in `said` whether it succeeds or not. An empty database
// counts as success but is left as it is; only `openServer` turns it into an archive. Columns and
// integrity are not examined here, as they are in `checkServer`.
bool Database::probeServer(const QString& address, QString* said, bool* wantsPassword) {
    if (wantsPassword)
        *wantsPassword = false;
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(address, &refusal);
    // Two cases: a server's address that cannot be used comes with a reason in `refusal`, while a
    // text that is no server's address gives no value and gets the fixed wording.
    if (!server || !refusal.isEmpty()) {
        *said = QStringLiteral("L'indirizzo non può essere usato: %1.")
                    .arg(server ? refusal : QStringLiteral("non è l'indirizzo di un server"));
        return false;
    }
    const QString name = QStringLiteral("dentarc-probe-%1").arg(nextConnectionName());
    bool ok = false;
    {
        QSqlDatabase db = Dialect::Postgres::addConnection(*server, name);
        QSqlError error;
        // `empty` is declared in the second condition and stays in scope for the branches after
        // it, where it is known to hold a value. Moving those branches to a separate `if` would
        // lose both.
        if (!db.open()) {
            *said = QStringLiteral("Collegamento non riuscito: %1.")
                        .arg(Dialect::Postgres::refusalOf(db.lastError()));
            if (wantsPassword)
                *wantsPassword = Dialect::Postgres::needsPassword(db.lastError());
        } else if (const auto empty = Dialect::Postgres::isEmpty(db, &error); !empty) {
            *said = QStringLiteral("Collegamento riuscito, ma il database non si legge: %1.")
                        .arg(describe(error));
        } else if (*empty) {
            *said = QStringLiteral(
                "Collegamento riuscito: il database è vuoto, e al primo avvio "
                "diventerà l'archivio condiviso.");
            ok = true;
        } else {
            QString problem;
            qint64 patients = 0;
            const auto mark = Dialect::Postgres::readMark(db);
            if (!mark || mark->first != Schema::kApplicationId) {
                *said = QStringLiteral(
                    "Collegamento riuscito, ma il database contiene altro: non "
                    "è un archivio dei pazienti di Dentarc.");
            } else if (mark->second > Schema::kSchemaVersion) {
                *said = QStringLiteral(
                    "Collegamento riuscito, ma l'archivio è di una versione più "
                    "recente di Dentarc.");
            } else if (countInto(db, &patients, &problem)) {
                *said =
                    QStringLiteral("Collegamento riuscito: archivio condiviso di Dentarc con %1.")
                        .arg(patientsText(patients));
                ok = true;
            } else {
                *said = problem;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Stricter than `probeServer`: it has no special case for an empty database, and it also requires
// the columns and the integrity check to pass. `problem` gets a bare reason, for the caller to put
// into a sentence.
bool Database::checkServer(const QString& address, QString* problem, qint64* patients) {
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(address, &refusal);
    if (!server || !refusal.isEmpty()) {
        *problem = server ? refusal : QStringLiteral("non è l'indirizzo di un server");
        return false;
    }
    const QString name = QStringLiteral("dentarc-check-%1").arg(nextConnectionName());
    bool ok = false;
    {
        QSqlDatabase db = Dialect::Postgres::addConnection(*server, name);
        QSqlError error;
        if (!db.open()) {
            *problem = Dialect::Postgres::refusalOf(db.lastError());
        } else if (const auto mark = Dialect::Postgres::readMark(db);
                   !mark || mark->first != Schema::kApplicationId) {
            *problem = QStringLiteral("non è un archivio dei pazienti di Dentarc");
        } else if (mark->second > Schema::kSchemaVersion) {
            *problem = QStringLiteral("è di una versione più recente di Dentarc");
        } else if (checkSchema(db, problem, nullptr) && Dialect::integrityCheck(db, problem)) {
            ok = countInto(db, patients, problem);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A quick count without checking whose file it is. No value means that it could not be read, which
// is different from a count of 0. Read-only mode also keeps SQLite from creating a file that is
// not there.
std::optional<qint64> Database::countPatients(const QString& path) {
    const QString name = QStringLiteral("dentarc-count-%1").arg(nextConnectionName());
    std::optional<qint64> count;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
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

// The checks go from the outside in: kind of file, header, write permission, lock, mark, columns,
// version. The first that fails decides the problem reported, so their order matters. Only an
// archive that passes them all is copied and upgraded, and its table is then read.
bool Database::openExisting(const QString& path, QString* errorMessage) {
    const QString shown = QDir::toNativeSeparators(path);
    const QString untouched = QStringLiteral(" Il file non è stato modificato.");
    const QFileInfo info(path);
    if (info.isDir())
        return fail(Problem::Folder,
                    QStringLiteral("Al posto dell'archivio dei pazienti \"%1\" c'è una cartella: "
                                   "non può essere usata come archivio. Nulla è stato modificato.")
                        .arg(shown),
                    errorMessage);
    const QByteArray name = QFile::encodeName(path);
    // Opened directly first because errno gives a precise reason, which SQLite's general "cannot
    // open" does not. It must stay before the SQLite connection: on POSIX systems, closing any
    // descriptor of a file drops the locks the process holds on it.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(Problem::Unreadable,
                    QStringLiteral("Impossibile leggere l'archivio dei pazienti \"%1\": %2.")
                            .arg(shown, Files::reasonOf(errno)) +
                        untouched,
                    errorMessage);
    char header[16] = {};
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    const QString notOurs =
        QStringLiteral("Il file \"%1\" non è un archivio dei pazienti di Dentarc.").arg(shown) +
        untouched;
    // A file shorter than 16 bytes, even an empty one, ends here as not an archive of this
    // program, instead of being taken by SQLite for a new database.
    if (got != 16 || QByteArray(header, 16) != QByteArray("SQLite format 3\0", 16))
        return fail(Problem::NotDentarc, notOurs, errorMessage);
    const QString readOnly = readOnlyMessage(path);
    if (!info.isWritable())
        return fail(Problem::ReadOnly, readOnly, errorMessage);
    const QString busy =
        QStringLiteral(
            "L'archivio dei pazienti \"%1\" è in uso da un altro programma, che ne "
            "impedisce la lettura. Chiudere l'altro programma e riprovare.")
            .arg(shown) +
        untouched;
    // Unlike the texts above, this one keeps %1 and %2 open until `failed` knows the detail.
    const QString damaged =
        QStringLiteral("L'archivio dei pazienti \"%1\" è danneggiato (%2).") + untouched +
        QStringLiteral(" Ripristinare una copia di sicurezza o rivolgersi all'assistenza.");
    // A failure of the storage: another program holding the file is not
    // damage.
    auto failed = [&](const QSqlError& error, const QString& detail = QString()) {
        // `detail` replaces only the reason given for damage; a busy or read-only archive keeps
        // its ready-made message.
        if (Dialect::failureOf(error) == Dialect::Failure::Busy)
            return fail(Problem::Busy, busy, errorMessage);
        if (Dialect::failureOf(error) == Dialect::Failure::ReadOnly)
            return fail(Problem::ReadOnly, readOnly, errorMessage);
        return fail(Problem::Damaged,
                    damaged.arg(shown, detail.isEmpty() ? describe(error) : detail), errorMessage);
    };

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    if (!db.open())
        return fail(Problem::Unreadable,
                    QStringLiteral("Impossibile aprire l'archivio dei pazienti \"%1\": %2.")
                            .arg(shown, describe(db.lastError())) +
                        untouched,
                    errorMessage);
    Dialect::configure(db);
    // Another program's lock is told after a short wait, not a long freeze.
    Dialect::setBusyTimeout(db, 1000);
    // Asked again of the connection itself, since SQLite falls back to reading only when it cannot
    // open a file for writing: a successful open does not prove that saving will work.
    if (Dialect::isReadOnly(db))
        return fail(Problem::ReadOnly, readOnly, errorMessage);

    QSqlQuery q(db);
    // Read here although `checkSchema` tests the same mark: there a foreign file would come back
    // as a failed check and be reported as damaged, here it is reported as not ours.
    if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next())
        return failed(q.lastError());
    if (q.value(0).toInt() != Schema::kApplicationId)
        return fail(Problem::NotDentarc, notOurs, errorMessage);
    QString problem;
    QList<const ColumnDef*> later;
    // With the `later` list given, columns of later versions that are missing do not stop the
    // opening; they become the work of `upgrade`.
    if (!checkSchema(db, &problem, &later))
        return failed(q.lastError(), problem);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return failed(q.lastError());
    const int version = q.value(0).toInt();
    if (version > Schema::kSchemaVersion)
        return fail(Problem::Newer,
                    QStringLiteral("L'archivio dei pazienti \"%1\" è stato scritto da una "
                                   "versione più recente di Dentarc (archivio di versione %2; "
                                   "questo programma conosce fino alla versione %3). Installare "
                                   "la versione più recente del programma.")
                            .arg(shown)
                            .arg(version)
                            .arg(Schema::kSchemaVersion) +
                        untouched,
                    errorMessage);
    // Either sign is enough: a file that already carries the current version number but lacks one
    // of the later columns is upgraded too.
    const bool older = version < Schema::kSchemaVersion || !later.isEmpty();
    // The last query still stands on its row, and an unfinished statement keeps SQLite's read
    // lock; it is released before the copy and the upgrade's transaction.
    q.finish();
    QSqlError upgradeError;
    if (older) {
        // The archive as this version found it stays as a checked copy.
        const Backup::Result copy = Backup::make(db, Backup::folderFor(path));
        if (!copy.ok)
            return fail(Problem::Upgrade,
                        QStringLiteral("Impossibile aggiornare l'archivio dei pazienti \"%1\" "
                                       "alla nuova versione del programma: prima serve una "
                                       "copia di sicurezza. %2")
                                .arg(shown, copy.message) +
                            untouched,
                        errorMessage);
    }
    // `problem` and `upgradeError` are both filled by `upgrade`: the error tells a busy archive,
    // which can be tried again, from an upgrade that failed for another reason.
    if (older && !upgrade(db, later, &problem, &upgradeError)) {
        if (Dialect::failureOf(upgradeError) == Dialect::Failure::Busy)
            return fail(Problem::Busy, busy, errorMessage);
        return fail(Problem::Upgrade,
                    QStringLiteral("Impossibile aggiornare l'archivio dei pazienti \"%1\" "
                                   "alla nuova versione del programma: %2.")
                            .arg(shown, problem) +
                        untouched,
                    errorMessage);
    }
    // Reading the last page of the table finds a truncated or garbled file
    // now rather than in the middle of the work.
    if (!q.exec(QStringLiteral("SELECT max(ID), count(*) FROM Pazienti")) || !q.next())
        return failed(q.lastError());
    // Archives made by earlier versions get the indexes of the searches; an
    // archive that cannot take them is still used, its searches are slower.
    for (const QString& statement : Dialect::supportIndexes())
        q.exec(statement);
    // From here on the user is working, so the usual waiting time replaces the 1000 ms used for
    // opening. The early returns above need not restore it, because `open` closes their
    // connection.
    Dialect::setBusyTimeout(db, Dialect::kBusyTimeoutMs);
    return true;
}

qint64 Database::pagesRead() const {
    return Dialect::pagesRead(connection());
}

qint64 Database::pagesWritten() const {
    return Dialect::pagesWritten(connection());
}

void Database::dropCache() {
    Dialect::dropCache(connection());
}

// Maps each kind of failure to a fixed number; ReadOnly and CannotOpen share 3051. A kind without
// a case of its own leaves the switch and gets 3146, as Other does.
int Database::errorNumber(const QSqlError& error) {
    using F = Dialect::Failure;
    switch (Dialect::failureOf(error)) {
        case F::Busy:
            return 3218;
        case F::Full:
            return 3026;
        case F::ReadOnly:
        case F::CannotOpen:
            return 3051;
        case F::Io:
            return 3043;
        case F::Corrupt:
            return 3049;
        case F::Constraint:
            return 3022;
        case F::Other:
            break;
    }
    return 3146;
}

// Works on the connection opened by `open`, not on a new one, so the archive must be open.
bool Database::isSound(QString* problem) const {
    return Dialect::integrityCheck(connection(), problem);
}

// Recognizes an archive from its first 72 bytes without opening it as a database. It says whose
// file it is, not whether its contents are whole; `checkCopy` does that.
bool Database::isDentarcFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(72);
    if (header.size() < 72 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return false;
    // The application id stands at offset 68, most significant byte first.
    const auto* b = reinterpret_cast<const uchar*>(header.constData()) + 68;
    // The bytes 01 02 03 04 give 0x01020304 on any machine, whatever its own byte order. They are
    // widened to unsigned before the shift, so that a first byte of 0x80 or more does not run into
    // a sign bit.
    const quint32 id = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    return id == quint32(Schema::kApplicationId);
}

QString Database::readOnlyMessage(const QString& path, const QString& reason) {
    // Path and reason are filled in by one call, so a "%2" that happens to be in the path is not
    // taken for the reason's place. Without a reason the parentheses disappear as well.
    return QStringLiteral(
               "L'archivio dei pazienti \"%1\" è in sola lettura%2: Dentarc non potrebbe "
               "salvarvi i dati. Renderlo scrivibile (o copiarlo in una cartella "
               "scrivibile) e avviare di nuovo il programma.")
               .arg(QDir::toNativeSeparators(path),
                    reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)) +
           QStringLiteral(" Il file non è stato modificato.");
}

// The known kinds get a fixed sentence that an office can act on. Only the rest show the
// database's own words, and the driver's general text when the database gave none.
QString Database::describe(const QSqlError& error) {
    using F = Dialect::Failure;
    switch (Dialect::failureOf(error)) {
        case F::Busy:
            return QStringLiteral(
                "L'archivio è bloccato da un altro utente o programma; "
                "riprovare più tardi.");
        case F::Full:
            return QStringLiteral("Il disco è pieno: impossibile salvare i dati.");
        case F::ReadOnly:
            return QStringLiteral("L'archivio è in sola lettura: impossibile salvare i dati.");
        case F::CannotOpen:
            return QStringLiteral("Impossibile aprire il file dell'archivio.");
        case F::Io:
            return QStringLiteral("Errore di lettura o scrittura sul disco.");
        case F::Corrupt:
            return QStringLiteral(
                "Il file dell'archivio è danneggiato o non è un archivio valido.");
        case F::Constraint:
            return QStringLiteral("Il valore immesso viola un vincolo dell'archivio.");
        case F::Other:
            break;
    }
    const QString native = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return QStringLiteral("Errore dell'archivio: %1").arg(native);
}
