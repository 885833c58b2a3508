#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

// Copies of the patients' archive: consistent copies made while the program
// runs, checked before they count, kept in a folder beside the archive by
// date and time, and thinned out so that the folder does not grow without
// end.
namespace Backup {

// The free space of a folder's disk in bytes (-1: unknown); tests replace it
// to see a full disk, null puts the system's back.
void setFreeSpaceProbe(std::function<qint64(const QString& folder)> probe);

// The folder of the copies of an archive: "backup" beside it.
QString folderFor(const QString& databasePath);

// "Dentarc-2026-12-13-081500.db" for a copy made at that moment, and back
// (also for "...-2.db", the second of that second, for the copies made
// before a restore, "...-prima-del-ripristino.db", and for the copies of an
// archive on a server, "....dump").
QString nameFor(const QDateTime& made);
std::optional<QDateTime> madeOf(const QString& fileName);

// The file of a new copy made at `made` in the folder, numbered after the
// copies of that second already there; `extension` is ".db" or ".dump".
QString targetIn(const QString& folder, const QDateTime& made, bool beforeRestore,
                 const QString& extension);

struct Copy {
    QString path;
    QDateTime made;
    qint64 size = 0;
    bool beforeRestore = false;  // the archive as it was before a restore
};
// The copies in a folder, newest first.
QList<Copy> list(const QString& folder);

// Whether a copy is due: the newest in the folder is older than a day, or
// there is none.
bool due(const QString& folder, const QDateTime& now = QDateTime::currentDateTime());

// What a copy came to: its file, or why there is none (in Italian).
struct Result {
    bool ok = false;
    QString path;
    QString message;
    bool busy = false;  // another program held the archive past the wait
};

// Makes a copy of the connection's archive in the folder, readable by its
// owner only, then checks it (the storage's integrity check and the schema
// check). A copy larger than the free space is refused before it starts. A
// copy that fails is removed, and so is what an interrupted copy
// left. `progress` is told the pages copied and the pages in all.
// `beforeRestore` marks the archive kept before a restore.
Result make(const QSqlDatabase& db, const QString& folder,
            const std::function<void(qint64 done, qint64 total)>& progress = {},
            const QDateTime& now = QDateTime::currentDateTime(), bool beforeRestore = false);

// Thins the copies by days, not by count: keeps every copy of the last two
// days, the newest of each of the last 30 days and of each of the last 12
// months (this one included), and a copy made before a restore for 30 days
// at least. A copy dated in the future is kept and never causes another's
// removal. Removes the others; returns the removed files.
QStringList prune(const QString& folder, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace Backup
