#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <memory>
#include <optional>

struct ColumnDef;
class QIODevice;
class QTimer;

// The one database file of the program. Every record set shares its
// connection.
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
    enum class Problem {
        None,
        Busy,        // another program holds the file: trying again may succeed
        ReadOnly,    // the file cannot be written
        Folder,      // a folder stands where the file should be
        Unreadable,  // the file cannot be read
        NotDentarc,  // a file of another kind
        Damaged,     // a Dentarc archive that cannot be read whole
        Create,      // a new archive could not be made
        Upgrade,     // an older archive could not be brought up to date
        Newer,       // an archive of a newer version of the program
        Server,      // the server cannot be reached or refuses the user
        Password,    // the server wants a password that was not given, or another
    };
    Problem problem() const { return m_problem; }

    bool isOpen() const;
    // Whether the archive is on a server rather than in a file.
    bool isServer() const { return m_server; }
    QString path() const { return m_path; }
    // The storage's integrity check of the open archive; `problem` says what
    // is wrong.
    bool isSound(QString* problem) const;
    QSqlDatabase connection() const;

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

    // Whether a connection holds a Dentarc archive with every column of the
    // first version; the columns of later versions it lacks go to `later`.
    static bool checkSchema(const QSqlDatabase& db, QString* problem,
                            QList<const ColumnDef*>* later);
    // Whether the file at `path` (a copy) is a whole, readable Dentarc
    // archive: the storage's own integrity check and the schema check, read
    // only. The number of its patients goes to `patients`.
    static bool checkCopy(const QString& path, QString* problem, qint64* patients = nullptr);

    // "1 paziente", "12 pazienti".
    static QString patientsText(qint64 patients);

    // What a workstation finds at a server's address, said in Italian: an
    // archive of this program and its patients, an empty database that the
    // first start makes an archive, or why it cannot be used (false).
    // `wantsPassword` tells that the server refused the connection for its
    // password (none given, or a wrong one).
    static bool probeServer(const QString& address, QString* said, bool* wantsPassword = nullptr);

    // Whether the archive on a server is whole: this program's, of a version
    // it knows, with every table, and every row readable. Makes nothing.
    static bool checkServer(const QString& address, QString* problem, qint64* patients = nullptr);

    // Makes the tables, index, view and marks of an archive in an empty
    // server database, inside the caller's transaction; no row.
    static bool makeServerArchive(QSqlDatabase& db, QString* failure);

    // The number of patients of an archive file, read only; nothing when it
    // cannot be read.
    static std::optional<qint64> countPatients(const QString& path);

    // The storage's description of an error, in Italian.
    static QString describe(const QSqlError& error);
    // Whether the file is an archive of this program by its header, without
    // opening it (a damaged archive still is one).
    static bool isDentarcFile(const QString& path);
    // The archive at `path` cannot be written (a read-only file, disk or
    // folder); `reason` says why when known.
    static QString readOnlyMessage(const QString& path, const QString& reason = {});
    // The error number reported with the description (locked, full, ...).
    static int errorNumber(const QSqlError& error);

private:
    bool createNew(const QString& path, QString* errorMessage);
    bool openServer(const QString& address, QString* errorMessage);
    bool openExisting(const QString& path, QString* errorMessage);
    bool upgrade(QSqlDatabase& db, const QList<const ColumnDef*>& missing, QString* errorMessage,
                 QSqlError* failure);

    bool fail(Problem problem, const QString& message, QString* errorMessage);
    void hear();

    QString m_connectionName;
    QString m_path;
    Problem m_problem = Problem::None;
    bool m_server = false;
    std::unique_ptr<QTimer> m_hearing;   // the other chairs' saves, on a server
    std::unique_ptr<QIODevice> m_knock;  // asking whether a lost server is back
    QElapsedTimer m_lastKnock;
};
