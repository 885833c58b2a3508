/*
 * Builds the SQL that gives a shared PostgreSQL archive its roles, and the Italian instructions
 * that carry it. Nothing here opens a connection or runs a statement: two functions return lists
 * of statements, and instructions() joins them, with fixed example roles, into a text to be used
 * in psql. The steps depend on their order: roles and database first, then a start of Dentarc that
 * creates the tables, then the grants on those tables.
 */
#include "serverroles.h"

namespace ServerRoles {

// Doubles the quotes inside the name, so a"b becomes "a""b" and stays one identifier.
QString quoted(const QString& name) {
    QString inner = name;
    return QLatin1Char('"') + inner.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

QStringList administratorStatements(const QString& database, const QString& owner,
                                    const QString& group, const QString& member) {
    // The owner must exist before the database names it, and the group before IN ROLE does.
    return {
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'password-del-titolare'").arg(quoted(owner)),
        QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(quoted(database), quoted(owner)),
        QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(quoted(group)),
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'password-di-anna' IN ROLE %2")
            .arg(quoted(member), quoted(group))};
}

// ON ALL TABLES reaches the tables that exist when it runs, so the archive must be there first.
// The REVOKE stays last, because it takes back part of what the table grant gave.
QStringList ownerStatements(const QString& group) {
    // Reading the counters too: the copies made with pg_dump read them.
    return {
        QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(quoted(group)),
        QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1")
            .arg(quoted(group)),
        QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %1")
            .arg(quoted(group)),
        // The history of the changes is read and added to, never changed.
        QStringLiteral("REVOKE UPDATE, DELETE, TRUNCATE ON storia, storiaimmagini FROM %1")
            .arg(quoted(group))};
}

QString instructions(const QString& database) {
    const QString db = database.isEmpty() ? QStringLiteral("dentarc") : database;
    // join() puts separators between statements only; the last one gets its semicolon here.
    const auto lines = [](const QStringList& statements) {
        return statements.join(QStringLiteral(";\n")) + QLatin1Char(';');
    };
    // arg() with several strings fills the places in one pass, so a percent sign in the inserted
    // SQL is left alone.
    return QStringLiteral(
               "Più utenti sullo stesso archivio condiviso: un titolare crea l'archivio, e ogni "
               "persona o postazione entra con un proprio utente del server, membro di un "
               "gruppo che ha i permessi.\n\n"
               "1. L'amministratore del server (psql -U postgres) crea il titolare, il database, "
               "il gruppo e un utente per persona:\n\n%1\n\n"
               "2. Si avvia Dentarc una volta con l'utente del titolare: l'archivio viene "
               "creato.\n\n"
               "3. Il titolare (psql -U dentarc_titolare -d %2) dà i permessi al gruppo:\n\n%3\n\n"
               "Per ogni nuova persona basta il suo utente nel gruppo (CREATE ROLE ... IN ROLE "
               "dentarc_studio).")
        .arg(lines(administratorStatements(db, QStringLiteral("dentarc_titolare"),
                                           QStringLiteral("dentarc_studio"),
                                           QStringLiteral("anna"))),
             db, lines(ownerStatements(QStringLiteral("dentarc_studio"))));
}

}  // namespace ServerRoles
