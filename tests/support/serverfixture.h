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

    // The folder of the cluster's socket: the tests' cluster, or while an
    // OwnCluster lives, that one.
    static QString socketFolder();

private:
    QString m_name;
};

// A PostgreSQL cluster of a test's own, for the tests that stop the server
// and start it again without disturbing the tests that run beside them.
// While it lives, new ServerDatabases are made on it.
class OwnCluster {
public:
    OwnCluster();
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    // Stops the server (its clients' connections end); starts it again.
    void pause();
    void resume();
    // From now on `role` logs in with its password only.
    void requirePassword(const QString& role);

private:
    void run(const QString& action, const QStringList& more = {});
    QString m_dir;
};
