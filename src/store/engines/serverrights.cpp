// What a user may do on a server's database: its schema empty or not, and
// the rights it lacks to work on the archive.

#include <QSqlQuery>

#include "dialect_postgres.h"

namespace Dialect::Postgres {

namespace {

// The archive's schema: the first of the search path; "public" when the
// user may use none of them.
const char* const kSchema = "coalesce(current_schema(), 'public')";

}  // namespace

std::optional<bool> isEmpty(const QSqlDatabase& db, QSqlError* error) {
    // The catalog shows every relation, the ones of other owners and the
    // ones this user has no right on too (information_schema hides them).
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n "
                               "ON n.oid = c.relnamespace WHERE n.nspname = %1 "
                               "AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')")
                    .arg(QLatin1String(kSchema))) ||
        !q.next()) {
        *error = q.lastError();
        return std::nullopt;
    }
    return q.value(0).toLongLong() == 0;
}

std::optional<QStringList> missingRights(const QSqlDatabase& db, bool creating, QSqlError* error) {
    QStringList missing;
    QSqlQuery q(db);
    if (creating) {
        if (!q.exec(QStringLiteral("SELECT %1, has_schema_privilege(%1, 'CREATE')")
                        .arg(QLatin1String(kSchema))) ||
            !q.next()) {
            *error = q.lastError();
            return std::nullopt;
        }
        if (!q.value(1).toBool())
            missing << QStringLiteral("il permesso di creare tabelle nello schema \"%1\"")
                           .arg(q.value(0).toString());
        return missing;
    }
    // What every chair does: read, add, change and delete the rows of every
    // table, read the archive's mark, number new patients.
    if (!q.exec(QStringLiteral(
                    "SELECT c.relname, c.relkind, has_table_privilege(c.oid, 'SELECT'), "
                    "has_table_privilege(c.oid, 'INSERT'), has_table_privilege(c.oid, 'UPDATE'), "
                    "has_table_privilege(c.oid, 'DELETE'), "
                    "CASE WHEN c.relkind = 'S' THEN has_sequence_privilege(c.oid, 'USAGE') END, "
                    "has_schema_privilege(n.oid, 'USAGE') "
                    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                    "WHERE n.nspname = %1 AND c.relkind IN ('r', 'p', 'S') ORDER BY c.relname")
                    .arg(QLatin1String(kSchema)))) {
        *error = q.lastError();
        return std::nullopt;
    }
    bool schemaUsable = true;
    while (q.next()) {
        const QString name = q.value(0).toString();
        schemaUsable = schemaUsable && q.value(7).toBool();
        if (q.value(1).toString() == QLatin1String("S")) {
            if (!q.value(6).toBool())
                missing << QStringLiteral("USAGE sulla sequenza \"%1\"").arg(name);
            continue;
        }
        // The mark is only read; the history only read and added to.
        const bool markOnly = name == QLatin1String("dentarc");
        const bool historyOnly =
            name == QLatin1String("storia") || name == QLatin1String("storiaimmagini");
        QStringList rights;
        const char* const kinds[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};
        for (int i = 0; i < (markOnly ? 1 : historyOnly ? 2 : 4); ++i)
            if (!q.value(2 + i).toBool())
                rights << QLatin1String(kinds[i]);
        if (!rights.isEmpty())
            missing << QStringLiteral("%1 sulla tabella \"%2\"")
                           .arg(rights.join(QStringLiteral(", ")), name);
    }
    if (!schemaUsable)
        missing.prepend(QStringLiteral("USAGE sullo schema"));
    // The numbering of new patients runs with its owner's rights; one made
    // by an earlier version still runs with the user's.
    if (!q.exec(QStringLiteral("SELECT bool_and(prosecdef) FROM pg_proc "
                               "WHERE proname = 'dentarc_id_seguente'"))) {
        *error = q.lastError();
        return std::nullopt;
    }
    if (q.next() && !q.value(0).isNull() && !q.value(0).toBool())
        missing << QStringLiteral(
            "la numerazione dei pazienti aggiornata dal proprietario dell'archivio (basta "
            "avviare Dentarc una volta con il suo utente)");
    return missing;
}

QString userOf(const QSqlDatabase& db) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT current_user")) && q.next() ? q.value(0).toString()
                                                                     : db.userName();
}

// Whether the archive's mark is there, in the catalog, and the user lacks
// rights on the archive (`missing`).
bool lacksRights(const QSqlDatabase& db, QStringList* missing) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n "
                               "ON n.oid = c.relnamespace WHERE c.relname = 'dentarc' "
                               "AND n.nspname = coalesce(current_schema(), 'public')")) ||
        !q.next() || q.value(0).toInt() == 0)
        return false;
    QSqlError error;
    const auto lacking = missingRights(db, false, &error);
    if (!lacking || lacking->isEmpty())
        return false;
    *missing = *lacking;
    return true;
}

}  // namespace Dialect::Postgres
