#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

// What this computer keeps of its own, outside the archive: the settings of
// the user's account (~/.config/Dentarc/Dentarc.ini), read by the program
// and by its commands without a display alike.
namespace LocalSettings {

// Tests keep their settings in a file of their own; empty puts the user's
// back.
void useFile(const QString& path);

// The archive this account opens when no --database says otherwise (the
// archive a group of accounts shares); empty for the account's own.
QString archivePath();
void setArchivePath(const QString& path);

// The second folder for the copies of the archive ("Copia anche in…", an
// external disk); empty when there is none.
QString copyAlsoIn();
void setCopyAlsoIn(const QString& folder);

// When the last copy reached that folder (invalid: never), known also
// while the disk is not plugged in.
QDateTime lastCopyAlsoIn();
void setLastCopyAlsoIn(const QDateTime& made);

// The day the user was last told that the clock made the thinning of the
// copies stop.
QDate lastClockWarning();
void setLastClockWarning(const QDate& day);

// The day the user was last warned that the copies there are old.
QDate lastOldCopyWarning();
void setLastOldCopyWarning(const QDate& day);

// This workstation's own name among the chairs of a shared archive: made
// once, the first time it is asked for, and kept in the account's settings,
// so that a cloned installation (same host and account names) is still
// another workstation once its settings are its own.
QString workstationId();

// What this workstation last saw of an archive's history (its chain's
// head, as the history writes it down), by the archive's path or address;
// empty when never. It is a witness kept outside the archive.
QString historyWitness(const QString& archive);
void setHistoryWitness(const QString& archive, const QString& head);
// When a copy was last restored over that archive from this workstation
// (invalid: never): copies made before it saw a history the restore
// legitimately left behind.
QDateTime lastRestore(const QString& archive);
void setLastRestore(const QString& archive, const QDateTime& when);

// Where each window was last left on the screen, and whether maximised
// (QWidget::saveGeometry), by the window's name; empty when never.
QByteArray windowPlace(const QString& window);
void setWindowPlace(const QString& window, const QByteArray& place);
// Forgets every window's place: the windows open as they were designed.
void forgetWindowPlaces();

// Who works here: the account and its full name.
QString workstationWho();
// Where: the installation's identifier and the host's name.
QString workstationWhere();

}  // namespace LocalSettings
