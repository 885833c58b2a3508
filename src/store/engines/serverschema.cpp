// The archive's mark on a server, and what a server archive has beyond a
// file.

#include <QSqlQuery>

#include "dialect_postgres.h"
#include "sqlfailure.h"

namespace Dialect::Postgres {

QStringList markStatements(int applicationId, int version) {
    return {QStringLiteral("CREATE TABLE dentarc (applicazione INTEGER NOT NULL, "
                           "versione INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO dentarc (applicazione, versione) VALUES (%1, %2)")
                .arg(applicationId)
                .arg(version)};
}

// Nothing comes back both when the query fails, as on a database without the table, and when the
// table is empty. The application's number is first, the version second.
std::optional<QPair<int, int>> readMark(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT applicazione, versione FROM dentarc")) || !q.next())
        return std::nullopt;
    return qMakePair(q.value(0).toInt(), q.value(1).toInt());
}

// setval's third argument says whether the number is already used: with 41 as the highest id the
// next is 42. With no patients max() is NULL, GREATEST skips it, and 1 with false makes the next
// id 1.
bool followHighestId(const QSqlDatabase& db, QSqlError* error) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral(
            "SELECT setval(pg_get_serial_sequence('pazienti', 'id'), "
            "GREATEST((SELECT max(id) FROM pazienti), 1), (SELECT count(*) > 0 FROM pazienti))")))
        return failedWith(q, error);
    return true;
}

// The function has to come before the trigger that names it.
QStringList serverStatements() {
    return {QStringLiteral("ALTER TABLE pazienti ADD COLUMN versione BIGINT NOT NULL DEFAULT 0"),
            keyStatement(), numberingFunction(),
            QStringLiteral("CREATE TRIGGER pazienti_id_seguente AFTER INSERT ON pazienti "
                           "FOR EACH ROW EXECUTE FUNCTION dentarc_id_seguente()")};
}

// May run again on an archive that already has the column. Rows without a key stay NULL, which
// UNIQUE allows more than once.
QString keyStatement() {
    return QStringLiteral("ALTER TABLE pazienti ADD COLUMN IF NOT EXISTS chiave UUID UNIQUE");
}

// Keeps the counter up with ids written explicitly: at 10, a patient inserted as 25 moves it to 25
// and the next is 26, while an id taken from the counter changes nothing. A counter not yet used
// reads as 0, so an explicit 1 counts as used too.
QString numberingFunction() {
    // With its owner's rights (reading and setting the counter), so that a
    // role that may only use the counter adds patients too.
    return QStringLiteral(
        "CREATE FUNCTION dentarc_id_seguente() RETURNS trigger LANGUAGE plpgsql "
        "SECURITY DEFINER SET search_path FROM CURRENT AS $$\n"
        "DECLARE s TEXT := pg_get_serial_sequence('pazienti', 'id');\n"
        "DECLARE ultimo BIGINT;\n"
        "BEGIN\n"
        "  EXECUTE format('SELECT CASE WHEN is_called THEN last_value ELSE 0 END "
        "FROM %s', s) INTO ultimo;\n"
        "  IF NEW.id > ultimo THEN PERFORM setval(s, NEW.id); END IF;\n"
        "  RETURN NEW;\n"
        "END $$");
}

}  // namespace Dialect::Postgres
