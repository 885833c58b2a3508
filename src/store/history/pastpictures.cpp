/*
 * Stores the bytes of pictures under their SHA-256 and finds them again from the facts recorded
 * for them. keep copies them inside the database, so it has to run while the slot still holds the
 * picture; bytesOf reads them back and checks them against the facts. As the hash is the primary
 * key, the same picture kept twice takes one row.
 */
#include "pastpictures.h"

#include <QSqlQuery>
#include <QStringList>

#include "dialect.h"
#include "history.h"
#include "schema.h"

namespace PastPictures {

QString fileStatement() {
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1 (Impronta TEXT PRIMARY KEY, Dati BLOB NOT NULL)")
        .arg(kTable);
}

QString shaOf(const QString& facts) {
    const QStringList parts = facts.split(QLatin1Char(' '));
    // Only the length is checked, 64 being the hex digits of a SHA-256. An empty result means
    // nothing to do for keep and nothing found for bytesOf.
    return parts.size() == 3 && parts[2].size() == 64 ? parts[2] : QString();
}

bool keep(const QSqlDatabase& db, qint64 patient, const QString& column, const QString& facts,
          QSqlError* failure) {
    const QString sha = shaOf(facts);
    if (sha.isEmpty())
        return true;
    // From the pictures' table first, else from an older archive's row: the
    // bytes go from table to table without passing through the program.
    const ColumnDef* def = Schema::find(column);
    const QStringList sources = {
        QStringLiteral("SELECT ?, Dati FROM %1 WHERE Paziente = ? AND Colonna = ?")
            .arg(Schema::kPictureTable),
        def ? QStringLiteral("SELECT ?, %1 FROM %2 WHERE ID = ? AND %1 IS NOT NULL")
                  .arg(Schema::quoted(def->name), Schema::quoted(Schema::kTable))
            : QString()};
    for (const QString& source : sources) {
        if (source.isEmpty())
            continue;
        QSqlQuery q(db);
        // OR IGNORE lets a hash that is already kept arrive again without an error.
        if (!q.prepare(QStringLiteral("INSERT OR IGNORE INTO %1 (Impronta, Dati) %2")
                           .arg(kTable, source))) {
            *failure = q.lastError();
            return false;
        }
        q.addBindValue(sha);
        q.addBindValue(patient);
        // Both sources take the hash and then the patient; only the one on the pictures' table has
        // a third marker, for the column.
        if (source.contains(QLatin1String("Colonna")))
            q.addBindValue(column);
        if (!q.exec()) {
            *failure = q.lastError();
            return false;
        }
        // No row affected means that this source had no picture or that the hash was already kept.
        // The next source is then tried, and either case ends in true.
        if (q.numRowsAffected() > 0)
            return true;
    }
    return true;
}

std::optional<QByteArray> bytesOf(const QSqlDatabase& db, const QString& facts) {
    const QString sha = shaOf(facts);
    if (sha.isEmpty() || !Dialect::of(db).hasTable(db, kTable))
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Dati FROM %1 WHERE Impronta = ?")
                  .arg(Dialect::declaredName(kTable, Dialect::engineOf(db))));
    q.addBindValue(sha);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const QByteArray bytes = q.value(0).toByteArray();
    // Bytes changed where they were kept are not put back.
    if (History::pictureFacts(bytes) != facts)
        return std::nullopt;
    return bytes;
}

}  // namespace PastPictures
