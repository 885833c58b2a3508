#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class Database;
class Form;
class QWidget;

// The copies of the archive as the program offers them: made at the end of
// every run and at start when the last one is more than a day old, made on
// demand and restored from the main menu.
namespace ArchiveCommands {

// Makes a checked copy beside the archive, with a progress window while it
// lasts, and thins out the old ones; a copy that fails is told. When
// `tellSuccess`, a made copy is told as well. A shared archive on a server
// is copied with pg_dump into this computer's data folder, on demand only
// (`tellSuccess`): its regular copies are made on the server (dentarc
// --backup).
bool makeCopy(Database& db, bool tellSuccess);
// What the restore command says of an archive on a server.
QString serverRestoreText(const Database& db);
// A copy at start, when the newest is older than a day.
void copyIfDue(Database& db);
// The second folder for the copies ("Copia anche in…", an external disk):
// chosen, changed or dropped by the user. The copies of the archive go
// there too whenever it can be reached.
void chooseSecondFolder(QWidget* parent);
// At start, once a day: a warning when the newest copy in the second
// folder is more than seven days old (or there is none).
void warnIfSecondCopiesOld(const QDateTime& now = QDateTime::currentDateTime());

// At start: the history's last entries and what the copies and this
// workstation saw of it; anything found altered is told, with the copy
// that still holds what was lost. `witnessed` is what the witnesses found
// before the archive was opened (and `copy` the copy that holds it), when
// they were asked then.
void warnIfHistoryAltered(Database& db, const QString& witnessed = {}, const QString& copy = {});
// At an orderly end: this workstation writes down the history's head.
void witnessHistory(Database& db);

// Lets the user choose a copy and puts it in place of the archive: the copy
// is checked first, the current archive is kept as a copy, the file is
// replaced in one step and every window starts again on it. `menu` stays.
void restore(Form* menu);

// Lets the user choose a copy among those in the archive's backup folder
// (newest first, with date, size and patients) or, with "Sfoglia…", any
// file; empty when cancelled.
QString chooseCopy(QWidget* parent, const QString& archivePath);

// Puts a copy in place of an archive that is not open: the copy is brought
// in and checked first (a file that is not a Dentarc archive, a damaged
// copy or one of a newer version is refused); a copy whose history was
// altered goes in only when `restoreAltered`, asked what is altered, says
// so. The archive is set aside as it is, with the files of the storage
// beside it (renamed, never deleted). `message` tells what happened, in
// Italian.
bool putInPlace(const QString& archivePath, const QString& copyPath, QString* message,
                const std::function<bool(const QString& question)>& restoreAltered = {});

// The user asked whether to restore a copy whose history was altered (No
// is the default).
bool askToRestoreAltered(const QString& question);

}  // namespace ArchiveCommands
