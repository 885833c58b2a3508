#pragma once

#include <QSqlDatabase>
#include <QString>
#include <memory>

#include "archiveproblem.h"
#include "storesession.h"

class ServerLink;

// The archive the program works on: a file, or a database on a server that
// the chairs of a practice share. Every record set shares its connection
// and its session. Opening a file, opening a server's database, their
// checks and their messages live in FileArchive, ServerArchive,
// ArchiveChecks and ArchiveTexts.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Dentarc/Dentarc.db under the user's data directory.
    static QString defaultPath();

    // Opens the file, creating a new database (with the demonstration
    // patient and the settings row) when there is none. An existing file is
    // never recreated or overwritten: when it cannot be opened, is not a
    // Dentarc database or is damaged, false is returned with an Italian
    // message and the file is left as it was.
    // `path` may also be the address of an archive on a PostgreSQL server
    // (postgresql://user@host:port/database): an empty database there is
    // made an archive; one that holds anything else is refused untouched.
    bool open(const QString& path, QString* errorMessage);
    void close();

    // What kept the last open from succeeding.
    using Problem = ArchiveProblem;
    Problem problem() const { return m_problem; }

    bool isOpen() const;
    // Whether the archive is on a server rather than in a file.
    bool isServer() const { return m_server; }
    QString path() const { return m_path; }
    // The storage's integrity check of the open archive; `problem` says what
    // is wrong.
    bool isSound(QString* problem) const;
    QSqlDatabase connection() const;

    // What the record sets of this archive share while the program runs.
    StoreSession& session() { return m_session; }
    // On a server, the line that hears the other chairs and finds the
    // server again; none for a file.
    ServerLink* link() const { return m_link.get(); }

    // The database the windows use (set by the start-up).
    static Database* current();
    static void setCurrent(Database* db);

    // Pages that the connection had to read from the file since it was
    // opened: lets checks and benchmarks see whether picture data was walked.
    qint64 pagesRead() const;
    // Pages written to the file since it was opened.
    qint64 pagesWritten() const;
    // Drops the connection's page cache, so that the next reads go to the file.
    void dropCache();

private:
    QString m_connectionName;
    QString m_path;
    Problem m_problem = Problem::None;
    bool m_server = false;
    StoreSession m_session;
    std::unique_ptr<ServerLink> m_link;
};
