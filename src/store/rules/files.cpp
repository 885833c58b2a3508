/*
 * Wraps the POSIX file calls the program needs: forcing files and folders to disk, making folders,
 * setting permissions, testing for write access and replacing a file. Functions that take a reason
 * fill it, when it is not null, with an Italian text made from errno. Whether a folder is writable
 * by its group decides how open the files and folders made in it are.
 */
#include "files.h"

#include <QStandardPaths>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

namespace {

// One entry for each successful folder sync, in order; a folder synced twice stands here twice.
QStringList g_synced;

bool syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync works on the open file behind the descriptor, so one opened for reading is enough,
    // also for a folder.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool syncFolder(const QString& folder) {
    const bool ok = syncPath(folder, O_RDONLY | O_DIRECTORY);
    if (ok)
        g_synced << QFileInfo(folder).absoluteFilePath();
    return ok;
}

bool syncFile(const QString& path) {
    return syncPath(path, O_RDONLY);
}

QStringList syncedFolders() {
    return g_synced;
}

QString reasonOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return QStringLiteral("permesso negato");
        case EROFS:
            return QStringLiteral("il disco è in sola lettura");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("il disco è pieno");
        case ENOENT:
            return QStringLiteral("la cartella o il file non esiste");
        case ENOTDIR:
            return QStringLiteral("una parte del percorso non è una cartella");
        case EISDIR:
            return QStringLiteral("è una cartella");
        case EIO:
            return QStringLiteral("errore di lettura o scrittura sul disco");
        case ENAMETOOLONG:
            return QStringLiteral("il percorso è troppo lungo");
        default:
            return QStringLiteral("errore di sistema %1").arg(error);
    }
}

bool sharedFolder(const QString& folder) {
    // A folder that is missing or cannot be examined counts as not shared, which leads to the
    // narrower permissions.
    struct stat st {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & S_IWGRP);
}

bool setPermissionsByFolder(const QString& path) {
    // chmod sets these bits exactly, whereas a mode given at creation is cut by the umask.
    const mode_t mode = sharedFolder(QFileInfo(path).absolutePath()) ? 0660 : 0600;
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool makeFolder(const QString& folder, QString* reason) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList missing;
    QString at = absolute;
    // Climbs to the nearest folder that exists: for /a/b/c with only /a present, missing becomes
    // /a/b, /a/b/c.
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    // Parents come first, since mkdir makes one level only. A folder opened to the group here is
    // then the shared parent of the next, so sharing passes down the whole new path.
    for (const QString& f : missing) {
        // EEXIST is let through because another process may have made the folder meanwhile; if a
        // plain file stands there, the check after the loop finds it.
        if (::mkdir(QFile::encodeName(f).constData(), 0700) != 0 && errno != EEXIST) {
            if (reason)
                *reason = reasonOf(errno);
            return false;
        }
        // Inside a shared folder the group keeps its access, and what is
        // made there later belongs to the group as well.
        if (sharedFolder(QFileInfo(f).absolutePath()))
            ::chmod(QFile::encodeName(f).constData(), 02770);
    }
    if (!QFileInfo(absolute).isDir()) {
        if (reason)
            *reason = reasonOf(ENOTDIR);
        return false;
    }
    return true;
}

bool canCreateIn(const QString& folder, QString* reason) {
    // The process ID keeps two running programs from using the same probe name.
    const QString probe =
        QDir(folder).filePath(QStringLiteral(".dentarc-prova-%1").arg(::getpid()));
    const QByteArray name = QFile::encodeName(probe);
    // O_EXCL makes the call fail rather than open a file that is already there, so the unlink
    // below removes only what was made here.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (reason)
            *reason = reasonOf(errno);
        return false;
    }
    ::close(fd);
    ::unlink(name.constData());
    return true;
}

bool replace(const QString& from, const QString& to, QString* reason) {
    // rename puts the new file in place of the old in one step, but only within one file system.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (reason)
            *reason = reasonOf(errno);
        return false;
    }
    // The new name is an entry of the folder, so the folder is synced to make the rename last
    // through a power cut; the result returned tells of the rename alone.
    syncFolder(QFileInfo(to).absolutePath());
    return true;
}

QString defaultArchivePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Dentarc/Dentarc.db"));
}

}  // namespace Files
