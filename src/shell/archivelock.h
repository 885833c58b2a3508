#pragma once

#include <QLockFile>
#include <QString>
#include <optional>

// The lock file beside a file archive, which keeps a second program off it.
namespace ArchiveLock {

// What stands in the way when no live Dentarc on this computer can be known
// to hold the lock: a folder in its place, a lock that says nothing, or one
// left by another computer's name (perhaps this one, renamed). Nothing when
// a program of this computer holds it.
std::optional<QString> unknownOwner(QLockFile& lock, const QString& lockPath);

// A folder with something in it stands where the lock should be.
QString folderNotEmpty(const QString& lockPath);

}  // namespace ArchiveLock
