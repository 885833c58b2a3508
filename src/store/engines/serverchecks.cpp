// The server computes the checksums of the pictures it keeps.

#include <QSqlQuery>

#include "dialect_postgres.h"

namespace Dialect::Postgres {

// Each sum is keyed by patient number, a space and the column name; the value holds the raw bytes
// of the digest, not hex.
std::optional<QHash<QString, QByteArray>> pictureChecksums(const QSqlDatabase& db,
                                                           QSqlError* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT paziente, colonna, sha256(dati) FROM immagini"))) {
        *error = q.lastError();
        return std::nullopt;
    }
    QHash<QString, QByteArray> sums;
    while (q.next())
        sums.insert(QStringLiteral("%1 %2").arg(q.value(0).toLongLong()).arg(q.value(1).toString()),
                    q.value(2).toByteArray());
    // next() also returns false when fetching fails, so without this check a partial hash would
    // pass for the full set.
    if (q.lastError().isValid()) {
        *error = q.lastError();
        return std::nullopt;
    }
    return sums;
}

}  // namespace Dialect::Postgres
