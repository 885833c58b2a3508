/*
 * Writes the row's own columns for an archive file, as one step of a save: a new row goes to
 * insertRow, an existing one is found by its ID.
 */
#include "rowwriter_sqlite.h"

#include <QSqlQuery>

#include "schema.h"

RowWritten SqliteRowWriter::writeRow(const RowChange& change) {
    RowWritten written;
    if (change.isNew) {
        if (insertRow(change, &written))
            written.kind = RowWritten::Kind::Written;
        return written;
    }
    written.id = change.id;
    const QString table = Schema::quoted(Schema::kTable);
    QString sql;
    if (!change.columns.isEmpty()) {
        QStringList sets;
        for (const QString& c : change.columns)
            sets << c + QStringLiteral(" = ?");
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?").arg(table, sets.join(", "));
    } else {
        // Only pictures changed: the row itself must still be there.
        sql = QStringLiteral("SELECT 1 FROM %1 WHERE ID = ?").arg(table);
    }
    QSqlQuery q(m_db);
    bool ok = q.prepare(sql);
    if (ok) {
        for (int i = 0; i < change.values.size(); ++i)
            q.bindValue(i, change.values[i]);
        // With two columns the values take places 0 and 1 and the ID place 2; with none the ID
        // takes place 0 of the SELECT.
        q.bindValue(change.values.size(), change.id);
        ok = q.exec();
    }
    if (!ok) {
        written.failure = q.lastError();
        return written;
    }
    // SQLite counts a matched row as affected even when its values stay the same, so zero means
    // that no row has this ID.
    const bool gone = change.columns.isEmpty() ? !q.next() : q.numRowsAffected() == 0;
    written.kind = gone ? RowWritten::Kind::Gone : RowWritten::Kind::Written;
    return written;
}
