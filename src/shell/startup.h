#pragma once

#include <QApplication>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

#include "currentpatient.h"
#include "database.h"
#include "practicesettings.h"
#include "recovery.h"

class OrderlyEnd;
class RecoveryKeeper;

// The application object: an exception that escapes an event handler is
// reported in a box instead of ending the process.
class DentarcApplication : public QApplication {
public:
    DentarcApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The start sequence: single-instance test, database, splash window.
class Startup {
public:
    static constexpr int kRunning = -1;

    Startup();
    ~Startup();

    // Returns kRunning when the program goes on in the event loop, otherwise
    // the exit code of a start that ended at once (a second instance, a
    // database that cannot be used).
    int start(const QString& databasePath);
    // Releases the windows' leftovers and the database after the event loop.
    void finish();

    Database& database() { return m_database; }

    static QString secondInstanceMessage();

private:
    int startOnServer(const QString& address);
    int showProgram();
    void offerRecovery();

    std::unique_ptr<QLockFile> m_lock;
    Database m_database;
    // The patient every window shows and the practice's shared settings.
    CurrentPatient m_patient;
    PracticeSettings m_practice;
    QList<Recovery::Entry> m_laterRecovery;  // kept for a later start
    std::unique_ptr<RecoveryKeeper> m_keeper;
    std::unique_ptr<OrderlyEnd> m_end;
};
