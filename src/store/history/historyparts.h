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

// A long text's new value kept as the change of its lines: the lines kept
// before and after the change are counted, the lines between are written
// out. A file archive's writer keeps a diary's saves this way, so that its
// history grows with what was typed, not with the square of its visits.
// The diff of `after` from `before`; nothing when writing it whole is as
// short.
std::optional<QString> lineDiff(const QString& before, const QString& after);
// Shorter texts, and a text that was empty, are kept whole.
inline constexpr int kLineDiffFrom = 512;
// Whether a stored value is such a change.
bool isLineDiff(const QVariant& stored);
// The value a change gives from the value before it.
QString applyLineDiff(const QString& before, const QString& diff);

}  // namespace History
