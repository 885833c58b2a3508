// The connection to a server and its password.

#include "dialect_postgres.h"

#include "serverconnect.h"
#include "serverpasswords.h"

namespace Dialect::Postgres {

bool needsPassword(const QSqlError& error) {
    return error.nativeErrorCode() == ServerConnect::kPasswordRefused;
}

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

}  // namespace Dialect::Postgres
