#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "currentpatient.h"
#include "database.h"
#include "practicesettings.h"
#include "serverfixture.h"
#include "testplatform.h"

// A new database in a temporary folder, the recording platform and the
// Italian regional settings; on destruction every window is unloaded. With
// DENTARC_TEST_ON_SERVER set in the environment, the archive is a new
// database on the tests' PostgreSQL cluster instead.
class Fixture {
public:
    Fixture();
    // The windows on an archive that exists (a server's address).
    explicit Fixture(const QString& archive);
    ~Fixture();

    // Whether the tests of this run use the server.
    static bool onServer();
    QString path() const {
        if (!m_archive.isEmpty())
            return m_archive;
        return m_server ? m_server->url() : m_dir.filePath(QStringLiteral("Dentarc.db"));
    }
    QString dir() const { return m_dir.path(); }
    Database& db() { return *m_db; }
    TestPlatform platform;
    // The current patient and the practice's settings of this test's windows.
    CurrentPatient patient;
    PracticeSettings practice;

    // Closes and opens the database again (as a restart does).
    void reopen();
    // Runs a query on a connection of its own and returns the first value.
    QVariant scalar(const QString& sql) const;

private:
    void openWindowsOn();

    QTemporaryDir m_dir;
    QString m_archive;
    std::unique_ptr<ServerDatabase> m_server;
    std::unique_ptr<Database> m_db;
};

// Adds a patient with a name, a birth date and a radiograph date.
void addPatient(Database& db, int id, const QString& surname);

// The bytes of a file (empty when it cannot be read).
QByteArray fileBytes(const QString& path);

// Runs `program` without a display (nor Wayland, nor a Qt platform): what
// it said on its outputs, and its exit code (-1 when it crashed).
// `configFolder` stands for the user's settings folder; `display` names an
// X display to give it.
int runProgramWithoutDisplay(const QString& program, const QStringList& args, QString* out,
                             const QString& configFolder = {}, const QString& display = {});

// Unloads every loaded window and lets Qt delete them.
void unloadAllForms();
// Lets Qt delete the windows that were unloaded.
void processDeletes();
