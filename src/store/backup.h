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

// The folder of the copies of an archive: "backup" beside it.
QString folderFor(const QString& databasePath);

// "Dentarc-2026-12-13-081500.db" for a copy made at that moment, and back.
QString nameFor(const QDateTime& made);
std::optional<QDateTime> madeOf(const QString& fileName);

struct Copy {
    QString path;
    QDateTime made;
    qint64 size = 0;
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
};

// Makes a copy of the connection's archive in the folder, readable by its
// owner only, then checks it (the storage's integrity check and the schema
// check). A copy that fails is removed. `progress` is told the pages copied
// and the pages in all.
Result make(const QSqlDatabase& db, const QString& folder,
            const std::function<void(qint64 done, qint64 total)>& progress = {},
            const QDateTime& now = QDateTime::currentDateTime());

// Keeps the 14 newest copies and the newest copy of each of the last 12
// months (this one included); removes the others. Returns the removed files.
QStringList prune(const QString& folder, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace Backup
