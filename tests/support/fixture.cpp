/*
 * Sets up and tears down what a test of the windows needs: regional settings, a database made
 * current, and the patient and practice the forms refer to. Both constructors end in
 * openWindowsOn(), and the destructor undoes its registrations in a fixed order. The free
 * functions help tests unload windows, add patients through the program's own writer and run a
 * program as a separate process.
 */
#include "fixture.h"

#include <QProcess>
#include "localsettings.h"
#include "rowwriter.h"
#include "schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "form.h"
#include "frmInizio.h"
#include "navigation.h"
#include "regional.h"

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void processDeletes() {
    // Objects released with deleteLater() wait for an event loop, which a test may not be running.
    // The null receiver delivers the pending deletions of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void unloadAllForms() {
    if (!forms().unloadAll()) {
        // Discarding keeps one test's unsaved window from staying loaded into the next.
        qWarning("a window kept edits that could not be written; discarded");
        forms().discardAll();
    }
    processDeletes();
}

Fixture::Fixture() {
    // The server database must exist before openWindowsOn(), because path() takes its address from
    // m_server.
    if (onServer())
        m_server = std::make_unique<ServerDatabase>();
    openWindowsOn();
}

Fixture::Fixture(const QString& archive) : m_archive(archive) {
    openWindowsOn();
}

void Fixture::openWindowsOn() {
    Regional::applyItalian();
    // Every test opens the windows as they were designed.
    LocalSettings::forgetWindowPlaces();
    m_db = std::make_unique<Database>();
    QString error;
    if (!m_db->open(path(), &error))
        qFatal("cannot create the test database: %s", qPrintable(error));
    // The forms get raw pointers to members of this fixture, so the destructor has to clear them.
    Database::setCurrent(m_db.get());
    forms().setCurrentPatient(&patient);
    forms().setPractice(&practice);
    ShellNavigator::install();
}

Fixture::~Fixture() {
    // Windows go first, while the database is still open and current, because unloading may write
    // their edits. The members follow in reverse order of declaration: m_db goes before m_server
    // drops the database and before the temporary folder is deleted.
    unloadAllForms();
    forms().setCurrentPatient(nullptr);
    forms().setPractice(nullptr);
    Database::setCurrent(nullptr);
    m_db->close();
}

void Fixture::reopen() {
    unloadAllForms();
    // The same Database object is opened again, so the pointer given to setCurrent() stays good.
    m_db->close();
    QString error;
    if (!m_db->open(path(), &error))
        qFatal("cannot reopen the test database: %s", qPrintable(error));
}

bool Fixture::onServer() {
    return qEnvironmentVariableIsSet("DENTARC_TEST_ON_SERVER");
}

QVariant Fixture::scalar(const QString& sql) const {
    if (m_server)
        return m_server->exec({sql});
    // Stays invalid when the query fails or has no rows. It is declared outside the block because
    // the connection and query handles must be gone before removeDatabase(), which otherwise warns
    // that the connection is still in use.
    QVariant v;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture-check"));
        db.setDatabaseName(path());
        db.open();
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            v = q.value(0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture-check"));
    return v;
}

void addPatient(Database& db, int id, const QString& surname) {
    // As the program adds one: with its entries in the history.
    RowChange change;
    change.isNew = true;
    for (const char* column : {"ID", "cognome", "Nome", "Data di nascita", "Data RX"}) {
        change.columns << Schema::quoted(QString::fromLatin1(column));
        change.captions << QString::fromLatin1(column);
    }
    // Matched to the columns by position: id goes to ID, surname to cognome, "Anna" to Nome, then
    // the two dates.
    change.values = QVariantList{id, surname, QStringLiteral("Anna"), QStringLiteral("1980-05-01"),
                                 QStringLiteral("2020-05-01")};
    const RowWritten written =
        RowWriter::forConnection(db.connection(), &db.session())->write(change);
    if (written.kind != RowWritten::Kind::Written)
        qFatal("cannot add patient %d: %s", id, qPrintable(written.failure.text()));
}

int runProgramWithoutDisplay(const QString& program, const QStringList& args, QString* out,
                             const QString& configFolder, const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first and put back only when the caller names a display, so the one of the test run
    // is not inherited.
    env.remove("DISPLAY");
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (!configFolder.isEmpty())
        env.insert("XDG_CONFIG_HOME", configFolder);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(60000);
    *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
