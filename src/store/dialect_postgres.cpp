#include "dialect_postgres.h"

#include <libpq-fe.h>
#include <QDate>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <vector>

#include "dialect.h"
#include "rows.h"

std::optional<ServerAddress> ServerAddress::parse(const QString& text, QString* refusal) {
    if (!text.startsWith(QLatin1String("postgresql://")) &&
        !text.startsWith(QLatin1String("postgres://")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    ServerAddress a;
    if (!url.isValid()) {
        *refusal = QStringLiteral("l'indirizzo non è scritto correttamente");
        return a;
    }
    if (!url.password().isEmpty()) {
        *refusal = QStringLiteral(
            "la password non va scritta nell'indirizzo, dove altri programmi la leggono: va "
            "scritta nel file ~/.pgpass (leggibile solo dal suo utente)");
        return a;
    }
    a.user = url.userName();
    a.host = url.host();
    a.port = url.port(5432);
    a.database = url.path().mid(1);
    const QUrlQuery options(url);
    if (options.hasQueryItem(QStringLiteral("host")))
        a.host = options.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (options.hasQueryItem(QStringLiteral("sslmode")))
        a.sslmode = options.queryItemValue(QStringLiteral("sslmode"));
    if (a.database.isEmpty() || a.database.contains(QLatin1Char('/')))
        *refusal = QStringLiteral("manca il nome del database");
    else if (a.sslmode != QLatin1String("prefer") && a.sslmode != QLatin1String("require") &&
             a.sslmode != QLatin1String("disable"))
        *refusal = QStringLiteral("sslmode può essere prefer, require o disable");
    return a;
}

QString ServerAddress::text() const {
    QString t = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        t += user + QLatin1Char('@');
    if (!host.startsWith(QLatin1Char('/')))
        t += host + QLatin1Char(':') + QString::number(port);
    t += QLatin1Char('/') + database;
    if (host.startsWith(QLatin1Char('/')))
        t += QStringLiteral("?host=") + host;
    return t;
}

namespace Dialect::Postgres {

namespace {
QHash<QString, QString>& typedPasswords() {
    static QHash<QString, QString> passwords;
    return passwords;
}
QString passwordKey(const ServerAddress& a) {
    return QStringLiteral("%1@%2:%3").arg(a.user, a.host).arg(a.port);
}
}  // namespace

namespace {

// The statement with its "?" placeholders numbered as libpq wants them
// ($1, $2...); a "?" inside quotes is left alone.
QByteArray numberedPlaceholders(const QString& sql) {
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
    kDate = 1082
};

}  // namespace

std::optional<bool> readRowsDirectly(const QSqlDatabase& db, const QString& sql,
                                     const QVariantList& params, Rows* out) {
    if (!db.driver() || isLost(db))
        return std::nullopt;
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
    if (PQisBusy(conn) || PQtransactionStatus(conn) == PQTRANS_ACTIVE)
        return std::nullopt;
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
    PGresult* r = PQexecParams(conn, statement.constData(), int(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    const auto giveUp = [r] {
        PQclear(r);
        return std::nullopt;
    };
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        return giveUp();
    const int columns = PQnfields(r), rows = PQntuples(r);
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
                break;
            default:
                return giveUp();
        }
    }
    *out = Rows();
    for (int c = 0; c < columns; ++c)
        out->columns << QString::fromUtf8(PQfname(r, c));
    out->values.reserve(qsizetype(rows) * columns);
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < columns; ++c) {
            const Oid type = types[size_t(c)];
            const bool null = PQgetisnull(r, row, c);
            const char* v = PQgetvalue(r, row, c);
            const int length = PQgetlength(r, row, c);
            switch (type) {
                case kInt2:
                case kInt4:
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

void rememberPassword(const ServerAddress& address, const QString& password) {
    typedPasswords().insert(passwordKey(address), password);
}

void forgetPassword(const ServerAddress& address) {
    typedPasswords().remove(passwordKey(address));
}

QString passwordFor(const ServerAddress& address) {
    return typedPasswords().value(passwordKey(address));
}

bool needsPassword(const QSqlError& error) {
    const QString said = error.databaseText() + QLatin1Char(' ') + error.driverText();
    return said.contains(QLatin1String("no password supplied")) ||
           said.contains(QLatin1String("password authentication failed"));
}

QSqlDatabase addConnection(const ServerAddress& address, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setPassword(passwordFor(address));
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

QString refusalOf(const QSqlError& error) {
    const QString said =
        (error.databaseText().trimmed().isEmpty() ? error.text() : error.databaseText())
            .simplified();
    QString why;
    if (needsPassword(error))
        why = QStringLiteral(
            "la password manca o è sbagliata (va data all'avvio, oppure scritta "
            "nel file ~/.pgpass)");
    else if (said.contains(QLatin1String("role")) && said.contains(QLatin1String("does not exist")))
        why = QStringLiteral("l'utente non esiste sul server");
    else if (said.contains(QLatin1String("database")) &&
             said.contains(QLatin1String("does not exist")))
        why = QStringLiteral("il database non esiste sul server");
    else if (said.contains(QLatin1String("SSL")))
        why = QStringLiteral("il server non offre il collegamento cifrato richiesto");
    else if (said.contains(QLatin1String("pg_hba.conf")))
        why = QStringLiteral("il server non accetta collegamenti da questo computer o utente");
    else if (said.contains(QLatin1String("timeout")) || said.contains(QLatin1String("refused")) ||
             said.contains(QLatin1String("No such file")) ||
             said.contains(QLatin1String("could not")) || said.contains(QLatin1String("failed")))
        why = QStringLiteral("il server non risponde (è acceso e raggiungibile in rete?)");
    else
        why = QStringLiteral("il server ha rifiutato il collegamento");
    return said.isEmpty() ? why : QStringLiteral("%1 (dal server: %2)").arg(why, said);
}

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

std::optional<bool> isEmpty(const QSqlDatabase& db, QSqlError* error) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM information_schema.tables "
                               "WHERE table_schema = current_schema()")) ||
        !q.next()) {
        *error = q.lastError();
        return std::nullopt;
    }
    return q.value(0).toLongLong() == 0;
}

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

QString declaredName(const QString& name) {
    return name.toLower();
}

QStringList supportIndexes() {
    // Byte order, as the ranges of the search are built.
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS pazienticognome ON pazienti "
                       "((lower(cognome) COLLATE \"C\"))")};
}

QStringList serverStatements() {
    return {QStringLiteral("ALTER TABLE pazienti ADD COLUMN versione BIGINT NOT NULL DEFAULT 0"),
            QStringLiteral(
                "CREATE FUNCTION dentarc_id_seguente() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                "DECLARE s TEXT := pg_get_serial_sequence('pazienti', 'id');\n"
                "DECLARE ultimo BIGINT;\n"
                "BEGIN\n"
                "  EXECUTE format('SELECT CASE WHEN is_called THEN last_value ELSE 0 END "
                "FROM %s', s) INTO ultimo;\n"
                "  IF NEW.id > ultimo THEN PERFORM setval(s, NEW.id); END IF;\n"
                "  RETURN NEW;\n"
                "END $$"),
            QStringLiteral("CREATE TRIGGER pazienti_id_seguente AFTER INSERT ON pazienti "
                           "FOR EACH ROW EXECUTE FUNCTION dentarc_id_seguente()")};
}

QString caseInsensitiveRange(const QString& quotedColumn) {
    return QStringLiteral("lower(%1) COLLATE \"C\" >= ? AND lower(%1) COLLATE \"C\" < ?")
        .arg(quotedColumn);
}

bool notifyChange(const QSqlDatabase& db, qint64 id, QSqlError* error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT pg_notify(?, ? || ' ' || pg_backend_pid())"));
    q.addBindValue(kChangesChannel);
    q.addBindValue(QString::number(id));
    if (q.exec())
        return true;
    *error = q.lastError();
    return false;
}

bool listenForChanges(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!db.driver() || !q.exec(QStringLiteral("SELECT pg_backend_pid()")) || !q.next())
        return false;
    db.driver()->setProperty("dentarcBackend", q.value(0).toLongLong());
    return db.driver()->subscribeToNotification(kChangesChannel);
}

bool hearChanges(const QSqlDatabase& db) {
    // The driver takes the messages that reached the connection when it
    // next reads from it: a statement that asks nothing makes it read.
    return answers(db);
}

bool isLost(const QSqlDatabase& db) {
    return db.driver() && db.driver()->property("dentarcLost").toBool();
}

bool answers(const QSqlDatabase& db) {
    if (isLost(db))
        return false;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT 1")))
        return true;
    if (db.driver())
        db.driver()->setProperty("dentarcLost", true);
    return false;
}

bool reconnectIfLost(const QSqlDatabase& db) {
    if (!isLost(db))
        return true;
    QSqlDatabase again = db;
    again.close();
    if (!again.open())
        return false;
    configure(again);
    setBusyTimeout(again, kBusyTimeoutMs);
    listenForChanges(again);
    again.driver()->setProperty("dentarcLost", false);
    again.driver()->setProperty("dentarcOpenings", openings(again) + 1);
    return true;
}

int openings(const QSqlDatabase& db) {
    return db.driver() ? db.driver()->property("dentarcOpenings").toInt() : 0;
}

std::optional<qint64> changedByOther(const QSqlDatabase& db, const QVariant& message) {
    const QStringList parts = message.toString().split(QLatin1Char(' '));
    if (parts.size() != 2 || !db.driver())
        return std::nullopt;
    if (parts[1].toLongLong() == db.driver()->property("dentarcBackend").toLongLong())
        return std::nullopt;
    bool ok = false;
    const qint64 id = parts[0].toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

void configure(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SET client_encoding = 'UTF8'"));
    q.exec(QStringLiteral("SET DateStyle = 'ISO, YMD'"));
}

void setBusyTimeout(const QSqlDatabase& db, int milliseconds) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SET lock_timeout = %1").arg(milliseconds));
}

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
    if (q.lastError().isValid()) {
        *error = q.lastError();
        return std::nullopt;
    }
    return sums;
}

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

int failureOf(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    using F = Dialect::Failure;
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") ||
        state == QLatin1String("40001"))
        return int(F::Busy);
    if (state == QLatin1String("53100"))
        return int(F::Full);
    if (state == QLatin1String("25006"))
        return int(F::ReadOnly);
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
        state == QLatin1String("57P02") || state == QLatin1String("57P03") ||
        state.startsWith(QLatin1String("28")) || state == QLatin1String("3D000") ||
        (state.isEmpty() && error.type() == QSqlError::ConnectionError))
        return int(F::CannotOpen);
    if (state.startsWith(QLatin1String("58")) || state == QLatin1String("XX001") ||
        state == QLatin1String("XX002"))
        return int(F::Corrupt);
    if (state.startsWith(QLatin1String("23")))
        return int(F::Constraint);
    return int(F::Other);
}

}  // namespace Dialect::Postgres
