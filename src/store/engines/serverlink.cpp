#include "serverlink.h"

#include <libpq-fe.h>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTcpSocket>

#include "dialect.h"
#include "serverconnect.h"

ServerLink::ServerLink(const QString& connectionName, QObject* parent)
    : QObject(parent), m_connectionName(connectionName) {
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    noteBackend(db);
    if (!openHearing(db) && db.driver())
        db.driver()->setProperty("dentarcLost", true);
    m_openingsSeen = openings(db);
    m_hearing.setInterval(500);
    connect(&m_hearing, &QTimer::timeout, this, &ServerLink::hear);
    m_hearing.start();
}

ServerLink::~ServerLink() {
    closeHearing();
}

bool ServerLink::noteBackend(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!db.driver() || !q.exec(QStringLiteral("SELECT pg_backend_pid()")) || !q.next())
        return false;
    db.driver()->setProperty("dentarcBackend", q.value(0).toLongLong());
    return true;
}

bool ServerLink::openHearing(const QSqlDatabase& db) {
    closeHearing();
    PGconn* conn = ServerConnect::connectLike(db);
    if (PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        return false;
    }
    char* channel = PQescapeIdentifier(conn, kChangesChannel.toUtf8().constData(),
                                       size_t(kChangesChannel.toUtf8().size()));
    PGresult* r = PQexec(conn, QByteArray("LISTEN ").append(channel ? channel : "").constData());
    PQfreemem(channel);
    const bool listening = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!listening || PQsetnonblocking(conn, 1) != 0) {
        PQfinish(conn);
        return false;
    }
    m_hearingConnection = conn;
    m_hearingNotifier = std::make_unique<QSocketNotifier>(PQsocket(conn), QSocketNotifier::Read);
    connect(m_hearingNotifier.get(), &QSocketNotifier::activated, this, &ServerLink::takeNotices);
    return true;
}

void ServerLink::closeHearing() {
    m_hearingNotifier.reset();
    if (m_hearingConnection)
        PQfinish(m_hearingConnection);
    m_hearingConnection = nullptr;
}

void ServerLink::takeNotices() {
    if (!m_hearingConnection || !QSqlDatabase::contains(m_connectionName))
        return;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // libpq reads what is there, and never waits for more.
    const bool read = PQconsumeInput(m_hearingConnection);
    while (PGnotify* notice = PQnotifies(m_hearingConnection)) {
        if (QString::fromUtf8(notice->relname) == kChangesChannel)
            tell(db, QString::fromUtf8(notice->extra));
        PQfreemem(notice);
    }
    if (read && PQstatus(m_hearingConnection) == CONNECTION_OK)
        return;
    // The server restarted, or the network dropped: the archive's own
    // connection is gone with it.
    closeHearing();
    if (db.driver())
        db.driver()->setProperty("dentarcLost", true);
}

std::optional<qint64> ServerLink::changedByOther(const QSqlDatabase& db, const QVariant& message) {
    const QStringList parts = message.toString().split(QLatin1Char(' '));
    if (parts.size() < 2 || parts.size() > 3 || !db.driver())
        return std::nullopt;
    if (parts[1].toLongLong() == db.driver()->property("dentarcBackend").toLongLong())
        return std::nullopt;
    bool ok = false;
    const qint64 id = parts[0].toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

void ServerLink::tell(const QSqlDatabase& db, const QString& message) {
    const auto id = changedByOther(db, message);
    if (!id)
        return;
    const QString kind = message.section(QLatin1Char(' '), 2, 2);
    if (kind == QLatin1String("N"))
        emit addedElsewhere(*id);
    else if (kind == QLatin1String("D"))
        emit deletedElsewhere(*id);
    else
        emit savedElsewhere(*id);
}

bool ServerLink::isLost(const QSqlDatabase& db) {
    return db.driver() && db.driver()->property("dentarcLost").toBool();
}

bool ServerLink::answers(const QSqlDatabase& db) {
    if (isLost(db))
        return false;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT 1")))
        return true;
    if (db.driver())
        db.driver()->setProperty("dentarcLost", true);
    return false;
}

bool ServerLink::reconnectIfLost(const QSqlDatabase& db) {
    if (!isLost(db))
        return true;
    QSqlDatabase again = db;
    again.close();
    if (!again.open())
        return false;
    Dialect::configure(again);
    Dialect::setBusyTimeout(again, Dialect::kBusyTimeoutMs);
    noteBackend(again);
    again.driver()->setProperty("dentarcLost", false);
    again.driver()->setProperty("dentarcOpenings", openings(again) + 1);
    return true;
}

int ServerLink::openings(const QSqlDatabase& db) {
    return db.driver() ? db.driver()->property("dentarcOpenings").toInt() : 0;
}

// Twice a second: after the archive's connection was opened again, the
// hearing is opened again too, and the windows read again the rows they
// show, which another chair may have saved while nobody heard. A lost server
// is knocked on without waiting, every two seconds; once it answers, the
// connection is opened again, so that the chairs hear each other again
// without anybody saving first. Windows that use the connection meanwhile
// open it again themselves, or say that the server does not answer.
void ServerLink::hear() {
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!isLost(db) && openings(db) != m_openingsSeen) {
        m_openingsSeen = openings(db);
        if (!openHearing(db) && db.driver())
            db.driver()->setProperty("dentarcLost", true);
        emit reconnected();
    }
    if (!isLost(db))
        return;
    closeHearing();
    if (m_knock || (m_lastKnock.isValid() && m_lastKnock.elapsed() < 2000))
        return;
    m_lastKnock.start();
    knock(db);
}

// The knock ends as the server answers or not; then the connection is
// opened again, or the next knock waits for its turn.
void ServerLink::knock(const QSqlDatabase& db) {
    const auto ended = [this](QIODevice* socket, bool answered) {
        if (m_knock.get() != socket)
            return;
        m_knock.release()->deleteLater();
        if (answered && QSqlDatabase::contains(m_connectionName))
            reconnectIfLost(QSqlDatabase::database(m_connectionName, false));
    };
    if (db.hostName().startsWith(QLatin1Char('/'))) {
        auto* socket = new QLocalSocket;
        m_knock.reset(socket);
        connect(socket, &QLocalSocket::connected, socket, [=] { ended(socket, true); });
        connect(socket, &QLocalSocket::errorOccurred, socket, [=] { ended(socket, false); });
        socket->connectToServer(QStringLiteral("%1/.s.PGSQL.%2").arg(db.hostName()).arg(db.port()));
    } else {
        auto* socket = new QTcpSocket;
        m_knock.reset(socket);
        connect(socket, &QTcpSocket::connected, socket, [=] { ended(socket, true); });
        connect(socket, &QTcpSocket::errorOccurred, socket, [=] { ended(socket, false); });
        socket->connectToHost(db.hostName().isEmpty() ? QStringLiteral("localhost") : db.hostName(),
                              quint16(db.port() > 0 ? db.port() : 5432));
        // A knock nobody answers is given up on.
        QTimer::singleShot(5000, socket, [=] { ended(socket, false); });
    }
}
