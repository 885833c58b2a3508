#pragma once

#include <QSqlDatabase>

namespace Dialect::Postgres {

// Brings what an earlier version made up to date, when the user owns it:
// the numbering of new patients runs with its owner's rights, and new rows
// carry the key of their save. True when the numbering changed.
bool bringUpToDate(const QSqlDatabase& db);
// The history of an archive made by an earlier version, when the user is its
// owner; false when it could not be added.
bool addHistory(const QSqlDatabase& db);
bool addPastPictures(const QSqlDatabase& db);

}  // namespace Dialect::Postgres
