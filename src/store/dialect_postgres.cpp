/*
 * Gives the program its PostgreSQL side: connection settings, column types and SQL text, a quick
 * way to read rows, checks of rights and soundness, upgrades of older archives, and the sorting of
 * server errors into the program's own kinds. Nothing is kept between calls; what the functions
 * share is the connection handed to them and the session settings that configure makes on it, on
 * which the row reader's text and dates rely. Some functions only return SQL for the caller to
 * run, others run it at once. Where a result is optional, an empty one means that the question
 * could not be answered, which differs from a no.
 */
#include "dialect_postgres.h"

#include <libpq-fe.h>
#include <QDate>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <vector>

#include "dialect.h"
#include "history.h"
#include "rows.h"
#include "serverconnect.h"
#include "serverlink.h"
#include "serverpasswords.h"

namespace Dialect::Postgres {

namespace {

// The statement with its "?" placeholders numbered as libpq wants them
// ($1, $2...); a "?" inside quotes is left alone.
QByteArray numberedPlaceholders(const QString& sql) {
    // For example, "a = ? AND b = '?'" becomes "a = $1 AND b = '?'". A doubled quote inside a
    // literal closes and reopens it at once, so the state is right again after the pair.
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    int n = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

// A bound value as text, as the server reads it; false for a kind that is
// not sent this way.
bool parameterText(const QVariant& v, QByteArray* text, bool* null) {
    *null = v.isNull();
    // A null succeeds with the text left empty; the flag is what tells it from an empty string,
    // which is sent as a value.
    if (*null)
        return true;
    switch (v.typeId()) {
        case QMetaType::QString:
            *text = v.toString().toUtf8();
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            *text = v.toString().toLatin1();
            return true;
        case QMetaType::QDate:
            *text = v.toDate().toString(Qt::ISODate).toLatin1();
            return true;
        default:
            return false;
    }
}

// A date as the server writes it (ISO, "2026-12-13"); anything else (a year
// of five digits, BC, "infinity") as the driver reads it.
QDate dateOf(const char* v, int length) {
    // The length is tested first, so that the fixed positions are not read past the end of a
    // shorter value.
    const auto digit = [v](int i) { return v[i] >= '0' && v[i] <= '9'; };
    if (length == 10 && v[4] == '-' && v[7] == '-' && digit(0) && digit(1) && digit(2) &&
        digit(3) && digit(5) && digit(6) && digit(8) && digit(9))
        return QDate((v[0] - '0') * 1000 + (v[1] - '0') * 100 + (v[2] - '0') * 10 + (v[3] - '0'),
                     (v[5] - '0') * 10 + (v[6] - '0'), (v[8] - '0') * 10 + (v[9] - '0'));
    return QDate::fromString(QString::fromLatin1(v, length), Qt::ISODate);
}

// The server's type numbers (pg_type) of the columns read this way.
enum : Oid {
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kUuid = 2950
};

}  // namespace

// Returns true with the rows, or nothing when this way does not suit the connection, a parameter,
// the statement or a column's type; false is never returned. `out` is touched only once the whole
// answer is known to be readable here.
std::optional<bool> readRowsDirectly(const QSqlDatabase& db, const QString& sql,
                                     const QVariantList& params, Rows* out) {
    if (!db.driver() || ServerLink::isLost(db))
        return std::nullopt;
    // The handle is usable only if it holds a libpq connection; the type's name is compared before
    // the pointer is taken out, since another driver's handle holds something else.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return std::nullopt;
    PGconn* conn = *static_cast<PGconn* const*>(handle.data());
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return std::nullopt;
    // The driver leaves the end of a forward-only query's answer on the
    // connection until it runs its next statement, which first takes it:
    // a statement that asks nothing has it do that now.
    if (PQtransactionStatus(conn) == PQTRANS_ACTIVE && !PQisBusy(conn)) {
        QSqlQuery nothing(db);
        nothing.exec(QStringLiteral("SELECT 1"));
    }
    // If an answer is still under way after that, sending another statement on the same connection
    // would disturb it, so the reading is left to the caller's other means.
    if (PQisBusy(conn) || PQtransactionStatus(conn) == PQTRANS_ACTIVE)
        return std::nullopt;
    // `texts` owns the bytes and `values` only points into them, so both must live until the
    // statement has run. A pointer left null is how libpq is told of an SQL NULL.
    std::vector<QByteArray> texts(size_t(params.size()));
    std::vector<const char*> values(size_t(params.size()), nullptr);
    for (qsizetype i = 0; i < params.size(); ++i) {
        bool null = false;
        if (!parameterText(params[i], &texts[size_t(i)], &null))
            return std::nullopt;
        if (!null)
            values[size_t(i)] = texts[size_t(i)].constData();
    }
    const QByteArray statement = numberedPlaceholders(sql);
    // No types are given, so the server infers each parameter's from the statement; no lengths are
    // needed because the parameters are text ending in a zero byte. The last 0 asks for the answer
    // as text too, which the conversions below expect.
    PGresult* r = PQexecParams(conn, statement.constData(), int(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    // Each way out after the statement was sent must free the result. By then the server may
    // already have run the statement, so a caller that runs it again after an empty return repeats
    // it: harmless for a reading, not for a change.
    const auto giveUp = [r] {
        PQclear(r);
        return std::nullopt;
    };
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        return giveUp();
    const int columns = PQnfields(r), rows = PQntuples(r);
    // All the types are checked before the first value is converted, so one unsuitable column (a
    // BYTEA, say) gives up the whole answer instead of leaving half of it in `out`.
    std::vector<Oid> types(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        types[size_t(c)] = PQftype(r, c);
        switch (types[size_t(c)]) {
            case kInt8:
            case kInt2:
            case kInt4:
            case kText:
            case kBpchar:
            case kVarchar:
            case kDate:
            case kUuid:
                break;
            default:
                return giveUp();
        }
    }
    *out = Rows();
    for (int c = 0; c < columns; ++c)
        out->columns << QString::fromUtf8(PQfname(r, c));
    // The values lie in one flat list, row after row: with 3 columns, row 2 and column 1 (both
    // from 0) is at 2 * 3 + 1 = 7. The loops below must therefore append exactly one value per
    // cell.
    out->values.reserve(qsizetype(rows) * columns);
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < columns; ++c) {
            const Oid type = types[size_t(c)];
            // libpq gives an empty string for a NULL as well, so nullness has to be asked
            // separately. A null cell still gets a QVariant of its column's type.
            const bool null = PQgetisnull(r, row, c);
            const char* v = PQgetvalue(r, row, c);
            const int length = PQgetlength(r, row, c);
            switch (type) {
                case kInt2:
                case kInt4:
                    // The raw data is not copied but points into the result, which is fine for a
                    // number parsed on the spot; nothing pointing there may be kept after PQclear.
                    out->values.append(null ? QVariant(QMetaType::fromType<int>())
                                            : QVariant(QByteArray::fromRawData(v, length).toInt()));
                    break;
                case kInt8:
                    // As the driver gives it: unsigned unless negative.
                    if (null)
                        out->values.append(QVariant(QMetaType::fromType<qlonglong>()));
                    else if (length > 0 && v[0] == '-')
                        out->values.append(QByteArray::fromRawData(v, length).toLongLong());
                    else
                        out->values.append(QByteArray::fromRawData(v, length).toULongLong());
                    break;
                case kDate:
                    out->values.append(null ? QVariant(QMetaType::fromType<QDate>())
                                            : QVariant(dateOf(v, length)));
                    break;
                default:
                    out->values.append(null ? QVariant(QMetaType::fromType<QString>())
                                            : QVariant(QString::fromUtf8(v, length)));
            }
        }
    }
    out->count = rows;
    PQclear(r);
    return true;
}

// Compares with the code that ServerConnect uses for a refused password, so it holds only for
// errors that carry that code.
bool needsPassword(const QSqlError& error) {
    return error.nativeErrorCode() == ServerConnect::kPasswordRefused;
}

// Registers the connection under `name` and fills it in, but does not open it. With the options
// below, a silent line is given up on after about 10 + 3 * 5 = 25 seconds, and data sent but not
// acknowledged after 15.
QSqlDatabase addConnection(const ServerAddress& address, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setPassword(ServerPasswords::passwordFor(address));
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(address.user);
    // A server that vanished without a word (a network dropped) is given
    // up on within seconds, not minutes: statements sent and not
    // acknowledged, and a silent line, end the connection.
    db.setConnectOptions(
        QStringLiteral("sslmode=%1;connect_timeout=10;application_name=Dentarc;"
                       "keepalives_idle=10;keepalives_interval=5;keepalives_count=3;"
                       "tcp_user_timeout=15000")
            .arg(address.sslmode));
    return db;
}

// To be run in this order, since the second fills the table that the first makes. The single row
// is what readMark reads back.
QStringList markStatements(int applicationId, int version) {
    return {QStringLiteral("CREATE TABLE dentarc (applicazione INTEGER NOT NULL, "
                           "versione INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO dentarc (applicazione, versione) VALUES (%1, %2)")
                .arg(applicationId)
                .arg(version)};
}

// Nothing is returned when the table is missing, may not be read or has no row. Inside a
// transaction a failed read also makes the server refuse the statements that follow until a
// rollback.
std::optional<QPair<int, int>> readMark(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT applicazione, versione FROM dentarc")) || !q.next())
        return std::nullopt;
    return qMakePair(q.value(0).toInt(), q.value(1).toInt());
}

namespace {

// The archive's schema: the first of the search path; "public" when the
// user may use none of them.
const char* const kSchema = "coalesce(current_schema(), 'public')";

}  // namespace

// Counts tables, partitioned tables, views, materialized views, sequences and foreign tables; a
// schema holding only functions or types still counts as empty. An empty return means the catalog
// could not be read and must not be taken for an empty database.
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

// An empty list means that no right is missing; no list at all means that the question failed,
// with the reason in `error`. For a new archive only the right to create in the schema is asked,
// as there are no tables yet to ask about.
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
    // The right on the schema is the same in each row, so it is gathered here and reported once,
    // at the head of the list. Without any row it stays true and nothing is said of it.
    bool schemaUsable = true;
    while (q.next()) {
        const QString name = q.value(0).toString();
        schemaUsable = schemaUsable && q.value(7).toBool();
        // Sequences are judged by column 6 alone; the four table rights before it are for tables,
        // for which column 6 is null.
        if (q.value(1).toString() == QLatin1String("S")) {
            if (!q.value(6).toBool())
                missing << QStringLiteral("USAGE sulla sequenza \"%1\"").arg(name);
            continue;
        }
        // The mark is only read; the history only read and added to.
        const bool markOnly = name == QLatin1String("dentarc");
        const bool historyOnly = name == QLatin1String("storia");
        QStringList rights;
        const char* const kinds[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};
        // The order of `kinds` must match columns 2 to 5 of the query. A user with only SELECT and
        // UPDATE on "pazienti" gets "INSERT, DELETE" reported for it; on "storia" the loop stops
        // after INSERT, on "dentarc" after SELECT.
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
    // bool_and over no rows is null: an archive without the function has nothing to report here.
    if (q.next() && !q.value(0).isNull() && !q.value(0).toBool())
        missing << QStringLiteral(
            "la numerazione dei pazienti aggiornata dal proprietario dell'archivio (basta "
            "avviare Dentarc una volta con il suo utente)");
    return missing;
}

// Returns true only when this call replaced the numbering function; false covers failure, nothing
// to do and a user who is not its owner. The history and the key column are tried first, and their
// outcome does not change the result.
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
    // Nothing to do when the function already runs with its owner's rights, and nothing possible
    // when this user does not belong to the owner's role.
    if (q.value(0).toBool() || !q.value(1).toBool())
        return false;
    // Replacing, rather than dropping and creating, keeps the trigger that calls the function. The
    // substitution relies on numberingFunction's text containing "CREATE FUNCTION" exactly so.
    return q.exec(numberingFunction().replace(QStringLiteral("CREATE FUNCTION"),
                                              QStringLiteral("CREATE OR REPLACE FUNCTION")));
}

// An archive of an earlier version gets its history from its owner, in one
// transaction: the table, its triggers, one entry per patient with its values
// now, the rights of the roles that change the patients (to read and add
// entries only), and the version's mark.
bool addHistory(const QSqlDatabase& db) {
    // True also comes back when there was nothing to add, when this user is not the owner, or when
    // the first query fails; false means that the attempt was begun or made and did not succeed.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('storia') IS NULL AND pg_has_role(relowner, "
                               "'MEMBER') FROM pg_class WHERE oid = 'pazienti'::regclass")) ||
        !q.next() || !q.value(0).toBool())
        return true;
    // The copy stands for the same connection, so `q`, made from `db`, runs inside the transaction
    // begun here.
    QSqlDatabase conn = db;
    if (!conn.transaction())
        return false;
    QStringList statements = History::serverTableStatements() + History::serverTriggerStatements() +
                             QStringList{History::serverStartStatement()};
    bool ok = true;
    for (const QString& s : std::as_const(statements))
        ok = ok && q.exec(s);
    // The current user needs no grant on tables it has just made, and PUBLIC is not a role whose
    // name could be quoted below. If this query fails, the server refuses the rest of the
    // transaction, so the UPDATE further down fails and all is rolled back.
    QStringList roles;
    if (ok &&
        q.exec(QStringLiteral("SELECT DISTINCT grantee FROM information_schema.role_table_grants "
                              "WHERE table_name = 'pazienti' AND privilege_type = 'INSERT' "
                              "AND grantee <> current_user AND grantee <> 'PUBLIC'")))
        while (q.next())
            roles << q.value(0).toString();
    // Role names are identifiers and cannot be bound as values, so they are quoted by hand: a"b
    // becomes "a""b".
    for (QString role : std::as_const(roles)) {
        role = QLatin1Char('"') + role.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
        ok =
            ok && q.exec(QStringLiteral("GRANT SELECT, INSERT ON storia TO %1").arg(role)) &&
            q.exec(QStringLiteral("GRANT USAGE, SELECT ON SEQUENCE storia_id_seq TO %1").arg(role));
    }
    // The mark only ever rises: 4 becomes 5, while 6 stays 6. Being in the same transaction, it
    // cannot claim a history that was not made.
    ok = ok && q.exec(QStringLiteral("UPDATE dentarc SET versione = GREATEST(versione, 5)"));
    if (!ok || !conn.commit()) {
        conn.rollback();
        return false;
    }
    return true;
}

// Sets the counter after rows were added with their own ids. With a highest id of 41 the next is
// 42; with no rows the counter is set to 1 and marked as not yet used, so the next is 1. GREATEST
// passes over the null that max gives for an empty table.
bool followHighestId(const QSqlDatabase& db, QSqlError* error) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral(
            "SELECT setval(pg_get_serial_sequence('pazienti', 'id'), "
            "GREATEST((SELECT max(id) FROM pazienti), 1), (SELECT count(*) > 0 FROM pazienti))"))) {
        *error = q.lastError();
        return false;
    }
    return true;
}

// BY DEFAULT, unlike ALWAYS, lets a row be inserted with an id of its own; the trigger function
// then keeps the counter from falling behind.
QString counterType() {
    return QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
}

QString bytesType() {
    return QStringLiteral("BYTEA");
}

QString yesNoType() {
    return QStringLiteral("SMALLINT NOT NULL DEFAULT 0");
}

QString decimalType() {
    // SQLite's REAL holds eight bytes; so does this.
    return QStringLiteral("DOUBLE PRECISION");
}

// PostgreSQL folds names without quotes to lower case, so a column declared as Cognome is found in
// the catalog as "cognome".
QString declaredName(const QString& name) {
    return name.toLower();
}

// The indexed expression must stay the same as the one caseInsensitiveRange builds for "cognome",
// collation included; otherwise the server cannot use the index for that range.
QStringList supportIndexes() {
    // Byte order, as the ranges of the search are built.
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS pazienticognome ON pazienti "
                       "((lower(cognome) COLLATE \"C\"))")};
}

// The order matters: the trigger names the function, which must exist by then. The plain ADD
// COLUMN fails if "versione" is already there, so these are for a table just made.
QStringList serverStatements() {
    return {QStringLiteral("ALTER TABLE pazienti ADD COLUMN versione BIGINT NOT NULL DEFAULT 0"),
            keyStatement(), numberingFunction(),
            QStringLiteral("CREATE TRIGGER pazienti_id_seguente AFTER INSERT ON pazienti "
                           "FOR EACH ROW EXECUTE FUNCTION dentarc_id_seguente()")};
}

// The column may be null, and UNIQUE lets any number of nulls stand together, so rows already
// there need no key. IF NOT EXISTS makes a second run harmless.
QString keyStatement() {
    return QStringLiteral("ALTER TABLE pazienti ADD COLUMN IF NOT EXISTS chiave UUID UNIQUE");
}

// If the counter stands at 10, a row inserted with id 25 moves it to 25 and the next patient gets
// 26; a row with id 7 leaves it alone. A number drawn from the counter equals its last value, so
// nothing is set. An unused counter counts as 0, so that a first row with id 1 marks it used.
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

// The caller binds two values, the lower bound included and the upper excluded, both already in
// lower case since only the column is lowered here. Bounds "ro" and "rp" find "Rossi" and "ROMA".
// The column name goes into the SQL as it is, so it must come quoted.
QString caseInsensitiveRange(const QString& quotedColumn) {
    return QStringLiteral("lower(%1) COLLATE \"C\" >= ? AND lower(%1) COLLATE \"C\" < ?")
        .arg(quotedColumn);
}

// To be run on each connection once it is open, as these settings last for the session. The
// encoding is what the conversions to and from UTF-8 expect, and the date style gives the form
// that dateOf reads directly.
void configure(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SET client_encoding = 'UTF8'"));
    q.exec(QStringLiteral("SET DateStyle = 'ISO, YMD'"));
    // Where the history's entries of this connection are made.
    q.prepare(QStringLiteral("SELECT set_config('dentarc.postazione', ?, false)"));
    q.addBindValue(History::localWhere());
    q.exec();
}

// Limits the wait for a lock, not the length of a statement; 0 means waiting without limit. When
// the time runs out the server reports 55P03, which failureOf turns into Busy.
void setBusyTimeout(const QSqlDatabase& db, int milliseconds) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SET lock_timeout = %1").arg(milliseconds));
}

// The server computes the sums, so 32 bytes per picture cross the network instead of the picture.
// The key is the patient and the column with a space between, as "12 nome" for patient 12 and
// column "nome".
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
    // next() returns false both at the end and on an error, so the error must be asked for
    // afterwards; otherwise a reading cut short would pass as a complete set of sums.
    if (q.lastError().isValid()) {
        *error = q.lastError();
        return std::nullopt;
    }
    return sums;
}

// Fetching every column of every row makes the server read all the stored values, large pictures
// included, so a damaged one shows up as an error. Forward-only reading keeps the rows from piling
// up in memory.
bool integrityCheck(const QSqlDatabase& db, QString* problem) {
    for (const QString& table :
         {QStringLiteral("pazienti"), QStringLiteral("immagini"), QStringLiteral("recupero")}) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT * FROM %1").arg(table))) {
            *problem = q.lastError().databaseText();
            return false;
        }
        while (q.next()) {
        }
        if (q.lastError().isValid()) {
            *problem = q.lastError().databaseText();
            return false;
        }
    }
    return true;
}

// Sorts by the five-character SQLSTATE, where the first two characters name a class; whole classes
// are matched by prefix and single conditions in full.
int failureOf(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    using F = Dialect::Failure;
    // A lock not obtained in time, a deadlock or a serialization conflict: the same work may
    // succeed when tried again.
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") ||
        state == QLatin1String("40001"))
        return int(F::Busy);
    if (state == QLatin1String("53100"))
        return int(F::Full);
    if (state == QLatin1String("25006"))
        return int(F::ReadOnly);
    // Covers lost connections, a server stopping or starting, a refused login and a database that
    // does not exist. A server never reached sends no state, so an empty one counts here only if
    // the driver calls it a connection error.
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
        state == QLatin1String("57P02") || state == QLatin1String("57P03") ||
        state.startsWith(QLatin1String("28")) || state == QLatin1String("3D000") ||
        (state.isEmpty() && error.type() == QSqlError::ConnectionError))
        return int(F::CannotOpen);
    // Class 58 holds errors from outside the database itself, such as failed file access; the
    // other two are damaged data and a damaged index.
    if (state.startsWith(QLatin1String("58")) || state == QLatin1String("XX001") ||
        state == QLatin1String("XX002"))
        return int(F::Corrupt);
    if (state.startsWith(QLatin1String("23")))
        return int(F::Constraint);
    if (state == QLatin1String("42501"))
        return int(F::Denied);
    return int(F::Other);
}

}  // namespace Dialect::Postgres
