/*
 * Owns one named Qt connection and the state that goes with it. Opening first closes what was
 * open, then leaves the work to ServerArchive or FileArchive by the form of the path. The
 * connection is looked up by its name at each use and not held in a member, because Qt wants no
 * handle left when it is removed.
 */
#include "database.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>

#include "archivechecks.h"
#include "dialect.h"
#include "filearchive.h"
#include "files.h"
#include "newarchive.h"
#include "serverarchive.h"
#include "serverlink.h"

namespace {

Database* g_current = nullptr;

// Each object gets its own name ("dentarc-1", then "dentarc-2"), since adding a connection under a
// name in use would replace the first.
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("dentarc-%1").arg(++counter);
}

}  // namespace

Database::Database() : m_connectionName(nextConnectionName()) {
    NewArchive::registerSample();
}

Database::~Database() {
    close();
    if (g_current == this)
        g_current = nullptr;
}

QString Database::defaultPath() {
    return Files::defaultArchivePath();
}

Database* Database::current() {
    return g_current;
}
void Database::setCurrent(Database* db) {
    g_current = db;
}

bool Database::isOpen() const {
    // The name is tested first, and false keeps the lookup from opening a closed connection.
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(m_connectionName, false);
}

void Database::close() {
    // The link was built on this connection's name, so it goes before the connection does.
    m_link.reset();
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // This handle must be gone before removeDatabase runs, hence the inner block.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::open(const QString& path, QString* errorMessage) {
    close();
    m_problem = Problem::None;
    m_server = path.startsWith(QLatin1String("postgresql://")) ||
               path.startsWith(QLatin1String("postgres://"));
    ArchiveFailure failure;
    bool ok;
    if (m_server) {
        ok = ServerArchive::open(m_connectionName, path, &m_path, &failure);
        // The other chairs' saves are heard as they happen.
        if (ok)
            m_link = std::make_unique<ServerLink>(m_connectionName);
    } else {
        m_path = QFileInfo(path).absoluteFilePath();
        ok = FileArchive::open(m_connectionName, m_path, &failure);
    }
    if (!ok) {
        // A failed opening can leave its connection registered; closing removes it, so that the
        // next try starts afresh.
        close();
        m_problem = failure.problem;
        if (errorMessage)
            *errorMessage = failure.message;
    }
    return ok;
}

qint64 Database::pagesRead() const {
    return Dialect::pagesRead(connection());
}

qint64 Database::pagesWritten() const {
    return Dialect::pagesWritten(connection());
}

void Database::dropCache() {
    Dialect::dropCache(connection());
}

bool Database::isSound(QString* problem) const {
    return ArchiveChecks::integrity(connection(), problem);
}
