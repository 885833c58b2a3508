// The archive's mark on a server, what a server archive has beyond a file,
// and the upgrades of an archive made by an earlier version.

#include <QSqlQuery>

#include "dialect_postgres.h"
#include "history.h"
#include "sqlfailure.h"

namespace Dialect::Postgres {

QStringList markStatements(int applicationId, int version) {
    return {QStringLiteral("CREATE TABLE dentarc (applicazione INTEGER NOT NULL, "
                           "versione INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO dentarc (applicazione, versione) VALUES (%1, %2)")
                .arg(applicationId)
                .arg(version)};
}

std::optional<QPair<int, int>> readMark(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT applicazione, versione FROM dentarc")) || !q.next())
        return std::nullopt;
    return qMakePair(q.value(0).toInt(), q.value(1).toInt());
}

bool bringUpToDate(const QSqlDatabase& db) {
    QSqlQuery q(db);
    addHistory(db);
    // The key of each new row's save came later too; added by the owner.
    if (q.exec(QStringLiteral("SELECT pg_has_role(relowner, 'MEMBER') AND NOT EXISTS (SELECT 1 "
                              "FROM pg_attribute WHERE attrelid = c.oid AND attname = 'chiave' "
                              "AND NOT attisdropped) FROM pg_class c WHERE c.oid = "
                              "'pazienti'::regclass")) &&
        q.next() && q.value(0).toBool())
        q.exec(keyStatement());
    if (!q.exec(QStringLiteral("SELECT prosecdef, pg_has_role(proowner, 'MEMBER') FROM pg_proc "
                               "WHERE proname = 'dentarc_id_seguente'")) ||
        !q.next())
        return false;
    if (q.value(0).toBool() || !q.value(1).toBool())
        return false;
    return q.exec(numberingFunction().replace(QStringLiteral("CREATE FUNCTION"),
                                              QStringLiteral("CREATE OR REPLACE FUNCTION")));
}

// An archive of an earlier version gets its history from its owner, in one
// transaction: the table, its triggers, one entry per patient with its values
// now, the rights of the roles that change the patients (to read and add
// entries only), and the version's mark.
bool addHistory(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('storia') IS NULL AND pg_has_role(relowner, "
                               "'MEMBER') FROM pg_class WHERE oid = 'pazienti'::regclass")) ||
        !q.next() || !q.value(0).toBool())
        return true;
    QSqlDatabase conn = db;
    if (!conn.transaction())
        return false;
    QStringList statements = History::serverTableStatements() + History::serverTriggerStatements() +
                             QStringList{History::serverStartStatement()};
    bool ok = true;
    for (const QString& s : std::as_const(statements))
        ok = ok && q.exec(s);
    QStringList roles;
    if (ok &&
        q.exec(QStringLiteral("SELECT DISTINCT grantee FROM information_schema.role_table_grants "
                              "WHERE table_name = 'pazienti' AND privilege_type = 'INSERT' "
                              "AND grantee <> current_user AND grantee <> 'PUBLIC'")))
        while (q.next())
            roles << q.value(0).toString();
    for (QString role : std::as_const(roles)) {
        role = QLatin1Char('"') + role.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
        ok =
            ok && q.exec(QStringLiteral("GRANT SELECT, INSERT ON storia TO %1").arg(role)) &&
            q.exec(QStringLiteral("GRANT USAGE, SELECT ON SEQUENCE storia_id_seq TO %1").arg(role));
    }
    ok = ok && q.exec(QStringLiteral("UPDATE dentarc SET versione = GREATEST(versione, 5)"));
    if (!ok || !conn.commit()) {
        conn.rollback();
        return false;
    }
    return true;
}

bool followHighestId(const QSqlDatabase& db, QSqlError* error) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral(
            "SELECT setval(pg_get_serial_sequence('pazienti', 'id'), "
            "GREATEST((SELECT max(id) FROM pazienti), 1), (SELECT count(*) > 0 FROM pazienti))")))
        return failedWith(q, error);
    return true;
}

QStringList serverStatements() {
    return {QStringLiteral("ALTER TABLE pazienti ADD COLUMN versione BIGINT NOT NULL DEFAULT 0"),
            keyStatement(), numberingFunction(),
            QStringLiteral("CREATE TRIGGER pazienti_id_seguente AFTER INSERT ON pazienti "
                           "FOR EACH ROW EXECUTE FUNCTION dentarc_id_seguente()")};
}

QString keyStatement() {
    return QStringLiteral("ALTER TABLE pazienti ADD COLUMN IF NOT EXISTS chiave UUID UNIQUE");
}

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
