#pragma once

#include <QString>
#include <optional>

// The address of an archive on a PostgreSQL server, as the command line and
// the settings give it: postgresql://user@host:port/database, with the
// options "sslmode" (prefer unless told, or require) and "host" (the folder
// of a Unix socket). A password is never part of it: the server's own
// password file (~/.pgpass) gives it.
struct ServerAddress {
    QString user;
    QString host;  // a name, an address, or the folder of a Unix socket
    int port = 5432;
    QString database;
    QString sslmode = QStringLiteral("prefer");

    // Nothing when the text is no such address (a file's path); `refusal`
    // says why an address that is one cannot be used.
    static std::optional<ServerAddress> parse(const QString& text, QString* refusal);
    // The address as a user reads it.
    QString text() const;
};
