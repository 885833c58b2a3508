#include "commandline.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <optional>

#include "archivechecks.h"
#include "archivecommands.h"
#include "archivelock.h"
#include "archivetexts.h"
#include "backup.h"
#include "database.h"
#include "dialect.h"
#include "files.h"
#include "history.h"
#include "historycheck.h"
#include "historytexts.h"
#include "localsettings.h"
#include "schema.h"
#include "serverarchive.h"
#include "serverbackup.h"
#include "startup.h"
#include "thinning.h"
#include "witnesses.h"

namespace CommandLine {

namespace {

// The exit of --check on an archive of a newer version of the program.
constexpr int kExitNewer = 4;
// The exits of --check on an archive whose history was altered, and on one
// whose rows were changed without leaving it.
constexpr int kExitHistoryAltered = 5;
constexpr int kExitRowsChanged = 6;

void say(FILE* to, const QString& text) {
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

int backup(const QString& path, const QString& folder) {
    const QString name = QStringLiteral("dentarc-command-line");
    Backup::Result result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        if (!db.open()) {
            result.message =
                QStringLiteral("Impossibile aprire l'archivio dei pazienti \"%1\": %2.")
                    .arg(QDir::toNativeSeparators(path), ArchiveTexts::describe(db.lastError()));
        } else {
            result = Backup::make(db, folder);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!result.ok) {
        say(stderr, result.message);
        return result.busy ? 3 : 1;
    }
    say(stdout,
        QStringLiteral("Copia di sicurezza creata: %1").arg(QDir::toNativeSeparators(result.path)));
    // The folder is thinned as the archive's own copies are.
    const QString warning =
        Backup::clockWarning(Backup::prune(folder, Backup::now(), Backup::lastSaveOf(path)));
    if (!warning.isEmpty())
        say(stderr, warning);
    if (QFileInfo(folder).canonicalFilePath() ==
        QFileInfo(LocalSettings::copyAlsoIn()).canonicalFilePath())
        LocalSettings::setLastCopyAlsoIn(QDateTime::currentDateTime());
    return 0;
}

// A run that ended abruptly in the middle of a save leaves a journal that
// the next opening for writing plays back, as the program's start does. The
// check and the copy read only: they play it back first, when the program
// is not running (while it runs, the journal is its own). 0 when the
// command may go on, else its exit status (the user told why).
int recoverJournal(const QString& path) {
    if (QFileInfo(path + QStringLiteral("-journal")).size() <= 0)
        return 0;
    const QString lockPath = QFileInfo(path).canonicalFilePath() + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        // A lock nobody can be known to hold keeps the journal from being
        // played back: the user is told what stands in the way.
        if (const auto doubt = ArchiveLock::unknownOwner(lock, lockPath)) {
            say(stderr, *doubt + QStringLiteral(" L'archivio ha il giornale di un salvataggio "
                                                "interrotto, che si può applicare solo senza il "
                                                "blocco: se Dentarc non è aperto, rimuovere il "
                                                "blocco e ripetere il comando."));
            return 2;
        }
        return 0;
    }
    const QString name = QStringLiteral("dentarc-journal");
    bool ok = false;
    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && q.next();
            error = q.lastError();
        } else {
            error = db.lastError();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (ok)
        return 0;
    // Another program writing the archive now: its journal is no leftover.
    switch (Dialect::failureOf(error)) {
        case Dialect::Failure::Busy:
            say(stderr, ArchiveTexts::busy(path));
            return 3;
        case Dialect::Failure::ReadOnly:
        case Dialect::Failure::CannotOpen:
            say(stderr,
                ArchiveTexts::readOnly(path, QStringLiteral("e ha il giornale di un salvataggio "
                                                            "interrotto, che solo un'apertura in "
                                                            "scrittura può applicare")));
            return 2;
        default:
            break;
    }
    say(stderr, QStringLiteral("L'archivio dei pazienti \"%1\" ha il giornale di un "
                               "salvataggio interrotto che non si è potuto applicare: avviare "
                               "Dentarc una volta, poi ripetere il comando.")
                    .arg(QDir::toNativeSeparators(path)));
    return 2;
}

// The check of the history after the pages': its chain, and each patient's
// row against what its entries rebuild. `archive` names the archive as the
// messages do; what holds goes to `held`.
int checkHistory(const QString& database, const QString& archive, QString* held) {
    const History::Verdict v = ArchiveChecks::checkHistory(database);
    if (!v.readable) {
        say(stderr, QStringLiteral("La storia delle modifiche del%1 non si può leggere: %2.")
                        .arg(archive.mid(1), v.problem));
        return 1;
    }
    if (!v.present && v.due) {
        say(stderr, QStringLiteral("Manca la storia delle modifiche del%1: è stata tolta fuori da "
                                   "Dentarc.")
                        .arg(archive.mid(1)));
        return kExitHistoryAltered;
    }
    if (v.firstBroken != 0) {
        say(stderr, QStringLiteral("La storia delle modifiche del%1 è stata alterata fuori da "
                                   "Dentarc: la voce n. %2 non segue quella che la precede (una "
                                   "voce cambiata, tolta o spostata).")
                        .arg(archive.mid(1))
                        .arg(v.firstBroken));
        return kExitHistoryAltered;
    }
    // What the copies and this workstation saw of the history, and the
    // archive no longer holds.
    QString copy;
    if (const QString finding = Witnesses::findingForArchive(database, &copy); !finding.isEmpty()) {
        say(stderr, QStringLiteral("La storia delle modifiche del%1 è stata accorciata o cambiata "
                                   "fuori da Dentarc: %2.%3")
                        .arg(archive.mid(1), finding,
                             copy.isEmpty() ? QString()
                                            : QStringLiteral(" Quella copia (\"%1\") la conserva: "
                                                             "ripristinarla con --restore.")
                                                  .arg(QDir::toNativeSeparators(copy))));
        return kExitHistoryAltered;
    }
    if (!v.present)
        return 0;
    if (!v.differing.isEmpty()) {
        say(stderr, QStringLiteral("Nel%1 i dati di %2 non corrispondono alla storia delle "
                                   "modifiche: sono stati cambiati fuori da Dentarc (%3).")
                        .arg(archive.mid(1), ArchiveTexts::patients(v.patientsDiffering()),
                             History::namedDiffering(v)));
        return kExitRowsChanged;
    }
    if (v.present)
        *held = QStringLiteral(" La storia delle modifiche è integra (%1).")
                    .arg(v.entries == 1 ? QStringLiteral("1 voce")
                                        : QStringLiteral("%1 voci").arg(v.entries));
    return 0;
}

// A patient's history, newest first, without a display.
int printHistory(const QString& database, const QString& idText) {
    bool number = false;
    const qint64 id = idText.toLongLong(&number);
    if (!number || id <= 0) {
        say(stderr, QStringLiteral("\"%1\" non è il numero di un paziente. Vedere: dentarc --help")
                        .arg(idText));
        return 2;
    }
    const QString name = ArchiveChecks::connectionName(QStringLiteral("storia"));
    int exit = 0;
    {
        QString problem;
        if (!ArchiveChecks::openToRead(database, name, &problem)) {
            say(stderr, QStringLiteral("Impossibile leggere l'archivio \"%1\": %2.")
                            .arg(database, problem));
            exit = 2;
        } else {
            const QSqlDatabase db = QSqlDatabase::database(name, false);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT cognome, Nome FROM Pazienti WHERE ID = ?"));
            q.addBindValue(id);
            const bool stored = q.exec() && q.next();
            const QString patient = stored ? QStringLiteral("%1 %2")
                                                 .arg(q.value(0).toString(), q.value(1).toString())
                                                 .trimmed()
                                           : QString();
            QSqlError failure;
            const bool present = History::present(db);
            const auto entries =
                present ? History::of(db, id, &failure) : std::optional(QList<History::Entry>());
            if (!present && (ArchiveChecks::checkHistory(database).due ||
                             !Witnesses::findingForArchive(database).isEmpty())) {
                // An archive of a version with a history that has none: it
                // was removed, and "no change" would be untrue.
                say(stderr, QStringLiteral("L'archivio \"%1\" non ha la storia delle modifiche: "
                                           "è stata tolta fuori da Dentarc. Controllare "
                                           "l'archivio con --check.")
                                .arg(database));
                exit = kExitHistoryAltered;
            } else if (!entries) {
                say(stderr, QStringLiteral("Impossibile leggere la storia delle modifiche: %1.")
                                .arg(ArchiveTexts::describe(failure)));
                exit = 1;
            } else if (!stored && entries->isEmpty()) {
                say(stderr, QStringLiteral("Nell'archivio non c'è il paziente n. %1.").arg(id));
                exit = 2;
            } else {
                const QString title =
                    stored ? QStringLiteral(
                                 "Storia delle modifiche di %1 (paziente n. %2), "
                                 "dalla più recente:")
                                 .arg(patient.isEmpty() ? QStringLiteral("senza nome") : patient)
                                 .arg(id)
                           : QStringLiteral(
                                 "Storia delle modifiche del paziente n. %1 "
                                 "(eliminato), dalla più recente:")
                                 .arg(id);
                say(stdout, History::report(title, *entries));
            }
        }
        QSqlDatabase::database(name, false).close();
    }
    QSqlDatabase::removeDatabase(name);
    return exit;
}

int check(const QString& path) {
    const ArchiveChecks::CopyCheck checked = ArchiveChecks::inspectCopy(path);
    const QString& problem = checked.problem;
    const qint64 patients = checked.patients;
    const bool newer = checked.newer;
    const bool sound = checked.sound;
    if (checked.busy) {
        say(stderr, ArchiveTexts::busy(path));
        return 3;
    }
    if (newer) {
        // Whole or not, this program cannot judge nor use it.
        say(stderr, ArchiveTexts::newer(path, ArchiveChecks::versionOf(path).value_or(0),
                                        Schema::kSchemaVersion) +
                        (sound ? QString()
                               : QStringLiteral(" Il controllo delle pagine non è riuscito: "
                                                "%1.")
                                     .arg(problem)));
        return kExitNewer;
    }
    if (!sound) {
        say(stderr,
            QStringLiteral("L'archivio dei pazienti \"%1\" non ha superato il controllo: %2.")
                .arg(QDir::toNativeSeparators(path), problem));
        return 1;
    }
    QString held;
    if (const int altered = checkHistory(
            path,
            QStringLiteral(" l'archivio dei pazienti \"%1\"").arg(QDir::toNativeSeparators(path)),
            &held))
        return altered;
    say(stdout, QStringLiteral("L'archivio dei pazienti \"%1\" è integro: %2.%3")
                    .arg(QDir::toNativeSeparators(path), ArchiveTexts::patients(patients), held));
    return 0;
}

}  // namespace

namespace {

// The options, for reading the arguments; the help text is ours, in
// Italian.
struct Options {
    QCommandLineOption database{QStringLiteral("database"), QString(), QStringLiteral("FILE")};
    QCommandLineOption backup{QStringLiteral("backup")};
    QCommandLineOption check{QStringLiteral("check")};
    QCommandLineOption create{QStringLiteral("create")};
    QCommandLineOption restore{QStringLiteral("restore"), QString(), QStringLiteral("COPIA")};
    QCommandLineOption storia{QStringLiteral("storia"), QString(), QStringLiteral("ID")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};

    bool parse(QCommandLineParser& parser, const QStringList& arguments) const {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({database, backup, check, create, restore, storia, help, version});
        parser.addPositionalArgument(QStringLiteral("CARTELLA"), QString());
        return parser.parse(arguments);
    }
};

}  // namespace

QString helpText() {
    return QStringLiteral(
        "Uso: dentarc [--database FILE] [COMANDO]\n"
        "\n"
        "Senza comando apre le finestre di Dentarc, l'archivio dei pazienti implantari.\n"
        "\n"
        "Opzioni:\n"
        "  --database FILE     usa l'archivio FILE invece di quello predefinito\n"
        "                      (la chiave percorso del gruppo [archivio] di\n"
        "                      ~/.config/Dentarc/Dentarc.ini, altrimenti\n"
        "                      ~/.local/share/Dentarc/Dentarc.db)\n"
        "  -h, --help          mostra questo aiuto ed esce\n"
        "  -v, --version       mostra la versione ed esce\n"
        "\n"
        "Comandi, senza finestre e senza schermo:\n"
        "  --backup [CARTELLA] una copia controllata dell'archivio nella CARTELLA, che deve\n"
        "                      esistere (senza CARTELLA: quella di \"Copia anche in\")\n"
        "  --check             controlla l'archivio; non crea nulla\n"
        "  --create            crea un archivio nuovo\n"
        "  --restore COPIA     mette la COPIA al posto dell'archivio, che è messo da parte\n"
        "  --storia ID         stampa la storia delle modifiche del paziente ID\n"
        "\n"
        "Con --database postgresql://utente@server:porta/database (archivio condiviso):\n"
        "--backup fa la copia con pg_dump (senza CARTELLA: nella cartella dei dati di\n"
        "questo utente) e --restore ripristina la COPIA con pg_restore nel database,\n"
        "che deve essere vuoto.\n"
        "\n"
        "Stato di uscita: 0 fatto; 1 la copia o il controllo non sono riusciti; 2 archivio,\n"
        "cartella o opzioni sbagliati; 3 l'archivio è rimasto bloccato da un altro programma;\n"
        "4 l'archivio è di una versione più recente di Dentarc (--check); 5 la storia delle\n"
        "modifiche è stata alterata (--check); 6 dati dei pazienti cambiati fuori da Dentarc\n"
        "(--check).\n"
        "Vedere anche: man dentarc.");
}

Request read(const QStringList& arguments) {
    Request request;
    Options o;
    QCommandLineParser parser;
    const bool parsed = o.parse(parser, arguments);
    // The option, else the archive this account is set to share, else its own.
    const QString shared = LocalSettings::archivePath();
    request.database = parser.isSet(o.database) ? parser.value(o.database)
                       : !shared.isEmpty()      ? shared
                                                : Database::defaultPath();
    if (!parsed) {
        request.kind = Request::Kind::Wrong;
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            request.message = QStringLiteral("Opzione sconosciuta: %1.")
                                  .arg((unknown.first().size() == 1 ? QStringLiteral("-")
                                                                    : QStringLiteral("--")) +
                                       unknown.first());
        } else {
            // The other refusal of the parser: an option without its value.
            // Named as the help names it, whichever way it was written
            // ("-database" is read as "--database").
            QString missing;
            for (const QString& argument : arguments.mid(1)) {
                QString name = argument;
                while (name.startsWith(QLatin1Char('-')))
                    name.remove(0, 1);
                name = name.section(QLatin1Char('='), 0, 0);
                if (argument.startsWith(QLatin1Char('-')) &&
                    (name == QLatin1String("database") || name == QLatin1String("restore") ||
                     name == QLatin1String("storia")))
                    missing = QStringLiteral("--") + name;
            }
            request.message = QStringLiteral("Manca il valore dell'opzione %1.").arg(missing);
        }
        request.message += QStringLiteral(" Vedere: dentarc --help");
        return request;
    }
    const int tasks = int(parser.isSet(o.backup)) + int(parser.isSet(o.check)) +
                      int(parser.isSet(o.create)) + int(parser.isSet(o.restore)) +
                      int(parser.isSet(o.storia));
    const QStringList extra = parser.positionalArguments();
    if (parser.isSet(o.help)) {
        request.kind = Request::Kind::Help;
    } else if (parser.isSet(o.version)) {
        request.kind = Request::Kind::Version;
    } else if (tasks > 1) {
        request.kind = Request::Kind::Wrong;
        request.message = QStringLiteral("Un solo comando per volta. Vedere: dentarc --help");
    } else if (extra.size() > (parser.isSet(o.backup) ? 1 : 0)) {
        request.kind = Request::Kind::Wrong;
        request.message =
            QStringLiteral("Argomento inatteso: %1. Vedere: dentarc --help").arg(extra.last());
    } else if (tasks == 1) {
        request.kind = Request::Kind::Task;
    }
    return request;
}

namespace {

// The folder of a --backup: the one given, or without one the folder the
// program's settings name ("Copia anche in…": the nightly timer's case);
// empty when neither is. A folder that is not there (an external disk not
// plugged in) is said and never made: the copy would land on the internal
// disk.
std::optional<QString> chosenCopiesFolder(const QCommandLineParser& parser) {
    QString folder = parser.positionalArguments().value(0);
    const bool second = folder.isEmpty();
    if (second)
        folder = LocalSettings::copyAlsoIn();
    if (folder.isEmpty())
        return QString();
    folder = QFileInfo(folder).absoluteFilePath();
    // The second folder is the disk chosen only when it carries its mark: an
    // empty mount point is a disk that is not connected.
    if (second && QFileInfo(folder).isDir() && !Backup::isSecondFolderThere(folder)) {
        say(stderr, QStringLiteral("Il disco della cartella delle copie \"%1\" non è collegato "
                                   "(la cartella c'è ma è vuota, senza il segno lasciato da "
                                   "Dentarc quando è stata scelta): nessuna copia è stata fatta.")
                        .arg(QDir::toNativeSeparators(folder)));
        return std::nullopt;
    }
    if (!QFileInfo(folder).isDir()) {
        say(stderr, QStringLiteral("La cartella delle copie \"%1\" non esiste (il disco "
                                   "esterno è collegato?): nessuna copia è stata fatta.")
                        .arg(QDir::toNativeSeparators(folder)));
        return std::nullopt;
    }
    return folder;
}

}  // namespace

// The tasks on an archive on a server: the check reads it whole and makes
// nothing; --create makes an empty database an archive; the copies are made
// with pg_dump and restored with pg_restore into an empty database.
int runOnServer(const Options& o, const QCommandLineParser& parser, const QString& address) {
    if (parser.isSet(o.storia))
        return printHistory(address, parser.value(o.storia));
    if (parser.isSet(o.check)) {
        QString problem;
        qint64 patients = 0;
        if (!ArchiveChecks::checkServer(address, &problem, &patients)) {
            say(stderr, QStringLiteral("L'archivio condiviso \"%1\" non ha superato il "
                                       "controllo: %2.")
                            .arg(address, problem));
            return 1;
        }
        QString held;
        if (const int altered = checkHistory(
                address, QStringLiteral(" l'archivio condiviso \"%1\"").arg(address), &held))
            return altered;
        say(stdout, QStringLiteral("L'archivio condiviso \"%1\" è integro: %2.%3")
                        .arg(address, ArchiveTexts::patients(patients), held));
        return 0;
    }
    if (parser.isSet(o.create)) {
        Database db;
        QString error;
        if (!db.open(address, &error)) {
            say(stderr, error);
            return 2;
        }
        say(stdout, QStringLiteral("L'archivio condiviso \"%1\" è pronto.").arg(db.path()));
        return 0;
    }
    if (parser.isSet(o.restore)) {
        // Into the empty database the address names, never over an archive.
        QString message;
        const bool ok = ServerBackup::restore(QFileInfo(parser.value(o.restore)).absoluteFilePath(),
                                              address, &message);
        say(ok ? stdout : stderr, message);
        return ok ? 0 : 2;
    }
    // --backup [DIR]: the nightly copy, made on the server or on any
    // computer that reaches it; without a folder, into this computer's
    // folder for the copies of that archive.
    const std::optional<QString> chosen = chosenCopiesFolder(parser);
    if (!chosen)
        return 2;
    const QString folder = chosen->isEmpty() ? ServerBackup::folderFor(address) : *chosen;
    const Backup::Result result = ServerBackup::make(address, folder);
    if (!result.ok) {
        say(stderr, result.message);
        return 1;
    }
    const Backup::Thinning thinning = Backup::prune(folder, Backup::now());
    const QStringList removed = thinning.removed;
    if (!Backup::clockWarning(thinning).isEmpty())
        say(stderr, Backup::clockWarning(thinning));
    say(stdout,
        QStringLiteral("Copia di sicurezza dell'archivio condiviso creata: \"%1\"%2.")
            .arg(QDir::toNativeSeparators(result.path),
                 removed.isEmpty()
                     ? QString()
                     : QStringLiteral(" (copie vecchie eliminate: %1)").arg(removed.size())));
    return 0;
}

int run(const QStringList& arguments) {
    Options o;
    QCommandLineParser parser;
    o.parse(parser, arguments);
    const QString database = read(arguments).database;
    if (database.startsWith(QLatin1String("postgresql://")) ||
        database.startsWith(QLatin1String("postgres://")))
        return runOnServer(o, parser, database);
    const QString path = QFileInfo(database).absoluteFilePath();
    const QString shown = QDir::toNativeSeparators(path);
    if (parser.isSet(o.restore)) {
        // On a new computer the archive's folder is made, as the first start
        // makes it.
        const QString folder = QFileInfo(path).absolutePath();
        QString reason;
        if (!QFileInfo(folder).isDir() && !Files::makeFolder(folder, &reason)) {
            say(stderr, QStringLiteral("Impossibile creare la cartella \"%1\" per l'archivio "
                                       "dei pazienti: %2.")
                            .arg(QDir::toNativeSeparators(folder), reason));
            return 2;
        }
        // Never under a running program; a lock whose owner cannot be known
        // is described, for the user to judge.
        const QString lockPath =
            (QFileInfo(path).isFile() ? QFileInfo(path).canonicalFilePath() : path) +
            QStringLiteral(".lock");
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) {
            if (const auto doubt = ArchiveLock::unknownOwner(lock, lockPath))
                say(stderr, *doubt + QStringLiteral(" Se è così, rimuovere il blocco e ripetere il "
                                                    "comando: la copia non è stata ripristinata."));
            else if (lock.error() == QLockFile::LockFailedError)
                say(stderr, QStringLiteral("L'archivio dei pazienti \"%1\" è in uso: chiudere "
                                           "Dentarc prima di ripristinare una copia.")
                                .arg(shown));
            else
                say(stderr, QStringLiteral("Impossibile creare il file di blocco \"%1\": la "
                                           "cartella dell'archivio non accetta file. La copia non "
                                           "è stata ripristinata.")
                                .arg(QDir::toNativeSeparators(lockPath)));
            return 2;
        }
        QString message;
        const bool ok = ArchiveCommands::putInPlace(
            path, QFileInfo(parser.value(o.restore)).absoluteFilePath(), &message);
        say(ok ? stdout : stderr, message);
        return ok ? 0 : 2;
    }
    if (parser.isSet(o.create)) {
        // A new archive, as the first start makes it; an existing file is
        // never touched.
        if (QFileInfo::exists(path)) {
            say(stderr, QStringLiteral("L'archivio dei pazienti \"%1\" esiste già: non è stato "
                                       "modificato.")
                            .arg(shown));
            return 2;
        }
        Database db;
        QString error;
        if (!db.open(path, &error)) {
            say(stderr, error);
            return 2;
        }
        db.close();
        say(stdout, QStringLiteral("Creato l'archivio dei pazienti \"%1\".").arg(shown));
        return 0;
    }
    // The check and the copy never create anything.
    if (!QFileInfo(path).isFile()) {
        say(stderr, QStringLiteral("L'archivio dei pazienti \"%1\" non esiste.").arg(shown));
        return 2;
    }
    if (const int refused = recoverJournal(path))
        return refused;
    if (parser.isSet(o.storia))
        return printHistory(path, parser.value(o.storia));
    if (parser.isSet(o.backup)) {
        const std::optional<QString> folder = chosenCopiesFolder(parser);
        if (!folder)
            return 2;
        if (folder->isEmpty()) {
            say(stderr, QStringLiteral("Indicare la cartella della copia (--backup CARTELLA), "
                                       "oppure sceglierla in Dentarc con Archivio > Copia anche "
                                       "in..."));
            return 2;
        }
        return backup(path, *folder);
    }
    return check(path);
}

}  // namespace CommandLine
