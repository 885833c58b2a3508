#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "schema.h"

// How a record set tells names apart: a table's or a view's name from a
// query's text, and a column as the table spells it.
namespace RecordSetNames {

inline bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// The column's name as the table spells it (a query's own columns as given).
inline QString canonicalName(const QString& column) {
    const ColumnDef* def = Schema::find(column);
    return def ? def->name : column;
}

inline bool containsColumn(const QStringList& columns, const QString& name) {
    return columns.contains(name, Qt::CaseInsensitive);
}

}  // namespace RecordSetNames
