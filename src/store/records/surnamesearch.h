#pragma once

#include <QString>
#include <QVariantList>
#include <optional>

#include "dialect.h"

// The search of patients by the first letters of the surname. The letters are
// a value bound to the query, never part of its text: an apostrophe, "%", "_"
// or "*" are letters like any other. Neither case nor accents count: "erc"
// finds "Èrcoli" (FoldedText), by the index of the folded surname.
namespace SurnameSearch {

struct Query {
    QString sql;  // yields ID, cognome, Nome
    QVariantList parameters;
};

// The rows whose folded surname starts with the folded prefix; matches()
// says the same of one surname.
Query build(const QString& prefix, Dialect::Engine engine = Dialect::Engine::SQLite);
bool matches(const QString& surname, const QString& prefix);

// The entry of the drop-down list: "Rossi,    Anna;     ID:      7".
QString entry(const QString& surname, const QString& name, qint64 id);

}  // namespace SurnameSearch
