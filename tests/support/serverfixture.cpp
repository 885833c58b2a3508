/*
 * Gives tests databases on a PostgreSQL cluster reached through a Unix socket. ServerDatabase
 * creates one on construction and drops it on destruction, with its statements going through
 * run(), which opens a short-lived connection. OwnCluster starts a separate cluster by script and
 * redirects socketFolder() to it while it lives. The folder is looked up at each use, so a
 * ServerDatabase made on an own cluster must be destroyed before that cluster.
 */
#include "serverfixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <atomic>

namespace {

// A statement on a database of the cluster, through a connection made for it.
QVariant run(const QString& database, const QStringList& statements) {
    // A fresh number gives each call its own connection name; addDatabase() would replace an
    // existing connection of the same name.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("server-fixture-%1").arg(++counter);
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(ServerDatabase::socketFolder());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(database);
        if (!db.open())
            qFatal("cannot reach the tests' PostgreSQL cluster: %s",
                   qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        for (const QString& s : statements) {
            // The first failure ends the list and yields an invalid value. Otherwise the last
            // statement decides: an INSERT followed by a SELECT returns the first value of the
            // SELECT.
            if (!q.exec(s)) {
                qWarning("%s: %s", qPrintable(s), qPrintable(q.lastError().text()));
                result = QVariant();
                break;
            }
            // A query's first value (none without rows); true for a statement.
            result = q.isSelect() ? (q.next() ? q.value(0) : QVariant()) : QVariant(true);
        }
        q.finish();
        db.close();
    }
    // Runs after the block, when no handle to the connection is left.
    QSqlDatabase::removeDatabase(name);
    return result;
}

}  // namespace

namespace {
QString& ownSocketFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString ServerDatabase::socketFolder() {
    return ownSocketFolder().isEmpty() ? QStringLiteral(DENTARC_TEST_PGSOCKET) : ownSocketFolder();
}

// The process id in the folder name keeps test programs running at the same time apart.
OwnCluster::OwnCluster()
    : m_dir(QStringLiteral("/tmp/dentarc-pg-own-%1").arg(QCoreApplication::applicationPid())) {
    run(QStringLiteral("start"));
    // Set after the start, which aborts the program on failure, so the folder points to a cluster
    // that was started.
    ownSocketFolder() = m_dir + QStringLiteral("/socket");
}

OwnCluster::~OwnCluster() {
    // From here new connections go to the shared cluster again.
    ownSocketFolder().clear();
    run(QStringLiteral("stop"));
}

void OwnCluster::pause() {
    run(QStringLiteral("pause"));
}

void OwnCluster::resume() {
    run(QStringLiteral("resume"));
}

void OwnCluster::requirePassword(const QString& role) {
    run(QStringLiteral("password"), {role});
}

void OwnCluster::run(const QString& action, const QStringList& more) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(DENTARC_PGCLUSTER), QStringList{action, m_dir} + more);
    // A script that does not start, takes over two minutes, crashes or returns non-zero stops the
    // whole test program.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("tools/pgcluster.sh %s failed", qPrintable(action));
}

ServerDatabase::ServerDatabase()
    : m_name(QStringLiteral("prova_") + QUuid::createUuid().toString(QUuid::Id128).left(12)) {
    // Sent to the "postgres" database, since a connection needs an existing database and cannot
    // drop the one it is using.
    run(QStringLiteral("postgres"), {QStringLiteral("CREATE DATABASE %1").arg(m_name)});
}

ServerDatabase::~ServerDatabase() {
    // FORCE ends sessions still connected, which would otherwise make the drop fail.
    run(QStringLiteral("postgres"),
        {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name)});
}

QString ServerDatabase::url() const {
    return QStringLiteral("postgresql://postgres@/%1?host=%2").arg(m_name, socketFolder());
}

QVariant ServerDatabase::exec(const QStringList& statements) const {
    return run(m_name, statements);
}
