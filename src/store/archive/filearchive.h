#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include "archiveproblem.h"

struct ColumnDef;

// The archive in a file: opened, made on the first start, and brought up to
// date when an earlier version of the program wrote it.
namespace FileArchive {

// Opens the file at `path` on a new connection named `connection`,
// creating a new archive (with the demonstration patient and the settings
// row) when there is none. An existing file is never recreated or
// overwritten: when it cannot be opened, is not a Dentarc archive or is
// damaged, false is returned with the problem and an Italian message, and
// the file is left as it was. The caller removes the connection then.
bool open(const QString& connection, const QString& path, ArchiveFailure* failure);

}  // namespace FileArchive
