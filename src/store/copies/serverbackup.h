#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

#include "backup.h"

// Copies of an archive on a PostgreSQL server, made with the server's own
// tools: pg_dump in its custom format, checked with pg_restore --list, kept
// by days like the copies of a file, and restored with pg_restore into an
// empty database. The tools connect as the program does (the same address,
// the same password file).
namespace ServerBackup {

// The folder of this computer where the copies of the archive at `address`
// go unless told otherwise.
QString folderFor(const QString& address);
// The refusal of a copy by a pg_dump of an older major version than the
// server's.
QString tooOldForServer(int dump, int server);

// Called while a tool works, with the milliseconds since it started; false
// stops it (the user cancelled).
using KeepWaiting = std::function<bool(qint64 elapsedMs)>;

// Makes a copy of the archive at `address` in `folder` ("Dentarc-….dump",
// readable by its owner only), checked before it counts; what a failed or
// cancelled copy left is removed.
Backup::Result make(const QString& address, const QString& folder,
                    const KeepWaiting& keepWaiting = {},
                    const QDateTime& now = QDateTime::currentDateTime());

// Whether a file is a whole copy of an archive of this program made by
// pg_dump; `problem` says why not.
bool check(const QString& dumpPath, QString* problem);

// Restores a copy into the empty database at `address`, all or nothing,
// then checks the archive it became. `message` tells what happened.
bool restore(const QString& dumpPath, const QString& address, QString* message,
             const KeepWaiting& keepWaiting = {});

}  // namespace ServerBackup
