/*
 * Turns a failed attempt at the lock into an Italian message for the user, or into nothing when
 * the caller should word the failure itself; it only reads the lock's state and never takes or
 * removes it.
 */
#include "archivelock.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace ArchiveLock {

// Call it after a failed tryLock on the same `lock`, whose error() it reads.
std::optional<QString> unknownOwner(QLockFile& lock, const QString& lockPath) {
    const QString shown = QDir::toNativeSeparators(lockPath);
    // Tested before the error, so a folder is reported whichever error tryLock left.
    if (QFileInfo(lockPath).isDir())
        return QStringLiteral(
                   "Al posto del file di blocco \"%1\" c'è una cartella, che nessun "
                   "programma usa come blocco.")
            .arg(shown);
    // Failures such as a missing permission name no owner; the caller tells them apart by error().
    if (lock.error() != QLockFile::LockFailedError)
        return std::nullopt;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return QStringLiteral(
                   "Il file di blocco \"%1\" è vuoto o illeggibile: non si può "
                   "sapere se l'archivio è aperto da un altro programma. Se Dentarc "
                   "non è aperto, il blocco è rimasto da una chiusura improvvisa.")
            .arg(shown);
    // A process number means something only on its own computer. With this one named "studio1", a
    // lock from "studio2" is doubtful; one from "studio1", or with no host, falls through to
    // nothing.
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return QStringLiteral(
                   "Secondo il file di blocco \"%1\" l'archivio è aperto dal "
                   "computer \"%2\" (processo %3), e da qui non si può sapere se lo "
                   "è ancora. Se Dentarc non è aperto su quel computer (o se quel "
                   "nome è di questo computer prima di essere rinominato), il blocco "
                   "è rimasto da una chiusura improvvisa.")
            .arg(shown, host)
            .arg(pid);
    return std::nullopt;
}

QString folderNotEmpty(const QString& lockPath) {
    return QStringLiteral(
               "Al posto del file di blocco \"%1\" c'è una cartella che contiene dei file: "
               "Dentarc non la svuota. Controllarne il contenuto, spostarla altrove e avviare "
               "di nuovo il programma.")
        .arg(QDir::toNativeSeparators(lockPath));
}

}  // namespace ArchiveLock
