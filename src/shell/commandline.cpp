#include "commandline.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

#include "archivecommands.h"
#include "backup.h"
#include "database.h"
#include "localsettings.h"
#include "startup.h"

namespace CommandLine {

namespace {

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
                    .arg(QDir::toNativeSeparators(path), Database::describe(db.lastError()));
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
    Backup::prune(folder);
    if (QFileInfo(folder).canonicalFilePath() ==
        QFileInfo(LocalSettings::copyAlsoIn()).canonicalFilePath())
        LocalSettings::setLastCopyAlsoIn(QDateTime::currentDateTime());
    return 0;
}

// A run that ended abruptly in the middle of a save leaves a journal that
// the next opening for writing plays back, as the program's start does. The
// check and the copy read only: they play it back first, when the program
// is not running (while it runs, the journal is its own).
bool recoverJournal(const QString& path) {
    if (QFileInfo(path + QStringLiteral("-journal")).size() <= 0)
        return true;
    QLockFile lock(QFileInfo(path).canonicalFilePath() + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return true;
    const QString name = QStringLiteral("dentarc-journal");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && q.next();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok)
        say(stderr, QStringLiteral("L'archivio dei pazienti \"%1\" ha il giornale di un "
                                   "salvataggio interrotto che non si è potuto applicare: avviare "
                                   "Dentarc una volta, poi ripetere il comando.")
                        .arg(QDir::toNativeSeparators(path)));
    return ok;
}

int check(const QString& path) {
    QString problem;
    qint64 patients = 0;
    if (!Database::checkCopy(path, &problem, &patients)) {
        say(stderr,
            QStringLiteral("L'archivio dei pazienti \"%1\" non ha superato il controllo: %2.")
                .arg(QDir::toNativeSeparators(path), problem));
        return 1;
    }
    say(stdout, QStringLiteral("L'archivio dei pazienti \"%1\" è integro: %2.")
                    .arg(QDir::toNativeSeparators(path),
                         patients == 1 ? QStringLiteral("1 paziente")
                                       : QStringLiteral("%1 pazienti").arg(patients)));
    return 0;
}

}  // namespace

bool isHeadless(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--backup")) ||
           arguments.contains(QStringLiteral("--check")) ||
           arguments.contains(QStringLiteral("--create")) ||
           arguments.contains(QStringLiteral("--restore"));
}

int run(const QStringList& arguments) {
    const QString path = QFileInfo(Startup::databasePathFrom(arguments)).absoluteFilePath();
    const int at = arguments.indexOf(QStringLiteral("--backup"));
    const QString shown = QDir::toNativeSeparators(path);
    const int restoreAt = arguments.indexOf(QStringLiteral("--restore"));
    if (restoreAt >= 0) {
        if (restoreAt + 1 >= arguments.size()) {
            say(stderr, QStringLiteral("Indicare la copia da ripristinare: --restore FILE"));
            return 2;
        }
        // Never under a running program.
        QLockFile lock((QFileInfo(path).isFile() ? QFileInfo(path).canonicalFilePath() : path) +
                       QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) {
            say(stderr, QStringLiteral("L'archivio dei pazienti \"%1\" è in uso: chiudere "
                                       "Dentarc prima di ripristinare una copia.")
                            .arg(shown));
            return 2;
        }
        QString message;
        const bool ok = ArchiveCommands::putInPlace(
            path, QFileInfo(arguments.at(restoreAt + 1)).absoluteFilePath(), &message);
        say(ok ? stdout : stderr, message);
        return ok ? 0 : 2;
    }
    if (arguments.contains(QStringLiteral("--create"))) {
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
    if (!recoverJournal(path))
        return 2;
    if (at >= 0) {
        // Without a folder, the copy goes to the one the program's settings
        // name ("Copia anche in…"): the nightly timer's case.
        QString folder;
        if (at + 1 < arguments.size() && !arguments.at(at + 1).startsWith(QStringLiteral("--")))
            folder = arguments.at(at + 1);
        else
            folder = LocalSettings::copyAlsoIn();
        if (folder.isEmpty()) {
            say(stderr, QStringLiteral("Indicare la cartella della copia (--backup CARTELLA), "
                                       "oppure sceglierla in Dentarc con Archivio > Copia anche "
                                       "in..."));
            return 2;
        }
        // A folder that is not there (an external disk not plugged in) is
        // never made: the copy would land on the internal disk.
        folder = QFileInfo(folder).absoluteFilePath();
        if (!QFileInfo(folder).isDir()) {
            say(stderr, QStringLiteral("La cartella delle copie \"%1\" non esiste (il disco "
                                       "esterno è collegato?): nessuna copia è stata fatta.")
                            .arg(QDir::toNativeSeparators(folder)));
            return 2;
        }
        return backup(path, folder);
    }
    return check(path);
}

}  // namespace CommandLine
