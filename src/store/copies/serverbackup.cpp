/*
 * Copies a PostgreSQL archive to a dump file and restores one into an empty database, by running
 * pg_dump and pg_restore. Each run goes through `run`, which builds the environment, waits, and
 * turns a failure into a phrase the callers set into their Italian messages. `make` shares the
 * turn, naming and partial files of the local copies, asks the server before dumping, and renames
 * the dump only after `check` has accepted it. `restore` goes the other way: check the file, see
 * that the database is empty, load it in one transaction, check the result, then give the groups
 * their rights again. Connections opened here have unique names and are removed once their handles
 * are out of scope.
 */
#include "serverbackup.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

#include "archivechecks.h"
#include "archivetexts.h"
#include "dialect_postgres.h"
#include "files.h"
#include "serverconnect.h"
#include "serverpasswords.h"
#include "serverroles.h"
#include "witnesses.h"

namespace ServerBackup {

namespace {

// The newest version of a PostgreSQL client program that is installed.
QString tool(const QString& name) {
    // Each version has its own directory here, as on Debian and its relatives; elsewhere the list
    // is empty and the search path below decides.
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    // Compares digits as numbers, so "15" sorts ahead of "9.6"; as plain text the old version
    // would come first.
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(),
              [&](const QString& a, const QString& b) { return numeric.compare(a, b) > 0; });
    // A version's directory may lack the program asked for, so the first one that really has it
    // wins, not simply the highest number.
    for (const QString& v : std::as_const(versions)) {
        const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(v, name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    // Empty when the program is not found here either; `run` and `dumpVersion` test for that.
    return QStandardPaths::findExecutable(name);
}

// A phrase without capital or full stop, because callers set it inside a sentence of their own.
QString missingTool(const QString& name) {
    return QStringLiteral(
               "il programma %1 non è installato su questo computer (pacchetto "
               "postgresql-client)")
        .arg(name);
}

// `output` is filled once the tool has ended by itself, `said` whenever `ok` is false. A cancelled
// run has `ok` false too, so callers that test `ok` alone treat it as a failure.
struct Outcome {
    bool ok = false;
    bool cancelled = false;
    QString output;
    QString said;  // what went wrong, in the tool's words
};

// Runs a tool of PostgreSQL on the server of `address`: the address goes in
// its environment, never into a command line, and the tool never asks for a
// password (the password file gives it, or the one typed at start).
Outcome run(const QString& name, const QStringList& arguments, const ServerAddress& address,
            const KeepWaiting& keepWaiting) {
    Outcome o;
    const QString program = tool(name);
    if (program.isEmpty()) {
        o.said = missingTool(name);
        return o;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings of libpq inherited from the session, such as PGHOST or PGOPTIONS, could send the
    // tool to another server than `address` names. PGPASSFILE stays, since it says where the
    // password file lies. The loop runs over a copy of the keys, so removing inside it is sound.
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("PG")) && key != QLatin1String("PGPASSFILE"))
            env.remove(key);
    // An empty host is left unset, and libpq then uses its own default; the same holds for the
    // user below.
    if (!address.host.isEmpty())
        env.insert(QStringLiteral("PGHOST"), address.host);
    env.insert(QStringLiteral("PGPORT"), QString::number(address.port));
    if (!address.user.isEmpty())
        env.insert(QStringLiteral("PGUSER"), address.user);
    env.insert(QStringLiteral("PGDATABASE"), address.database);
    env.insert(QStringLiteral("PGSSLMODE"), address.sslmode);
    // Limits the seconds spent connecting, not the length of the copy, which may run far longer.
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    env.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("Dentarc"));
    // A password typed at start reaches the tool in its environment, which
    // only this account can read, never on its command line.
    const QString password = ServerPasswords::passwordFor(address);
    // Set only when there is one: without it libpq turns to the password file.
    if (!password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), password);
    QProcess p;
    p.setProcessEnvironment(env);
    // With this option a missing password ends the tool with an error instead of a prompt nobody
    // would see. The arguments go as a list with no shell between, so spaces and quotes in paths
    // need no escaping.
    p.start(program, QStringList{QStringLiteral("--no-password")} + arguments);
    if (!p.waitForStarted()) {
        o.said = p.errorString();
        return o;
    }
    QElapsedTimer clock;
    clock.start();
    // With a callback the wait is cut into steps of 100 ms so that the user can be asked in
    // between; without one it has no limit.
    if (keepWaiting) {
        while (!p.waitForFinished(100)) {
            // `waitForFinished` also answers false for a process that has already ended; without
            // this test the loop would go on asking about a tool that is gone.
            if (p.state() == QProcess::NotRunning)
                break;
            if (!keepWaiting(clock.elapsed())) {
                // Killed and then waited for, so the tool is no longer writing when the caller
                // removes its partial file.
                p.kill();
                p.waitForFinished();
                o.cancelled = true;
                o.said = QStringLiteral("annullata");
                return o;
            }
        }
        // Says the wait is over, and only when the tool ended by itself: a callback that answered
        // false has returned above and gets no -1.
        keepWaiting(-1);
    } else {
        p.waitForFinished(-1);
    }
    o.output = QString::fromUtf8(p.readAllStandardOutput());
    // Of these lines the last two are kept for the message: with five, `mid(3)` takes the fourth
    // and fifth; with one, the maximum with 0 keeps the start from going negative.
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both are needed: the exit code means something only when the tool ended normally and was not
    // stopped by a signal.
    o.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (o.ok)
        return o;
    // The callers asked the server first, with its refusals said by their
    // codes: what is left is the tool's own words.
    const QString words = lines.mid(std::max<qsizetype>(0, lines.size() - 2)).join(' ');
    if (words.isEmpty())
        o.said = QStringLiteral("%1 è terminato con errore").arg(name);
    else
        o.said = QStringLiteral("%1 non è riuscito (%2)").arg(name, words);
    return o;
}

// Gives the address only when it can be used, and writes `message` only when it cannot, so callers
// may pass the field of their own result.
std::optional<ServerAddress> addressOf(const QString& text, QString* message) {
    QString refusal;
    const std::optional<ServerAddress> a = ServerAddress::parse(text, &refusal);
    // Two ways to fail: text that is no server address gives no value, while an address that is
    // understood but not accepted comes with its refusal.
    if (!a || !refusal.isEmpty()) {
        *message = QStringLiteral("L'indirizzo dell'archivio condiviso non può essere usato: %1.")
                       .arg(a ? refusal : QStringLiteral("non è l'indirizzo di un server"));
        return std::nullopt;
    }
    return a;
}

// Each run of other characters becomes one underscore: "studio nord/2" gives "studio_nord_2". With
// the slash gone, the name cannot add a folder level.
QString safeName(QString text) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]+"));
    text.replace(other, QStringLiteral("_"));
    return text;
}

}  // namespace

// %2 stands twice in the text and one argument fills both: 15 against 16 names version 16 and the
// package postgresql-client-16.
QString tooOldForServer(int dump, int server) {
    return QStringLiteral(
               "il programma pg_dump di questo computer (versione %1) è più vecchio del server "
               "(versione %2): installare il pacchetto postgresql-client-%2")
        .arg(dump)
        .arg(server);
}

namespace {

// The major version of the installed pg_dump (0 when unknown).
int dumpVersion() {
    // Found through the same `tool` as the copy itself, so the version read is that of the program
    // `run` will start.
    const QString program = tool(QStringLiteral("pg_dump"));
    if (program.isEmpty())
        return 0;
    QProcess p;
    p.start(program, {QStringLiteral("--version")});
    // Ten seconds are plenty for a program that just prints its version; a failure counts as
    // unknown, and `dumpRefused` does not refuse on that.
    if (!p.waitForFinished(10000))
        return 0;
    // "pg_dump (PostgreSQL) 15.5 (Debian 15.5-0+deb12u1)"
    static const QRegularExpression number(QStringLiteral("\\)\\s+(\\d+)"));
    // The first closing bracket followed by digits is the one after "PostgreSQL", so the sample
    // above gives 15 and the packager's part is not reached.
    const QRegularExpressionMatch m = number.match(QString::fromLatin1(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Why the copy cannot be made of the server at `address` before pg_dump
// runs; empty when nothing stands in the way.
QString dumpRefused(const ServerAddress& address) {
    // Qt keeps connections by name, and reusing one would replace a connection already open; the
    // random part avoids that.
    const QString name = QStringLiteral("copia-") + QUuid::createUuid().toString(QUuid::Id128);
    QString refused;
    {
        // The inner block ends the life of `db` and its query before `removeDatabase`, which would
        // otherwise find the connection still in use.
        QSqlDatabase db = Dialect::Postgres::addConnection(address, name);
        if (!db.open()) {
            refused = ArchiveTexts::serverRefusal(ServerConnect::refusalOf(db));
        } else {
            QSqlQuery q(db);
            // The server gives its version as one number: 160002 / 10000 is 16, and 90624 gives 9.
            // A query that fails leaves 0, for unknown.
            const int server = q.exec(QStringLiteral("SHOW server_version_num")) && q.next()
                                   ? q.value(0).toInt() / 10000
                                   : 0;
            const int dump = dumpVersion();
            // An equal or newer pg_dump passes. When either version is unknown nothing is refused
            // here, and pg_dump has its own say later.
            if (server > 0 && dump > 0 && dump < server)
                refused = tooOldForServer(dump, server);
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return refused;
}

}  // namespace

// "studio" on host "srv" gives "srv-studio" at port 5432 and "srv-5433-studio" at port 5433. The
// port is put in front first and the host after it, hence that order. Text that cannot be parsed
// serves as the name itself, once cleaned.
QString folderFor(const QString& address) {
    QString refusal;
    const std::optional<ServerAddress> a = ServerAddress::parse(address, &refusal);
    // A server on another port than the usual one has it in the name, so
    // that two servers of one computer keep their copies apart (the usual
    // port's folders keep their names).
    QString name = a ? a->database : address;
    if (a && a->port != 5432)
        name.prepend(QString::number(a->port) + QLatin1Char('-'));
    if (a && !a->host.isEmpty())
        name.prepend(a->host + QLatin1Char('-'));
    name = safeName(name);
    // An archive on a server has no folder of its own on this computer, so its copies lie beside
    // the default local archive.
    return QFileInfo(Files::defaultArchivePath())
        .dir()
        .filePath(QStringLiteral("backup-condiviso/") + name);
}

// Reads the dump's table of contents and contacts no server, which is why an empty address will
// do. It shows that pg_restore can read the file and that the expected tables are in it; the rows
// themselves are not read back.
bool check(const QString& dumpPath, QString* problem) {
    Outcome o = run(QStringLiteral("pg_restore"), {QStringLiteral("--list"), dumpPath},
                    ServerAddress{}, {});
    if (!o.ok) {
        *problem = o.said;
        return false;
    }
    // The table of the patients with its rows, and the mark of this program.
    static const QRegularExpression patients(QStringLiteral("TABLE DATA \\S+ pazienti "));
    // An entry reads like "TABLE DATA public dentarc owner": `\S+` takes the schema, and the space
    // after the table's name keeps out longer names that begin the same way.
    static const QRegularExpression mark(QStringLiteral("TABLE DATA \\S+ dentarc "));
    if (!o.output.contains(patients) || !o.output.contains(mark)) {
        *problem = QStringLiteral("non è una copia di un archivio di Dentarc");
        return false;
    }
    return true;
}

// Returns at the first step that fails, with `ok` false and the reason in `message`. Once the
// partial file exists, each failing step removes it, so the dated name appears only for a dump
// that passed `check`.
Backup::Result make(const QString& address, const QString& folder, const KeepWaiting& keepWaiting,
                    const QDateTime& now) {
    Backup::Result result;
    const std::optional<ServerAddress> a = addressOf(address, &result.message);
    if (!a)
        return result;
    if (!Backup::makeCopyFolder(folder, &result))
        return result;
    QString reason;
    // One copy at a time into a folder; what an interrupted copy left goes.
    Backup::FolderTurn turn;
    // No callback is passed here, so the wait for the folder goes on up to the limit inside
    // `FolderTurn`; `keepWaiting` covers the run of pg_dump alone.
    if (!turn.take(folder, {}, &result))
        return result;
    Backup::removeLeftovers(folder);
    const QString target = Backup::targetIn(folder, now, false, QStringLiteral(".dump"));
    const QString partial = Backup::partialOf(target);
    {
        QFile f(partial);
        // Made here, empty and for the owner only, because pg_dump writes into a file it finds and
        // leaves its permissions alone. NewOnly refuses a name already in use. The block closes
        // the file before pg_dump opens it.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            result.message = Backup::cannotWriteIn(folder, f.errorString());
            return result;
        }
    }
    Files::setPermissionsByFolder(partial);
    // The server is asked first: a refusal is said by its code, and a
    // pg_dump older than the server (which would refuse it in English) is
    // named with the package that mends it.
    if (const QString refused = dumpRefused(*a); !refused.isEmpty()) {
        QFile::remove(partial);
        result.message = QStringLiteral(
                             "Impossibile fare la copia di sicurezza dell'archivio "
                             "condiviso \"%1\": %2.")
                             .arg(a->text(), refused);
        return result;
    }
    // The history's head before the copy: the copy holds at least that.
    const std::optional<QString> head = Witnesses::headBefore(address);
    // The custom format is a single file that pg_restore can both list and load in part; `check`
    // and `groupsInCopy` depend on that.
    const Outcome o = run(QStringLiteral("pg_dump"),
                          {QStringLiteral("--format=custom"), QStringLiteral("--file"), partial},
                          *a, keepWaiting);
    QString problem;
    if (!o.ok) {
        QFile::remove(partial);
        result.message = QStringLiteral(
                             "Impossibile fare la copia di sicurezza dell'archivio "
                             "condiviso \"%1\": %2.")
                             .arg(a->text(), o.said);
        return result;
    }
    // Run on the partial file, while the message names the target, the name the user would have
    // seen.
    if (!check(partial, &problem)) {
        QFile::remove(partial);
        result.message = QStringLiteral(
                             "La copia di sicurezza \"%1\" non ha superato il "
                             "controllo (%2) ed è stata eliminata.")
                             .arg(QDir::toNativeSeparators(target), problem);
        return result;
    }
    // Synced before the rename, so that after a power cut the final name does not stand on data
    // that never reached the disk.
    if (!Files::syncFile(partial) || !Files::replace(partial, target, &reason)) {
        QFile::remove(partial);
        result.message = QStringLiteral("Impossibile completare la copia di sicurezza \"%1\": %2.")
                             .arg(QDir::toNativeSeparators(target), reason);
        return result;
    }
    // Written once the dump has its final name, since the witness goes beside that file. Without a
    // head the copy still counts, just with no witness.
    if (head)
        Witnesses::writeBeside(target, address, *head);
    result.ok = true;
    result.path = target;
    return result;
}

namespace {

// The group roles the copy's archive gave the chairs' rights to, read from
// the copy's own grants on the table of the patients (pg_restore writes
// them out as statements; nothing of them is run). The owner's implicit
// rights ("ALL") are not a group's.
QStringList groupsInCopy(const QString& dumpPath) {
    // First the contents are listed and the grants on the patients' table picked out, then
    // pg_restore writes out just those entries as SQL, which is parsed below. When a step fails
    // the list is empty.
    const Outcome listed = run(QStringLiteral("pg_restore"), {QStringLiteral("--list"), dumpPath},
                               ServerAddress{}, {});
    if (!listed.ok)
        return {};
    QStringList grants;
    // An entry looks like "4001; 0 0 ACL public TABLE pazienti owner"; the spaces around the two
    // words keep out tables whose names merely contain them.
    for (const QString& line : listed.output.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String(" ACL ")) && line.contains(QLatin1String(" pazienti ")))
            grants << line;
    if (grants.isEmpty())
        return {};
    QTemporaryFile list;
    if (!list.open())
        return {};
    list.write(grants.join(QLatin1Char('\n')).toUtf8() + '\n');
    // pg_restore opens the list by its name while this object still holds it, so the text must
    // have left the buffer first. The file goes when `list` leaves scope.
    list.flush();
    // With "--file=-" and no database named, pg_restore prints the statements to its output
    // instead of running them.
    const Outcome script =
        run(QStringLiteral("pg_restore"),
            {QStringLiteral("--use-list=") + list.fileName(), QStringLiteral("--file=-"), dumpPath},
            ServerAddress{}, {});
    if (!script.ok)
        return {};
    // Captures the role, quoted or plain. Plain names start with a small letter or an underscore,
    // so a grant to the keyword PUBLIC does not match.
    static const QRegularExpression grant(
        QStringLiteral("^GRANT (?!ALL )[A-Z, ]+ ON TABLE (?:public\\.)?pazienti TO "
                       "(\"(?:[^\"]|\"\")+\"|[a-z_][a-z0-9_$]*);$"));
    QStringList groups;
    for (const QString& line : script.output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = grant.match(line.trimmed());
        if (!m.hasMatch())
            continue;
        QString role = m.captured(1);
        // Undoes the quoting of SQL: the outer quotes go and each doubled one becomes single, so
        // "Sala ""A""" is read as Sala "A". The bare name is what `pg_roles` holds.
        if (role.startsWith(QLatin1Char('"')))
            role =
                role.mid(1, role.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        // A group may appear in more than one grant; it is kept once, so its rights are given
        // once.
        if (role != QLatin1String("PUBLIC") && !groups.contains(role))
            groups << role;
    }
    return groups;
}

// The statements a technician runs for a group, one per line.
QString statementsFor(const QString& group) {
    // The separator closes each statement but the last, whose semicolon is added here. The
    // statements are the same ones `giveGroupsTheirRights` runs, so the technician gets exactly
    // what was tried.
    return ServerRoles::ownerStatements(group).join(QStringLiteral(";\n")) + QLatin1Char(';');
}

// The rights of the copy's groups given again on the restored archive, as
// the owner gives them at first; what could not be given is said with the
// statements to run. Empty when the copy had no group.
QString giveGroupsTheirRights(const QString& dumpPath, const ServerAddress& address) {
    const QStringList groups = groupsInCopy(dumpPath);
    if (groups.isEmpty())
        return QString();
    const QString name = QStringLiteral("permessi-") + QUuid::createUuid().toString(QUuid::Id128);
    QStringList given;
    QStringList said;
    {
        QSqlDatabase db = Dialect::Postgres::addConnection(address, name);
        const bool open = db.open();
        // Groups are handled one by one, and a failure with one does not stop the next. When the
        // connection did not open, each group still gets its own notice with the statements to
        // run.
        for (const QString& group : groups) {
            QSqlQuery q(db);
            // The name comes out of a file, so it is bound as a value and not written into the
            // statement.
            q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
            q.addBindValue(group);
            if (!open || !q.exec()) {
                said << QStringLiteral(
                            "i permessi del gruppo \"%1\" non si sono potuti ridare (%2): il "
                            "proprietario dell'archivio esegua:\n%3")
                            .arg(group,
                                 open ? ArchiveTexts::describe(q.lastError())
                                      : ArchiveTexts::serverRefusal(ServerConnect::refusalOf(db)),
                                 statementsFor(group));
                continue;
            }
            // A missing group is not created here; the notice asks the administrator for it, then
            // the owner for the rights.
            if (!q.next()) {
                said << QStringLiteral(
                            "il gruppo \"%1\" delle postazioni non esiste su questo server: "
                            "l'amministratore lo crei (CREATE ROLE %2 NOLOGIN; e un utente per "
                            "persona IN ROLE %2), poi il proprietario dell'archivio esegua:\n%3")
                            .arg(group, ServerRoles::quoted(group), statementsFor(group));
                continue;
            }
            // One transaction for each group, so it gets the whole set of rights or none. After
            // the first failure `&&` skips the remaining statements, and `q` keeps the error of
            // the one that failed.
            bool ok = db.transaction();
            for (const QString& statement : ServerRoles::ownerStatements(group))
                ok = ok && q.exec(statement);
            if (ok && db.commit()) {
                given << QStringLiteral("\"%1\"").arg(group);
                continue;
            }
            const QString why = ArchiveTexts::describe(q.lastError());
            db.rollback();
            said << QStringLiteral(
                        "i permessi del gruppo \"%1\" non si sono potuti ridare (%2): il "
                        "proprietario dell'archivio esegua:\n%3")
                        .arg(group, why, statementsFor(group));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // The text is appended to the message of `restore`, hence the leading space; each group that
    // failed starts a paragraph of its own.
    QString text;
    if (!given.isEmpty())
        text += QStringLiteral(" Al gruppo %1 delle postazioni sono stati ridati i permessi.")
                    .arg(given.join(QStringLiteral(", ")));
    for (const QString& s : std::as_const(said))
        text += QStringLiteral("\n\nAttenzione: ") + s;
    return text;
}

}  // namespace

// Refuses before touching anything when the file, the connection or the database is not fit. True
// means the archive was loaded and passed its check; `message` is filled either way.
bool restore(const QString& dumpPath, const QString& address, QString* message,
             const KeepWaiting& keepWaiting) {
    const std::optional<ServerAddress> a = addressOf(address, message);
    if (!a)
        return false;
    const QString shownCopy = QDir::toNativeSeparators(dumpPath);
    QString problem;
    if (!check(dumpPath, &problem)) {
        *message = QStringLiteral(
                       "La copia \"%1\" non può essere ripristinata: %2. Nessun "
                       "database è stato modificato.")
                       .arg(shownCopy, problem);
        return false;
    }
    // Only into an empty database: a copy is never mixed with other data.
    const QString name = QStringLiteral("ripristino-") + QUuid::createUuid().toString(QUuid::Id128);
    // Three states: no value when the server could not be reached or asked, with the reason in
    // `why`; false when the database holds something; true when the restore may go on.
    std::optional<bool> empty;
    QString why;
    {
        QSqlDatabase db = Dialect::Postgres::addConnection(*a, name);
        if (db.open()) {
            QSqlError error;
            empty = Dialect::Postgres::isEmpty(db, &error);
            if (!empty)
                why = ArchiveTexts::describe(error);
            db.close();
        } else {
            why = ArchiveTexts::serverRefusal(ServerConnect::refusalOf(db));
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!empty) {
        *message = QStringLiteral("Impossibile collegarsi all'archivio condiviso \"%1\": %2.")
                       .arg(a->text(), why);
        return false;
    }
    if (!*empty) {
        *message = QStringLiteral(
                       "Il database \"%1\" non è vuoto: una copia si ripristina solo in "
                       "un database vuoto, per non mescolarla con altri dati. Nessun "
                       "database è stato modificato.")
                       .arg(a->text());
        return false;
    }
    QString quotedName = a->database;
    // Backslashes must be doubled before quotes are escaped: the other way round, the ones added
    // for the quotes would be doubled too. "l'arco" becomes "l\'arco".
    quotedName.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quotedName.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    // The name goes as a connection string, so one holding "=" is not itself parsed as settings.
    // Owners and grants are left out because their roles may not exist on this server, and with
    // --exit-on-error the first would end the restore. The single transaction is what lets the
    // message below say the database stayed empty.
    const Outcome o =
        run(QStringLiteral("pg_restore"),
            {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
             QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
             QStringLiteral("--dbname=dbname='%1'").arg(quotedName), dumpPath},
            *a, keepWaiting);
    if (!o.ok) {
        *message = QStringLiteral(
                       "Il ripristino della copia \"%1\" non è riuscito: %2. Il "
                       "database \"%3\" è rimasto vuoto.")
                       .arg(shownCopy, o.said, a->text());
        return false;
    }
    qint64 patients = 0;
    // The load is already committed, so a failure here undoes nothing: the message says the copy
    // was restored but did not pass, and the answer is false.
    if (!ArchiveChecks::checkServer(address, &problem, &patients)) {
        *message = QStringLiteral(
                       "La copia \"%1\" è stata ripristinata in \"%2\", ma l'archivio "
                       "non ha superato il controllo: %3.")
                       .arg(shownCopy, a->text(), problem);
        return false;
    }
    *message = QStringLiteral("Ripristinata la copia \"%1\" nel database \"%2\" (%3).")
                   .arg(shownCopy, a->text(), ArchiveTexts::patients(patients)) +
               giveGroupsTheirRights(dumpPath, *a);
    // Rights that could not be given again do not make the restore fail; the message carries them
    // with the statements to run.
    return true;
}

}  // namespace ServerBackup
