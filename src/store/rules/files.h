#pragma once

#include <QString>
#include <QStringList>

// The file system beneath the archive: syncing what must survive a power
// cut, and saying in Italian why a file or folder cannot be used.
namespace Files {

// Flushes a folder's entries (a file renamed or created in it) to the disk.
bool syncFolder(const QString& folder);
// Flushes a file's contents to the disk.
bool syncFile(const QString& path);

// The folders synced since the program started (tests see with it that a
// rename was made durable).
QStringList syncedFolders();

// Why the last system call failed, in Italian ("permesso negato", "disco
// pieno", ...).
QString reasonOf(int error);

// Whether a folder is shared by the accounts of a group of this computer
// (its group may write in it): the archive kept there, its copies and its
// folders are the group's too. Anywhere else they are their owner's only.
bool sharedFolder(const QString& folder);
// Gives a new file of the archive the permissions its folder calls for:
// read and write for the owner, and for the group in a shared folder.
bool setPermissionsByFolder(const QString& path);

// Makes a folder and the folders above it that are missing, each readable
// only by its owner (by its group too, inside a shared folder); when one
// cannot be made, the reason.
bool makeFolder(const QString& folder, QString* reason);

// Whether a file can be created in the folder; when not, the reason.
bool canCreateIn(const QString& folder, QString* reason);

// Renames `from` over `to` in one step and makes the change durable (both
// in the same folder).
bool replace(const QString& from, const QString& to, QString* reason);

// The archive's file when none is named: "Dentarc/Dentarc.db" in the
// user's data folder.
QString defaultArchivePath();

}  // namespace Files
