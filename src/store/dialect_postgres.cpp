#include "dialect_postgres.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include "dialect.h"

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
        why = QStringLiteral("la password manca o è sbagliata (va data all'avvio, oppure scritta "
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

QString decimalType() {
    // SQLite's REAL holds eight bytes; so does this.
    return QStringLiteral("DOUBLE PRECISION");
}

QString declaredName(const QString& name) {
    return name.toLower();
}

QStringList supportIndexes() {
    // Byte order, as the ranges of the search are built.
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS pazienticognome ON pazienti "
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
    for (const QString& table : {QStringLiteral("pazienti"), QStringLiteral("immagini"),
                                 QStringLiteral("recupero")}) {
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
