#pragma once

#include <QSqlError>
#include <QString>

// What the program says, in Italian, when an archive cannot be opened,
// made, brought up to date, reached or checked, and the storage's own
// failures in words a practice understands. Paths and addresses are given
// as the user reads them.
namespace ArchiveTexts {

// "1 paziente", "12 pazienti".
QString patients(qint64 count);

// The storage's description of an error, and the error number reported
// with it (locked, full, ...).
QString describe(const QSqlError& error);
// A save or a deletion refused because the archive's history table was
// removed by other hands: the error that says so (describe() gives its text).
QSqlError historyMissing();
int errorNumber(const QSqlError& error);

// An archive file.
QString readOnly(const QString& path, const QString& reason = {});
QString folderInPlace(const QString& path);
QString unreadable(const QString& path, const QString& reason);
QString cannotOpen(const QString& path, const QString& reason);
QString notOurs(const QString& path);
QString busy(const QString& path);
QString damaged(const QString& path, const QString& detail);
QString newer(const QString& path, int version, int known);
QString cannotMakeFolder(const QString& folder);
QString cannotCreate(const QString& path, const QString& reason);
QString upgradeNeedsCopy(const QString& path, const QString& copyMessage);
QString upgradeFailed(const QString& path, const QString& reason);

// An archive on a server, named by its address.
QString unusableAddress(const QString& refusal);
QString cannotConnect(const QString& address, const QString& refusal);
QString serverUnreadable(const QString& address, const QString& reason);
QString serverCannotCreate(const QString& address, const QString& reason);
// The server's user lacks rights on the archive (`missing`, in Italian).
QString serverRightsMissing(const QString& address, const QString& user,
                            const QStringList& missing);
QString rightsMissingClause(const QString& user, const QStringList& missing);
QString serverNotOurs(const QString& address);
QString serverNewer(const QString& address, int version, int known);
QString serverIncomplete(const QString& address, const QString& problem);
// Why a connection to the server failed, with the server's own words after
// it.
QString serverRefusal(const QSqlError& error);

// What a workstation finds at a server's address (the probe).
QString probeUnusableAddress(const QString& refusal);
QString probeNotAServer();
QString probeRefused(const QString& refusal);
QString probeUnreadable(const QString& reason);
QString probeEmpty();
QString probeNotOurs();
QString probeNewer();
QString probeArchive(qint64 patients);

// The checks of an archive or of a copy: what is wrong, as a clause.
QString notOursClause();
QString notAServerClause();
QString newerClause();
QString missingTable(const QString& table);
QString missingColumn(const QString& column);
QString damagedPagesClause();

}  // namespace ArchiveTexts
