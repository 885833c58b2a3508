#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

struct ColumnDef;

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
    bool open(const QString& path, QString* errorMessage);
    void close();

    bool isOpen() const;
    QString path() const { return m_path; }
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

    // The storage's description of an error, in Italian.
    static QString describe(const QSqlError& error);
    // The error number reported with the description (locked, full, ...).
    static int errorNumber(const QSqlError& error);

private:
    bool createNew(const QString& path, QString* errorMessage);
    bool openExisting(const QString& path, QString* errorMessage);
    bool upgrade(QSqlDatabase& db, const QList<const ColumnDef*>& missing, QString* errorMessage);

    QString m_connectionName;
    QString m_path;
};
