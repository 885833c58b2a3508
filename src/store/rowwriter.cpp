#include "rowwriter.h"

#include <QSqlQuery>

#include "dialect.h"
#include "rowwriter_postgres.h"
#include "rowwriter_sqlite.h"
#include "schema.h"

std::unique_ptr<RowWriter> RowWriter::forConnection(const QSqlDatabase& db, StoreSession* session) {
    if (Dialect::engineOf(db) == Dialect::Engine::PostgreSQL)
        return std::make_unique<PostgresRowWriter>(db, session);
    return std::make_unique<SqliteRowWriter>(db, session);
}

RowWritten RowWriter::write(const RowChange& change) {
    RowWritten written;
    if (!m_db.transaction()) {
        written.failure = m_db.lastError();
        return written;
    }
    written = writeRow(change);
    if (written.kind == RowWritten::Kind::Written &&
        !writePictures(written.id, change, &written.failure))
        written.kind = RowWritten::Kind::Failed;
    if (written.kind == RowWritten::Kind::Written && !m_db.commit()) {
        written.failure = m_db.lastError();
        written.kind = RowWritten::Kind::Failed;
    }
    if (written.kind != RowWritten::Kind::Written)
        m_db.rollback();
    return written;
}

bool RowWriter::insertRow(const RowChange& change, RowWritten* written) {
    const QString table = Schema::quoted(Schema::kTable);
    QString sql;
    if (change.columns.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
    } else {
        QStringList marks;
        for (int i = 0; i < change.columns.size(); ++i)
            marks << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, change.columns.join(", "), marks.join(", "));
    }
    QSqlQuery q(m_db);
    bool ok = q.prepare(sql);
    for (int i = 0; ok && i < change.values.size(); ++i)
        q.bindValue(i, change.values[i]);
    if (!ok || !q.exec()) {
        written->failure = q.lastError();
        return false;
    }
    written->id = q.lastInsertId().toLongLong();
    return true;
}

// A picture is stored or replaced, an empty one removed. A picture the row
// still holds from an earlier version is let go, so that it cannot come back.
bool RowWriter::writePictures(qint64 id, const RowChange& change, QSqlError* failure) {
    QSqlQuery q(m_db);
    for (const auto& [def, bytes] : change.pictures) {
        bool ok;
        if (bytes.isEmpty()) {
            ok = q.prepare(QStringLiteral("DELETE FROM %1 WHERE Paziente = ? AND Colonna = ?")
                               .arg(Schema::kPictureTable));
            q.addBindValue(id);
            q.addBindValue(def->name);
        } else {
            ok = q.prepare(
                QStringLiteral("INSERT INTO %1 (Paziente, Colonna, Dati) VALUES (?, ?, ?) "
                               "ON CONFLICT (Paziente, Colonna) DO UPDATE SET "
                               "Dati = excluded.Dati")
                    .arg(Schema::kPictureTable));
            q.addBindValue(id);
            q.addBindValue(def->name);
            q.addBindValue(bytes);
        }
        ok = ok && q.exec();
        if (ok) {
            const QString column = Schema::quoted(def->name);
            ok = q.prepare(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE ID = ? AND %2 IS NOT NULL")
                               .arg(Schema::quoted(Schema::kTable), column));
            q.addBindValue(id);
            ok = ok && q.exec();
        }
        if (!ok) {
            *failure = q.lastError();
            return false;
        }
    }
    return true;
}

bool RowWriter::remove(qint64 id, QSqlError* failure) {
    if (!m_db.transaction()) {
        *failure = m_db.lastError();
        return false;
    }
    // The patient's pictures go with the patient.
    QSqlQuery q(m_db);
    bool ok =
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE Paziente = ?").arg(Schema::kPictureTable));
    q.addBindValue(id);
    ok = ok && q.exec() &&
         q.prepare(
             QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(Schema::quoted(Schema::kTable)));
    q.addBindValue(id);
    ok = ok && q.exec();
    QSqlError told;
    if (ok && !rowRemoved(id, &told)) {
        *failure = told;
        m_db.rollback();
        return false;
    }
    if (!ok || !m_db.commit()) {
        *failure = q.lastError().isValid() ? q.lastError() : m_db.lastError();
        m_db.rollback();
        return false;
    }
    return true;
}
