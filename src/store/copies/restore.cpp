#include "restore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "archivechecks.h"
#include "archivetexts.h"
#include "backup.h"
#include "files.h"
#include "historycheck.h"
#include "schema.h"

namespace Restore {

namespace {

const QString kJournal = QStringLiteral("-journal");
const QString kWal = QStringLiteral("-wal");
const QString kUntouched = QStringLiteral("L'archivio dei pazienti non è stato modificato.");

QString capitalized(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

void removeWithCompanions(const QString& path) {
    QFile::remove(path);
    for (const QString& suffix : companionSuffixes())
        QFile::remove(path + suffix);
}

bool anyWithCompanions(const QString& path) {
    if (QFileInfo::exists(path))
        return true;
    for (const QString& suffix : companionSuffixes())
        if (QFileInfo::exists(path + suffix))
            return true;
    return false;
}

// A name beside the archive that no file has yet, companions included: a
// second restore in the same second never takes the first one's.
QString freeName(const QString& stem) {
    QString name = stem;
    for (int n = 2; anyWithCompanions(name); ++n)
        name = QStringLiteral("%1-%2").arg(stem).arg(n);
    return name;
}

Preparation refused(const QString& message) {
    Preparation p;
    p.message = message;
    return p;
}

// The refusal of a copy written by a newer version; empty when it is not.
QString newerRefusal(const QString& copyPath, std::optional<int> version) {
    if (!version || *version <= Schema::kSchemaVersion)
        return QString();
    return QStringLiteral(
               "%1 è di una versione più recente di Dentarc (archivio di versione %2; questo "
               "programma conosce fino alla versione %3) e non può essere ripristinata: "
               "installare la versione più recente del programma. L'archivio dei pazienti è "
               "rimasto quello di prima.")
        .arg(capitalized(nameOf(copyPath)))
        .arg(*version)
        .arg(Schema::kSchemaVersion);
}

// Why a path cannot be a copy before it is read: missing, a folder, not an
// archive of this program, or of a newer version. Empty when it may be.
QString refusalBeforeReading(const QString& copyPath) {
    const QString shown = QDir::toNativeSeparators(copyPath);
    const QFileInfo info(copyPath);
    if (info.isDir())
        return QStringLiteral(
                   "\"%1\" è una cartella, non una copia dell'archivio: nessuna copia è stata "
                   "ripristinata. %2")
            .arg(shown, kUntouched);
    if (!info.exists())
        return QStringLiteral("Il file \"%1\" non esiste: nessuna copia è stata ripristinata. %2")
            .arg(shown, kUntouched);
    if (!ArchiveChecks::isDentarcFile(copyPath))
        return QStringLiteral(
                   "Il file \"%1\" non è un archivio di Dentarc: non può essere ripristinato. %2")
            .arg(shown, kUntouched);
    return newerRefusal(copyPath, ArchiveChecks::versionOf(copyPath));
}

// The copy and the companions that carry its last state (the journal of an
// interrupted save, a write-ahead log) copied to `incoming`.
bool bringIn(const QString& copyPath, const QString& incoming) {
    if (!QFile::copy(copyPath, incoming) || !Files::syncFile(incoming))
        return false;
    for (const QString& suffix : {kJournal, kWal})
        if (QFileInfo(copyPath + suffix).size() > 0 &&
            (!QFile::copy(copyPath + suffix, incoming + suffix) ||
             !Files::syncFile(incoming + suffix)))
            return false;
    Files::setPermissionsByFolder(incoming);
    return true;
}

// The file brought in made to stand alone: the journal of an interrupted
// save played back, as the first opening for writing does, and a
// write-ahead log merged into it, the file left in the mode the program
// uses. False when the storage could not.
bool settle(const QString& incoming) {
    const QString name = ArchiveChecks::connectionName(QStringLiteral("settle"));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(incoming);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && q.next() &&
                 q.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) && q.next() &&
                 q.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    for (const QString& suffix : companionSuffixes())
        ok = ok && QFileInfo(incoming + suffix).size() <= 0;
    for (const QString& suffix : companionSuffixes())
        QFile::remove(incoming + suffix);
    return ok;
}

QString damaged(const QString& copyPath, const QString& problem) {
    return QStringLiteral("%1 è danneggiata (%2) e non può essere ripristinata. %3")
        .arg(capitalized(nameOf(copyPath)), problem, kUntouched);
}

// Moves the archive and its companions to `to`, each under the same
// suffix; on failure what was moved goes back.
bool moveWithCompanions(const QString& from, const QString& to, QString* reason) {
    QStringList moved;
    for (const QString& suffix : QStringList{QString()} + companionSuffixes()) {
        if (!QFileInfo::exists(from + suffix))
            continue;
        if (!Files::replace(from + suffix, to + suffix, reason)) {
            for (const QString& back : std::as_const(moved))
                Files::replace(to + back, from + back, nullptr);
            return false;
        }
        moved << suffix;
    }
    return true;
}

}  // namespace

const QStringList& companionSuffixes() {
    static const QStringList suffixes{kJournal, kWal, QStringLiteral("-shm")};
    return suffixes;
}

QString nameOf(const QString& copyPath) {
    if (const auto made = Backup::madeOf(QFileInfo(copyPath).fileName()))
        return QStringLiteral("la copia del %1")
            .arg(QLocale().toString(*made, QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    return QStringLiteral("la copia \"%1\"").arg(QDir::toNativeSeparators(copyPath));
}

Preparation prepare(const QString& archivePath, const QString& copyPath) {
    if (const QString refusal = refusalBeforeReading(copyPath); !refusal.isEmpty())
        return refused(refusal);
    Preparation p;
    p.incoming.path = archivePath + QStringLiteral(".ripristino");
    p.incoming.named = nameOf(copyPath);
    removeWithCompanions(p.incoming.path);
    if (!bringIn(copyPath, p.incoming.path)) {
        discard(p.incoming);
        return refused(QStringLiteral("Impossibile ripristinare %1: impossibile scrivere nella "
                                      "cartella dell'archivio. %2")
                           .arg(p.incoming.named, kUntouched));
    }
    // A file that cannot be settled is judged by the checks: they name the
    // damage; a journal that does not apply to a sound file is named itself.
    const bool settled = settle(p.incoming.path);
    QString problem;
    bool newer = false;
    const bool sound =
        ArchiveChecks::checkCopy(p.incoming.path, &problem, &p.incoming.patients, &newer);
    if (!settled || !sound || newer) {
        const std::optional<int> version = ArchiveChecks::versionOf(p.incoming.path);
        discard(p.incoming);
        if (newer)
            return refused(newerRefusal(copyPath, version));
        return refused(damaged(copyPath, !sound ? problem
                                                : QStringLiteral("il giornale del salvataggio "
                                                                 "interrotto non si applica")));
    }
    p.incoming.historyFinding = History::findingOf(ArchiveChecks::checkHistory(p.incoming.path));
    p.ok = true;
    return p;
}

void discard(const Incoming& incoming) {
    if (!incoming.path.isEmpty())
        removeWithCompanions(incoming.path);
}

bool swapIn(const QString& archivePath, const Incoming& incoming, QString* aside, QString* reason) {
    aside->clear();
    if (anyWithCompanions(archivePath)) {
        const QString name =
            freeName(archivePath + QStringLiteral(".messo-da-parte-") +
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
        if (!moveWithCompanions(archivePath, name, reason))
            return false;
        *aside = name;
    }
    if (!Files::replace(incoming.path, archivePath, reason)) {
        if (!aside->isEmpty())
            moveWithCompanions(*aside, archivePath, nullptr);
        aside->clear();
        return false;
    }
    return true;
}

void putBack(const QString& archivePath, const QString& aside) {
    removeWithCompanions(archivePath);
    if (!aside.isEmpty())
        moveWithCompanions(aside, archivePath, nullptr);
}

void removeSetAside(const QString& aside) {
    if (!aside.isEmpty())
        removeWithCompanions(aside);
}

QString alteredRefusal(const Incoming& incoming) {
    return QStringLiteral(
               "%1 non ha superato il controllo della storia delle modifiche: %2. La copia non "
               "è stata ripristinata. %3")
        .arg(capitalized(incoming.named), incoming.historyFinding, kUntouched);
}

QString alteredQuestion(const Incoming& incoming) {
    return QStringLiteral(
               "%1 non ha superato il controllo della storia delle modifiche: %2.\n\n"
               "Ripristinarla lo stesso? La storia alterata resterà nell'archivio ripristinato "
               "e il controllo dell'archivio continuerà a segnalarla.")
        .arg(capitalized(incoming.named), incoming.historyFinding);
}

}  // namespace Restore
