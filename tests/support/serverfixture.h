#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// A new, empty database on the tests' PostgreSQL cluster (tools/pgcluster.sh,
// started by CTest before the tests that need it), dropped at the end.
class ServerDatabase {
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    // postgresql://postgres@/NAME?host=SOCKET
    QString url() const;
    QString name() const { return m_name; }
    // Runs statements on a connection of its own; the first value of the
    // last one, or an invalid value when a statement failed.
    QVariant exec(const QStringList& statements) const;

    static QString socketFolder();

private:
    QString m_name;
};
