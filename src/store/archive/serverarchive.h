#pragma once

#include <QSqlDatabase>
#include <QString>

#include "archiveproblem.h"

// The archive on a PostgreSQL server that the chairs of a practice share:
// opened (an empty database is made the archive), probed by the shared
// archive window, checked without a display, and made.
namespace ServerArchive {

// Opens the archive at `address` (postgresql://user@host:port/database) on
// a new connection named `connection`. The database must exist and be
// empty (it is made an archive in one transaction) or hold an archive of
// this program; one that holds anything else is refused untouched.
// `shown` gets the address as the user reads it (also on failure, once the
// address was understood). The caller removes the connection on failure.
bool open(const QString& connection, const QString& address, QString* shown,
          ArchiveFailure* failure);

// What a workstation finds at a server's address, said in Italian: an
// archive of this program and its patients, an empty database that the
// first start makes an archive, or why it cannot be used (false).
// `wantsPassword` tells that the server refused the connection for its
// password (none given, or a wrong one).
bool probe(const QString& address, QString* said, bool* wantsPassword = nullptr);

// Makes the tables, index, view and marks of an archive in an empty server
// database, inside the caller's transaction; no row. Without `recording`
// the history's table is made without its triggers, for rows copied as they
// are (History::serverTriggerStatements() then follows).
bool makeArchive(QSqlDatabase& db, QString* failure, bool recording = true);

}  // namespace ServerArchive
