#pragma once

#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>

#include "history.h"
#include "schema.h"

// The pieces of the history that its chain, its check and its texts share.
namespace History {

// The columns of an entry, in the order entryOf reads them.
inline constexpr char kColumns[] =
    "ID, Quando, Chi, Dove, Paziente, Cosa, Campo, Etichetta, Prima, Dopo, Nota, Impronta";
Entry entryOf(const QSqlQuery& q);
// The history's table on the connection's database.
QString table(const QSqlDatabase& db);

// A value that is stored as NULL: none, a null, or a null string (which the
// drivers bind as NULL).
bool absent(const QVariant& v);
// The columns whose values a history rebuilds: every one but the counter
// and the pictures, which have entries of their own.
bool kept(const ColumnDef& c);
// A value of a column as two back ends may each write it, made comparable:
// a yes as 1, a number by its value, a date by its day, empty as null.
QString comparable(const ColumnDef& def, const std::optional<QString>& text);
// A value of the JSON of a start or a deletion, as the history keeps values.
std::optional<QString> jsonText(const QJsonValue& v);

}  // namespace History
