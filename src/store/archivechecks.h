#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

struct ColumnDef;

// The checks of an archive, open or not: whether it is this program's and
// whole. They read only; a problem found is said as a clause of
// ArchiveTexts.
namespace ArchiveChecks {

// Whether a connection holds a Dentarc archive with every column of the
// first version; the columns of later versions it lacks go to `later`.
bool checkSchema(const QSqlDatabase& db, QString* problem, QList<const ColumnDef*>* later);

// Whether the file at `path` (a copy) is a whole, readable Dentarc archive:
// the storage's own integrity check and the schema check, read only. The
// number of its patients goes to `patients`.
bool checkCopy(const QString& path, QString* problem, qint64* patients = nullptr);

// The number of patients of an archive file, read only; nothing when it
// cannot be read.
std::optional<qint64> countPatients(const QString& path);

// The patients of an open archive that passed its checks; false with the
// reason when they cannot be counted.
bool countInto(const QSqlDatabase& db, qint64* patients, QString* problem);

// Whether the file is an archive of this program by its header, without
// opening it (a damaged archive still is one).
bool isDentarcFile(const QString& path);

// Whether the file begins as an SQLite database does.
bool hasDatabaseHeader(const QString& path);

// A name for a connection of one check, never used before in this run.
QString connectionName(const QString& purpose);

}  // namespace ArchiveChecks
