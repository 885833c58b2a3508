#pragma once

#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Copies of the patients' archive: consistent copies made while the program
// runs, checked before they count, kept in a folder beside the archive by
// date and time, and thinned out so that the folder does not grow without
// end.
namespace Backup {

// The free space of a folder's disk in bytes (-1: unknown); tests replace it
// to see a full disk, null puts the system's back.
void setFreeSpaceProbe(std::function<qint64(const QString& folder)> probe);

// The time the copies are dated and thinned by: the computer's clock; tests
// replace it to see a clock set wrong, null puts the system's back.
void setClock(std::function<QDateTime()> clock);
QDateTime now();

// The second folder of the copies ("Copia anche in", an external disk) is
// marked by a file the program writes in it when it is chosen: a mount
// point left empty while the disk is away is no such folder, and a copy
// never lands on the computer's own disk in its place.
bool markSecondFolder(const QString& folder, QString* reason);
// Whether the folder is there and is the one chosen (marked, or holding
// copies of an earlier version's choice, which is marked now).
bool isSecondFolderThere(const QString& folder);

// The folder of the copies of an archive: "backup" beside it.
QString folderFor(const QString& databasePath);

// "Dentarc-2026-12-13-081500.db" for a copy made at that moment, and back
// (also for "...-2.db", the second of that second, for the copies made
// before a restore, "...-prima-del-ripristino.db", for the copies of an
// archive whose history was found altered, "...-storia-alterata.db", and for
// the copies of an archive on a server, "....dump").
QString nameFor(const QDateTime& made);
std::optional<QDateTime> madeOf(const QString& fileName);

// Makes the folder of the copies when it is not there; false with the
// reason said in `result`.
struct Result;
bool makeCopyFolder(const QString& folder, Result* result);
// What a copy that cannot be written into the folder says.
QString cannotWriteIn(const QString& folder, const QString& reason);

// The file of a new copy made at `made` in the folder, numbered after the
// copies of that second already there; `extension` is ".db" or ".dump".
QString targetIn(const QString& folder, const QDateTime& made, bool beforeRestore,
                 const QString& extension);

// The name of a copy to `target` made of an archive whose history was found
// altered.
QString markedAltered(const QString& target);

struct Copy {
    QString path;
    QDateTime made;
    qint64 size = 0;
    bool beforeRestore = false;  // the archive as it was before a restore
    bool altered = false;        // made of an archive whose history was found altered
};
// The copies in a folder, newest first.
QList<Copy> list(const QString& folder);

// Whether a copy is due: the newest in the folder not dated after the
// clock is older than a day, or there is none.
bool due(const QString& folder, const QDateTime& now = Backup::now());

// What a copy came to: its file, or why there is none (in Italian).
struct Result {
    bool ok = false;
    QString path;
    QString message;
    // Made, but of an archive whose history was found altered (what was
    // found, in Italian): the copy is marked so, witnesses nothing, and the
    // thinning keeps the newest copy that was not.
    QString altered;
    bool busy = false;  // another program held the archive past the wait
};

// How long a copy waited for another copy into the same folder, or for
// another program holding the archive (-1: the wait is over); false ends
// the wait and the copy.
using Waiting = std::function<bool(qint64 elapsedMs)>;

// The turn of one copy into a folder, kept while it lives: a second copy
// into the same folder waits (telling `waiting`) or gives up with the
// reason in `result`.
class FolderTurn {
public:
    FolderTurn() = default;
    ~FolderTurn();
    bool take(const QString& folder, const Waiting& waiting, Result* result);

private:
    std::unique_ptr<QLockFile> m_lock;
};

// The partial file of this run's copy to `target` (the run's process in its
// name), and the removal of what copies that stopped half-way left: the
// partial files of runs that are gone, and any older than a day.
QString partialOf(const QString& target);
void removeLeftovers(const QString& folder);

// Makes a copy of the connection's archive in the folder, readable by its
// owner only, then checks it (the storage's integrity check and the schema
// check). A copy larger than the free space is refused before it starts. A
// copy that fails is removed, and so is what an interrupted copy left: a
// copy's partial file is named for its own run, and only those older than
// a day or of a run that is gone are removed. Two copies into one folder
// take turns. `progress` is told the pages copied and the pages in all.
// `beforeRestore` marks the archive kept before a restore. A copy whose
// history the quick look finds altered (Witnesses::quickFinding) is kept,
// named as such.
Result make(const QSqlDatabase& db, const QString& folder,
            const std::function<void(qint64 done, qint64 total)>& progress = {},
            const QDateTime& now = Backup::now(), bool beforeRestore = false,
            const Waiting& waiting = {});

}  // namespace Backup
