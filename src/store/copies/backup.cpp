/*
 * Makes, names, lists and dates the safety copies of an SQLite archive in a folder. A copy is
 * written to a partial file named for the process, checked there, and renamed to its dated name
 * only at the end, so the names that `list` recognises belong to finished copies. The file name is
 * the record: `nameFor` and `targetIn` write it, `partsOf` reads it back, and the order and age of
 * the copies come from it rather than from the file's times. `FolderTurn` must be held before
 * leftovers are removed and a target is picked, because both look at what the folder holds at that
 * moment. The clock and the free space probe are shared by the whole process and can be replaced.
 */
#include "backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "archivechecks.h"
#include "archivetexts.h"
#include "dialect.h"
#include "files.h"
#include "witnesses.h"

#include <QStorageInfo>

namespace Backup {

namespace {

// Both endings are written into names and read back by the pattern in `partsOf`: with other text
// here, marked copies already on disk would no longer be listed.
const QString kBeforeRestore = QStringLiteral("-prima-del-ripristino");
const QString kAltered = QStringLiteral("-storia-alterata");
constexpr qint64 kMargin = 1 << 20;  // room left beside a copy

// -1 stands for unknown, and `make` then goes on without the space check.
qint64 systemFreeSpace(const QString& folder) {
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : qint64(-1);
}

// The reference to the static lets `setFreeSpaceProbe` replace the function in place; it is set up
// at the first call, not at program start.
std::function<qint64(const QString&)>& freeSpace() {
    static std::function<qint64(const QString&)> probe = systemFreeSpace;
    return probe;
}

QDateTime systemClock() {
    return QDateTime::currentDateTime();
}

std::function<QDateTime()>& clock() {
    static std::function<QDateTime()> source = systemClock;
    return source;
}

// Used both to write and to read names, so the two cannot drift apart. It stops at the second,
// which is why copies of one second need a number.
const QString kFormat = QStringLiteral("yyyy-MM-dd-HHmmss");

// An empty file readable by its owner only (and by the group in a shared
// folder), that the copy then fills: the storage keeps the permissions of a
// file it finds.
bool createPrivate(const QString& path, QString* reason) {
    // O_EXCL makes the call fail on a file that exists, so the copy never fills one with other
    // permissions. With 0600 given at creation there is no moment in which others can read it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *reason = Files::reasonOf(errno);
        return false;
    }
    ::close(fd);
    // Comes after the private creation, so access is widened, if the folder asks for it, while the
    // file is still empty.
    Files::setPermissionsByFolder(path);
    return true;
}

// The journal goes with its file: SQLite would take one left behind for that of an interrupted
// save and play it back into a new file of the same name.
void removeWithJournal(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// Stands after ".db", so a partial file matches neither the filters of `list` nor the pattern of
// `partsOf`. `removeLeftovers` spells the same ending in its own pattern: change both together.
const QString kPartial = QStringLiteral(".parziale");

// How long a copy waits for another one into the same folder when nobody
// can be asked (the command line, the nightly timer).
constexpr qint64 kFolderWaitMs = 10 * 60 * 1000;

}  // namespace

// For process 4321, "Dentarc-2026-12-13-081500.db" gives
// "Dentarc-2026-12-13-081500.db.4321.parziale"; `removeLeftovers` reads the 4321 back to see
// whether that run still lives.
QString partialOf(const QString& target) {
    return QStringLiteral("%1.%2%3")
        .arg(target)
        .arg(QCoreApplication::applicationPid())
        .arg(kPartial);
}

void removeLeftovers(const QString& folder) {
    static const QRegularExpression ofRun(QStringLiteral("\\.(\\d+)\\.parziale$"));
    // The computer's own clock, not the replaceable one, since it is compared with the times of
    // files on disk.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& f :
         QDir(folder).entryInfoList({QStringLiteral("Dentarc-*") + kPartial}, QDir::Files)) {
        const auto match = ofRun.match(f.fileName());
        // Signal 0 sends nothing and just tests the process. Only ESRCH means it is gone: a
        // process of another account fails with EPERM, and its file stays.
        const bool gone = match.hasMatch() &&
                          ::kill(pid_t(match.captured(1).toLongLong()), 0) != 0 && errno == ESRCH;
        // The age limit catches what the process number cannot: a name without one, or a number
        // since taken by another process.
        if (gone || f.lastModified() < dayAgo)
            removeWithJournal(f.absoluteFilePath());
    }
}

// Tries the lock file in the folder until it is taken, the wait runs out, `waiting` answers false,
// or the lock fails for another reason than being held. The folder must exist already, since the
// lock file lies in it.
bool FolderTurn::take(const QString& folder, const Waiting& waiting, Result* result) {
    m_lock =
        std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral(".copia-in-corso.lock")));
    // With 0 a lock does not grow stale by age, so a copy that lasts longer than Qt's default of
    // 30 seconds keeps its turn.
    m_lock->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    bool taken = true;
    // Each try waits up to 250 ms, so `waiting` is asked about four times a second. The ten
    // minutes hold even when `waiting` would go on.
    while (!m_lock->tryLock(250)) {
        if (m_lock->error() != QLockFile::LockFailedError || waited.elapsed() >= kFolderWaitMs ||
            (waiting && !waiting(waited.elapsed()))) {
            taken = false;
            break;
        }
    }
    // Told on success and failure alike, even when the first try took the lock, so a caller can
    // close what it showed during the wait.
    if (waiting)
        waiting(-1);
    if (!taken) {
        // The error must be read before the lock object is dropped below; it tells a folder in use
        // from a lock file that could not be made.
        result->busy = m_lock->error() == QLockFile::LockFailedError;
        result->message =
            QStringLiteral(
                "Nella cartella \"%1\" è in corso un'altra copia di sicurezza: questa non è "
                "stata fatta.")
                .arg(QDir::toNativeSeparators(folder));
        m_lock.reset();
    }
    return taken;
}

// Destroying the QLockFile releases the lock, so a caller's turn ends at whichever return it
// takes.
FolderTurn::~FolderTurn() = default;

void setFreeSpaceProbe(std::function<qint64(const QString& folder)> probe) {
    freeSpace() = probe ? std::move(probe) : systemFreeSpace;
}

void setClock(std::function<QDateTime()> source) {
    clock() = source ? std::move(source) : systemClock;
}

QDateTime now() {
    return clock()();
}

namespace {
// Does not begin with "Dentarc-", so neither `list` nor `removeLeftovers` picks it up.
const QString kMark = QStringLiteral(".copie-di-dentarc");
}  // namespace

// The folder is not created here: opening the mark fails when it is missing. Marking twice does no
// harm, and `isSecondFolderThere` looks at the mark's presence, not its text.
bool markSecondFolder(const QString& folder, QString* reason) {
    QFile mark(QDir(folder).filePath(kMark));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (reason)
            *reason = mark.errorString();
        return false;
    }
    mark.write("Cartella delle copie di sicurezza di Dentarc.\n");
    return mark.flush();
}

bool isSecondFolderThere(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    if (QFileInfo::exists(QDir(folder).filePath(kMark)))
        return true;
    if (list(folder).isEmpty())
        return false;
    // The outcome is ignored because the copies found have already given the answer; if the mark
    // cannot be written, the next call finds them again.
    markSecondFolder(folder, nullptr);
    return true;
}

QString folderFor(const QString& databasePath) {
    return QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("backup"));
}

QString nameFor(const QDateTime& made) {
    return QStringLiteral("Dentarc-%1.db").arg(made.toString(kFormat));
}

namespace {

// The moment of a copy and its number among the copies of that second (1
// for the first, 2 for "...-2.db").
struct Parts {
    QDateTime made;
    int number = 1;
    bool beforeRestore = false;
    bool altered = false;
};

// "Dentarc-2026-12-13-081500-2-prima-del-ripristino.db" gives 13 December 2026 at 08:15:00, number
// 2 and `beforeRestore`. Without a number the second group is empty and counts as 1. Names that do
// not fit give nothing, so foreign files are passed over.
std::optional<Parts> partsOf(const QString& fileName) {
    static const QRegularExpression pattern(
        QStringLiteral("^Dentarc-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-(\\d+))?(%1|%2)?\\.(?:db|dump)$")
            .arg(kBeforeRestore, kAltered));
    const auto match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime made = QDateTime::fromString(match.captured(1), kFormat);
    // The pattern counts digits only: a month 13 passes it and is stopped here.
    if (!made.isValid())
        return std::nullopt;
    return Parts{made, match.captured(2).isEmpty() ? 1 : match.captured(2).toInt(),
                 match.captured(3) == kBeforeRestore, match.captured(3) == kAltered};
}

}  // namespace

std::optional<QDateTime> madeOf(const QString& fileName) {
    if (const auto parts = partsOf(fileName))
        return parts->made;
    return std::nullopt;
}

QList<Copy> list(const QString& folder) {
    QList<std::pair<int, Copy>> numbered;
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("Dentarc-*.db"), QStringLiteral("Dentarc-*.dump")}, QDir::Files);
    for (const QFileInfo& f : files)
        if (const auto parts = partsOf(f.fileName()))
            numbered.append({parts->number, Copy{f.absoluteFilePath(), parts->made, f.size(),
                                                 parts->beforeRestore, parts->altered}});
    // Numbers are compared as integers, so within one second "-10" comes before "-9", and the copy
    // without a number comes last.
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
        return a.second.made != b.second.made ? a.second.made > b.second.made : a.first > b.first;
    });
    QList<Copy> copies;
    for (const auto& n : numbered)
        copies.append(n.second);
    return copies;
}

// The list is newest first, so the first copy dated at most ten minutes after `now` decides alone.
// With `now` at 08:00 on 12 May, a copy of 08:00 on 11 May makes a new one due, one of 09:00 does
// not.
bool due(const QString& folder, const QDateTime& now) {
    // A copy dated after the clock proves nothing of the last day: a run
    // once made with the clock a year ahead never stops the copies.
    for (const Copy& c : list(folder))
        if (c.made <= now.addSecs(10 * 60))
            return c.made.addDays(1) <= now;
    return true;
}

// Nothing is reserved by the name returned: the caller must hold the folder's turn until the file
// is in place, or two copies could get the same one.
QString targetIn(const QString& folder, const QDateTime& made, bool beforeRestore,
                 const QString& extension) {
    const QString base = nameFor(made).chopped(3);  // without ".db"
    // The copies of one second are numbered, whatever their kind.
    const auto taken = [&](const QString& stem) {
        // Six names are tried for a stem. A "-081500-prima-del-ripristino.db" already there sends
        // a plain copy of that second to "-081500-2.db".
        for (const QString& kind : {QString(), kBeforeRestore, kAltered})
            for (const QString& ext : {QStringLiteral(".db"), QStringLiteral(".dump")})
                if (QFileInfo::exists(QDir(folder).filePath(stem + kind + ext)))
                    return true;
        return false;
    };
    QString stem = base;
    for (int n = 2; taken(stem); ++n)
        stem = QStringLiteral("%1-%2").arg(base).arg(n);
    return QDir(folder).filePath(stem + (beforeRestore ? kBeforeRestore : QString()) + extension);
}

// The mark goes before the last dot: "Dentarc-2026-12-13-081500.db" becomes
// "Dentarc-2026-12-13-081500-storia-alterata.db", which `partsOf` reads back as altered.
QString markedAltered(const QString& target) {
    const QFileInfo info(target);
    return info.dir().filePath(info.completeBaseName() + kAltered + QLatin1Char('.') +
                               info.suffix());
}

QString cannotWriteIn(const QString& folder, const QString& reason) {
    return QStringLiteral("Impossibile fare la copia di sicurezza in \"%1\": %2.")
        .arg(QDir::toNativeSeparators(folder), reason);
}

bool makeCopyFolder(const QString& folder, Result* result) {
    QString reason;
    if (Files::makeFolder(folder, &reason))
        return true;
    result->message =
        QStringLiteral("Impossibile creare la cartella delle copie di sicurezza \"%1\": %2.")
            .arg(QDir::toNativeSeparators(folder), reason);
    return false;
}

Result make(const QSqlDatabase& db, const QString& folder,
            const std::function<void(qint64, qint64)>& progress, const QDateTime& now,
            bool beforeRestore, const Waiting& waiting) {
    Result result;
    const QString shownFolder = QDir::toNativeSeparators(folder);
    if (!makeCopyFolder(folder, &result))
        return result;
    QString reason;
    // A copy that cannot fit is never started: a full disk helps nobody.
    const qint64 expected = QFileInfo(db.databaseName()).size();
    const qint64 free = freeSpace()(folder);
    // A 50 MiB archive needs 51 MiB free. In the message the need is rounded up and the free space
    // down, so one byte short still shows 51 against 50 and not two equal figures.
    if (free >= 0 && expected + kMargin > free) {
        result.message = QStringLiteral(
                             "Spazio insufficiente per la copia di sicurezza nella cartella "
                             "\"%1\": servono %2 MB, ne restano liberi %3 MB. La copia non è "
                             "stata fatta.")
                             .arg(shownFolder)
                             .arg((expected + kMargin + 1048575) / 1048576)
                             .arg(free / 1048576);
        return result;
    }
    // One copy at a time into a folder: the next waits its turn.
    FolderTurn turn;
    if (!turn.take(folder, waiting, &result))
        return result;
    removeLeftovers(folder);
    const QString target = targetIn(folder, now, beforeRestore, QStringLiteral(".db"));
    const QString partial = partialOf(target);
    // An earlier try of this same process may have left this name; `removeLeftovers` spares it as
    // the process is alive, and `createPrivate` would then fail.
    removeWithJournal(partial);
    const QString shown = QDir::toNativeSeparators(target);
    if (!createPrivate(partial, &reason)) {
        result.message = cannotWriteIn(folder, reason);
        return result;
    }
    QSqlError error;
    // A missing `progress` is passed on as an empty function: wrapped in the lambda it would look
    // present and throw when called.
    if (!Dialect::copyTo(db, partial,
                         progress ? [&](int done, int total) { progress(done, total); }
                                  : std::function<void(int, int)>(),
                         &error, waiting)) {
        removeWithJournal(partial);
        result.busy = Dialect::failureOf(error) == Dialect::Failure::Busy;
        result.message = QStringLiteral("Impossibile fare la copia di sicurezza in \"%1\": %2")
                             .arg(shownFolder, ArchiveTexts::describe(error));
        return result;
    }
    QString problem;
    if (!ArchiveChecks::checkCopy(partial, &problem)) {
        removeWithJournal(partial);
        result.message = QStringLiteral(
                             "La copia di sicurezza \"%1\" non ha superato il controllo "
                             "(%2) ed è stata eliminata. L'archivio dei pazienti non è "
                             "stato toccato.")
                             .arg(shown, problem);
        return result;
    }
    // The history the copy holds is read as part of its check: a copy
    // whose history cannot be read does not count. A copy of an altered
    // history is kept, named as such: it is no witness, and the copies made
    // before it stay.
    const std::optional<QString> witness = Witnesses::witnessOf(partial, db.databaseName());
    // Three answers: no value when the history cannot be read, an empty text when nothing was
    // found altered, otherwise the finding.
    const std::optional<QString> altered =
        witness ? Witnesses::quickFindingOfCopy(partial, db.databaseName()) : std::nullopt;
    if (!altered) {
        removeWithJournal(partial);
        result.message = QStringLiteral(
                             "La copia di sicurezza \"%1\" non ha superato il controllo (la "
                             "storia delle modifiche non si legge) ed è stata eliminata. "
                             "L'archivio dei pazienti non è stato toccato.")
                             .arg(shown);
        return result;
    }
    result.altered = *altered;
    const QString final = result.altered.isEmpty() ? target : markedAltered(target);
    // The copy gets its final name only now, after each check, so a run cut short before this
    // leaves just a partial file.
    if (!Files::replace(partial, final, &reason)) {
        removeWithJournal(partial);
        result.message = QStringLiteral("Impossibile completare la copia di sicurezza \"%1\": %2.")
                             .arg(QDir::toNativeSeparators(final), reason);
        return result;
    }
    // The copy witnesses the history it holds, in this workstation's
    // settings too.
    if (result.altered.isEmpty())
        Witnesses::write(db.databaseName(), *witness);
    result.ok = true;
    result.path = final;
    return result;
}

}  // namespace Backup
