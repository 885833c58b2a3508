#include "serverlink.h"

#include <QLocalSocket>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTcpSocket>

#include "dialect.h"

ServerLink::ServerLink(const QString& connectionName, QObject* parent)
    : QObject(parent), m_connectionName(connectionName) {
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    listen(db);
    // The driver outlives the connection's reopenings.
    if (db.driver())
        connect(db.driver(), &QSqlDriver::notification, this,
                [this](const QString& channel, QSqlDriver::NotificationSource,
                       const QVariant& message) {
                    if (channel != kChangesChannel || !QSqlDatabase::contains(m_connectionName))
                        return;
                    if (const auto id = changedByOther(
                            QSqlDatabase::database(m_connectionName, false), message))
                        emit savedElsewhere(*id);
                });
    m_hearing.setInterval(500);
    connect(&m_hearing, &QTimer::timeout, this, &ServerLink::hear);
    m_hearing.start();
}

ServerLink::~ServerLink() = default;

bool ServerLink::listen(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!db.driver() || !q.exec(QStringLiteral("SELECT pg_backend_pid()")) || !q.next())
        return false;
    db.driver()->setProperty("dentarcBackend", q.value(0).toLongLong());
    return db.driver()->subscribeToNotification(kChangesChannel);
}

std::optional<qint64> ServerLink::changedByOther(const QSqlDatabase& db, const QVariant& message) {
    const QStringList parts = message.toString().split(QLatin1Char(' '));
    if (parts.size() != 2 || !db.driver())
        return std::nullopt;
    if (parts[1].toLongLong() == db.driver()->property("dentarcBackend").toLongLong())
        return std::nullopt;
    bool ok = false;
    const qint64 id = parts[0].toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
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
    listen(again);
    again.driver()->setProperty("dentarcLost", false);
    again.driver()->setProperty("dentarcOpenings", openings(again) + 1);
    return true;
}

int ServerLink::openings(const QSqlDatabase& db) {
    return db.driver() ? db.driver()->property("dentarcOpenings").toInt() : 0;
}

// Twice a second the server is asked for the other chairs' saves: the
// driver takes the messages that reached the connection when it next reads
// from it, and a statement that asks nothing makes it read. When the server
// does not answer (restarted, or the network dropped), it is knocked on
// without waiting, every two seconds; once it answers, the connection is
// opened again, so that the chairs hear each other again without anybody
// saving first. Windows that use the connection meanwhile open it again
// themselves, or say that the server does not answer.
void ServerLink::hear() {
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!isLost(db)) {
        answers(db);
        return;
    }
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
