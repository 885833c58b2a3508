#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "history.h"
#include "historycheck.h"

struct ColumnDef;

// The checks of an archive, open or not: whether it is this program's and
// whole. They read only; a problem found is said as a clause of
// ArchiveTexts.
namespace ArchiveChecks {

// Whether a connection holds a Dentarc archive with every column of the
// first version; the columns of later versions it lacks go to `later`.
bool checkSchema(const QSqlDatabase& db, QString* problem, QList<const ColumnDef*>* later);

// The version of the program that wrote the archive file at `path`, read
// from its header without opening it; nothing when the file is no archive.
std::optional<int> versionOf(const QString& path);

// Whether the file at `path` (a copy) is a whole, readable Dentarc archive:
// its version is read first; then the storage's own integrity check and,
// for a version this program knows, the schema check, read only. The number
// of its patients goes to `patients`. An archive of a newer version that
// passes the integrity check is whole: `newer` tells it (the schema of a
// newer version is not this program's to judge).
bool checkCopy(const QString& path, QString* problem, qint64* patients = nullptr,
               bool* newer = nullptr);

// The same, saying also whether another program held the file locked past
// the wait (the check could then not be made).
struct CopyCheck {
    bool sound = false;
    bool newer = false;
    bool busy = false;
    qint64 patients = 0;
    QString problem;
};
CopyCheck inspectCopy(const QString& path);

// The number of patients of an archive file, read only; nothing when it
// cannot be read.
std::optional<qint64> countPatients(const QString& path);

// The patients of an open archive that passed its checks; false with the
// reason when they cannot be counted.
bool countInto(const QSqlDatabase& db, qint64* patients, QString* problem);

// The storage's own check of every page and index of an open archive; what
// is wrong goes to `problem` in Italian, without the storage's own words.
bool integrity(const QSqlDatabase& db, QString* problem);

// The check of the history of the archive file at `path` (read only): its
// chain and the rows it rebuilds.
History::Verdict checkHistory(const QString& path);

// Whether the archive's version has a history of the changes (an archive
// of an earlier version, not yet brought up to date, has none yet).
bool historyDue(const QSqlDatabase& db, const QString& path);

// Opens a connection to read an archive, a file or a server's (an address
// postgresql://...), under `name`, making nothing; false with the reason.
bool openToRead(const QString& database, const QString& name, QString* problem);

// Whether the file is an archive of this program by its header, without
// opening it (a damaged archive still is one).
bool isDentarcFile(const QString& path);

// Whether the file begins as an SQLite database does.
bool hasDatabaseHeader(const QString& path);

// A name for a connection of one check, never used before in this run.
QString connectionName(const QString& purpose);

// The archive on a server, checked as the command line and a restore check
// it: reachable, this program's, the user's rights, a version it knows, its
// schema and every row readable; the patients counted into `patients`.
bool checkServer(const QString& address, QString* problem, qint64* patients = nullptr);

}  // namespace ArchiveChecks
