// The upgrades of an archive on a server made by an earlier version, made by
// its owner.

#include "serverupgrade.h"

#include <QSqlQuery>

#include "dialect_postgres.h"
#include "history.h"

namespace Dialect::Postgres {

bool bringUpToDate(const QSqlDatabase& db) {
    QSqlQuery q(db);
    addHistory(db);
    addPastPictures(db);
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
    QStringList statements =
        History::serverTableStatements() + History::serverTriggerStatements() +
        QStringList{History::serverStartStatement(), History::serverStartPicturesStatement()};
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
            q.exec(QStringLiteral("GRANT SELECT, INSERT ON storiaimmagini TO %1").arg(role)) &&
            q.exec(QStringLiteral("GRANT USAGE, SELECT ON SEQUENCE storia_id_seq TO %1").arg(role));
    }
    ok = ok && q.exec(QStringLiteral("UPDATE dentarc SET versione = GREATEST(versione, 5)"));
    if (!ok || !conn.commit()) {
        conn.rollback();
        return false;
    }
    return true;
}

// An archive whose history began before it kept the pictures replaced or
// removed gets their table from its owner, with the triggers' functions of
// this version (which fill it, and keep a long text's changed lines) and the
// same rights as the history: read and added to.
bool addPastPictures(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('storia') IS NOT NULL AND "
                               "to_regclass('storiaimmagini') IS NULL AND pg_has_role(relowner, "
                               "'MEMBER') FROM pg_class WHERE oid = 'pazienti'::regclass")) ||
        !q.next() || !q.value(0).toBool())
        return true;
    QSqlDatabase conn = db;
    if (!conn.transaction())
        return false;
    bool ok = q.exec(History::serverPastPicturesStatement());
    for (const QString& function : History::serverChangedFunctions())
        ok = ok && q.exec(function);
    QStringList roles;
    if (ok && q.exec(QStringLiteral(
                  "SELECT DISTINCT grantee FROM information_schema.role_table_grants WHERE "
                  "table_name = 'storia' AND privilege_type = 'INSERT' AND grantee <> "
                  "current_user AND grantee <> 'PUBLIC'")))
        while (q.next())
            roles << q.value(0).toString();
    for (QString role : std::as_const(roles)) {
        role = QLatin1Char('"') + role.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
        ok = ok && q.exec(QStringLiteral("GRANT SELECT, INSERT ON storiaimmagini TO %1").arg(role));
    }
    if (!ok || !conn.commit()) {
        conn.rollback();
        return false;
    }
    return true;
}

}  // namespace Dialect::Postgres
