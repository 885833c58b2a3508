#pragma once

#include <QString>
#include <QVariantList>
#include <optional>

#include "dialect.h"

// The search of patients by the first letters of the surname. The letters are
// a value bound to the query, never part of its text: an apostrophe, "%", "_"
// or "*" are letters like any other. Case does not count, for accented
// letters too.
namespace SurnameSearch {

struct Query {
    QString sql;  // yields ID, cognome, Nome
    QVariantList parameters;
};

// The rows whose surname may start with the prefix; matches() then keeps the
// ones that do (the index serves the unaccented letters of the prefix).
Query build(const QString& prefix, Dialect::Engine engine = Dialect::Engine::SQLite);
bool matches(const QString& surname, const QString& prefix);

// The entry of the drop-down list: "Rossi,    Anna;     ID:      7".
QString entry(const QString& surname, const QString& name, qint64 id);
// The ID of an entry: the number after "ID:".
std::optional<qint64> idOfEntry(const QString& entry);

}  // namespace SurnameSearch
