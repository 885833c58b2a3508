/*
 * Opens libpq connections from the settings of a Qt database handle and turns a failed attempt
 * into a code. refusalOf connects again through connectLike and has codeOf read the outcome, with
 * sqlStateIn searching the message. If no code comes out and the options demand encryption, a
 * second attempt without it tells a server that is there from one that is not. Whoever calls
 * connectLike must finish what it returns, as refusalOf does for both attempts.
 */
#include "serverconnect.h"

#include <libpq-fe.h>
#include <poll.h>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <cerrno>
#include <vector>

namespace ServerConnect {

pg_conn* connectLike(const QSqlDatabase& db, const QHash<QByteArray, QByteArray>& overrides,
                     int waitMs) {
    QList<QPair<QByteArray, QByteArray>> given{
        {"host", db.hostName().toUtf8()},
        {"port", db.port() > 0 ? QByteArray::number(db.port()) : QByteArray()},
        {"dbname", db.databaseName().toUtf8()},
        {"user", db.userName().toUtf8()},
        {"password", db.password().toUtf8()}};
    for (const QString& option : db.connectOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (equals > 0)
            given.append({option.left(equals).trimmed().toUtf8(),
                          option.mid(equals + 1).trimmed().toUtf8()});
    }
    // Overrides replace only keys already listed: "sslmode" takes effect only if the connect
    // options carry it.
    for (auto& [key, value] : given)
        if (overrides.contains(key))
            value = overrides.value(key);
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : std::as_const(given)) {
        // An empty value is left out so that libpq uses its own default; without a password it
        // looks in the password file.
        if (value.isEmpty())
            continue;
        // These pointers borrow the bytes held in `given`, which must stay unchanged until
        // PQconnectStartParams has read them.
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn)
        return nullptr;
    // At the verbose level the server's SQLSTATE is part of the message.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    if (PQstatus(conn) == CONNECTION_BAD)
        return conn;
    QDeadlineTimer deadline(waitMs);
    // libpq wants the first wait to be for writing, before any call of PQconnectPoll.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        // The socket is asked for on each round, since libpq may change it between attempts.
        pollfd line{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        const int ready = ::poll(&line, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // On a timeout the connection goes back unfinished, so callers must test for
        // CONNECTION_OK, not just for CONNECTION_BAD.
        if (ready <= 0)
            break;
        state = PQconnectPoll(conn);
    }
    return conn;
}

QString sqlStateIn(const QByteArray& message) {
    // "SEVERITY:  CODE: text", the severity in the server's language, at
    // the start of a line or after libpq's own words ("...failed: ").
    static const QRegularExpression code(
        QStringLiteral("(?:^|:\\s)\\s*[^\\s:]+:\\s+([0-9A-Z]{5}):\\s"),
        QRegularExpression::MultilineOption);
    QString found;
    auto it = code.globalMatch(QString::fromUtf8(message));
    while (it.hasNext())
        found = it.next().captured(1);  // the last attempt's
    return found;
}

namespace {

// The SQLSTATE of a connection that failed, or the code of a refusal that
// has none; empty when the server was not reached.
QString codeOf(PGconn* conn) {
    if (!conn)
        return QString();
    // Asked first, because libpq's own complaint about a missing password carries no SQLSTATE.
    if (PQconnectionNeedsPassword(conn))
        return kPasswordRefused;
    return sqlStateIn(PQerrorMessage(conn));
}

bool requiresEncryption(const QSqlDatabase& db) {
    for (const QString& option : db.connectOptions().split(QLatin1Char(';'))) {
        const QString o = option.trimmed();
        if (o == QLatin1String("sslmode=require") || o == QLatin1String("sslmode=verify-ca") ||
            o == QLatin1String("sslmode=verify-full"))
            return true;
    }
    return false;
}

}  // namespace

QSqlError refusalOf(const QSqlDatabase& db) {
    const QSqlError said = db.lastError();
    // The limit holds for each attempt, so the polling of both can take about 6 seconds.
    constexpr int kAgainMs = 3000;
    PGconn* conn = connectLike(db, {}, kAgainMs);
    const bool open = conn && PQstatus(conn) == CONNECTION_OK;
    QString code = open ? QString() : codeOf(conn);
    PQfinish(conn);
    if (open)
        return QSqlError();
    // Not reached at all: the server may be there without the encryption
    // the address requires.
    if (code.isEmpty() && requiresEncryption(db)) {
        PGconn* plain = connectLike(db, {{"sslmode", "disable"}}, kAgainMs);
        // A refusal with a code counts too: it proves that the server answers once encryption is
        // off.
        if (plain && (PQstatus(plain) == CONNECTION_OK || !codeOf(plain).isEmpty()))
            code = kEncryptionRefused;
        PQfinish(plain);
    }
    return QSqlError(said.driverText(), said.databaseText(), QSqlError::ConnectionError, code);
}

}  // namespace ServerConnect
