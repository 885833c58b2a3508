#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// A query's result held in memory: its column names and its values row by
// row.
struct Rows {
    QStringList columns;
    QVector<QVariant> values;  // row-major
    int count = 0;

    const QVariant& at(int row, int column) const {
        return values[qsizetype(row) * columns.size() + column];
    }
    int columnIndex(const QString& name) const {
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
};
