// The program ended by the system: a shutdown or a closed session writes
// what was typed and ends in order; a crash leaves it in the recovery
// record, and the next start offers it back.
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>
#include <csignal>

#include "database.h"
#include "fixture.h"
#include "form.h"
#include "recovery.h"
#include "startup.h"
#include "testplatform.h"

namespace {

const QString kTyped = "333 7654321";

// The typist on the archive, typing until the recovery record holds it.
struct Typist {
    explicit Typist(
        const QString& path, const QString& text = kTyped, int field = 5,
        const QStringList& more = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process.setProgram(DENTARC_TYPIST);
        process.setProcessEnvironment(environment);
        process.setArguments(QStringList{path, text, QString::number(field)} + more);
        process.start();
    }
    bool ready() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            if (process.canReadLine() || process.waitForReadyRead(500)) {
                if (process.readLine().trimmed() == "pronto")
                    return true;
            }
            if (process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    void send(int signal) {
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(60000));
    }
    QProcess process;
};

QVariant scalar(const QString& path, const QString& sql) {
    const QString name = QStringLiteral("shutdown-check");
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

QString makeArchive(const QTemporaryDir& dir) {
    const QString path = dir.filePath("Dentarc.db");
    Database made;
    if (!made.open(path, nullptr))
        qFatal("cannot make the archive");
    return path;
}

// The newest copy of the archive in its backup folder.
QString newestCopy(const QTemporaryDir& dir) {
    const QDir backup(dir.filePath("backup"));
    const QStringList files = backup.entryList({"*.db"}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : backup.filePath(files.first());
}

}  // namespace

class TestShutdown : public QObject {
    Q_OBJECT
private slots:
    void signalEndsInOrder_data();
    void signalEndsInOrder();
    void killedThenOffered_data();
    void killedThenOffered();
    void laterTwiceThenCrashKeepsEveryRun();
    void unsavedAtOrderlyEndIsNoCrash();
    void endDuringDicomRead_data();
    void endDuringDicomRead();
};

void TestShutdown::signalEndsInOrder_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM, a shutdown") << int(SIGTERM);
    QTest::newRow("SIGHUP, a closed session") << int(SIGHUP);
}

// The typed row is in the file, the end copy is made, the lock is gone and
// nothing is left to recover.
void TestShutdown::signalEndsInOrder() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString path = makeArchive(dir);
    Typist typist(path);
    QVERIFY2(typist.ready(), typist.process.readAllStandardError().constData());
    typist.send(signal);
    QCOMPARE(typist.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(typist.process.exitCode(), 0);
    QCOMPARE(scalar(path, "SELECT Telefono FROM Pazienti WHERE ID = 1").toString(), kTyped);
    QCOMPARE(scalar(path, "SELECT count(*) FROM Recupero").toInt(), 0);
    QVERIFY(!QFile::exists(path + ".lock"));
    // The end copy holds the number as well.
    const QString copy = newestCopy(dir);
    QVERIFY(!copy.isEmpty());
    QCOMPARE(scalar(copy, "SELECT Telefono FROM Pazienti WHERE ID = 1").toString(), kTyped);
}

void TestShutdown::killedThenOffered_data() {
    QTest::addColumn<QList<int>>("answers");  // at each following start
    QTest::newRow("put back") << QList<int>{Mb::Yes};
    QTest::newRow("later, then put back") << QList<int>{Mb::Cancel, Mb::Yes};
    QTest::newRow("later, then dropped") << QList<int>{Mb::Cancel, Mb::No};
}

// Killed outright after typing: nothing was saved, the recovery record holds
// the number, and each start offers it until the user decides.
void TestShutdown::killedThenOffered() {
    QFETCH(QList<int>, answers);
    QTemporaryDir dir;
    const QString path = makeArchive(dir);
    const QString stored = scalar(path, "SELECT Telefono FROM Pazienti WHERE ID = 1").toString();
    Typist typist(path);
    QVERIFY2(typist.ready(), typist.process.readAllStandardError().constData());
    typist.send(SIGKILL);
    QCOMPARE(scalar(path, "SELECT Telefono FROM Pazienti WHERE ID = 1").toString(), stored);
    QCOMPARE(scalar(path, "SELECT count(*) FROM Recupero").toInt(), 1);

    for (int answer : answers) {
        TestPlatform platform;
        platform.answers = {answer};
        {
            Startup startup;
            QCOMPARE(startup.start(path), Startup::kRunning);
            QVERIFY(!platform.boxes.isEmpty());
            const auto& offer = platform.boxes[0];
            QVERIFY2(offer.text.contains("non è stato chiuso in ordine"), qPrintable(offer.text));
            QVERIFY2(offer.text.contains("(ID 1): Telefono «" + kTyped + "»"),
                     qPrintable(offer.text));
            QCOMPARE(offer.style, Mb::YesNoCancel + Mb::Exclamation);
            QCOMPARE(platform.boxes.size(), 1);
            startup.finish();
        }
        processDeletes();
        const int kept = scalar(path, "SELECT count(*) FROM Recupero").toInt();
        const QString phone = scalar(path, "SELECT Telefono FROM Pazienti WHERE ID = 1").toString();
        if (answer == Mb::Cancel) {
            QCOMPARE(kept, 1);
            QCOMPARE(phone, stored);
        } else {
            QCOMPARE(kept, 0);
            QCOMPARE(phone, answer == Mb::Yes ? kTyped : stored);
        }
    }
}

// "Annulla" to the offer, twice, each time followed by a crash: every run's
// typing is kept beside what the runs before left (never a clash of keys),
// and the next start offers all of it, oldest first.
void TestShutdown::laterTwiceThenCrashKeepsEveryRun() {
    QTemporaryDir dir;
    const QString path = makeArchive(dir);
    for (const QString& phone : {QString("111"), QString("222"), QString("333")}) {
        Typist typist(path, phone);
        QVERIFY2(typist.ready(), typist.process.readAllStandardError().constData());
        typist.send(SIGKILL);
        QVERIFY2(!typist.process.readAllStandardError().contains("UNIQUE"), "a key clashed");
    }
    QCOMPARE(scalar(path, "SELECT count(*) FROM Recupero").toInt(), 3);
    TestPlatform platform;
    platform.answers = {Mb::Yes};
    {
        Startup startup;
        QCOMPARE(startup.start(path), Startup::kRunning);
        const QString offer = platform.boxes.value(0).text;
        QVERIFY2(offer.contains("non è stato chiuso in ordine"), qPrintable(offer));
        const int first = offer.indexOf("Telefono «111»");
        const int second = offer.indexOf("Telefono «222»");
        const int third = offer.indexOf("Telefono «333»");
        QVERIFY2(first > 0 && second > first && third > second, qPrintable(offer));
        startup.finish();
    }
    processDeletes();
    QCOMPARE(scalar(path, "SELECT Telefono FROM Pazienti WHERE ID = 1").toString(), QString("333"));
    QCOMPARE(scalar(path, "SELECT count(*) FROM Recupero").toInt(), 0);
}

// A shutdown that could not save what was typed (a date that is no date):
// the next start offers it, and says the program was closed by the system,
// not stopped without warning.
void TestShutdown::unsavedAtOrderlyEndIsNoCrash() {
    QTemporaryDir dir;
    const QString path = makeArchive(dir);
    Typist typist(path, "31 2 90", 6);
    QVERIFY2(typist.ready(), typist.process.readAllStandardError().constData());
    typist.send(SIGTERM);
    QCOMPARE(typist.process.exitCode(), 0);
    QCOMPARE(scalar(path, "SELECT count(*) FROM Recupero").toInt(), 1);
    TestPlatform platform;
    platform.answers = {Mb::No};
    {
        Startup startup;
        QCOMPARE(startup.start(path), Startup::kRunning);
        const QString offer = platform.boxes.value(0).text;
        QVERIFY2(offer.contains("chiuso dal sistema"), qPrintable(offer));
        QVERIFY2(!offer.contains("arresto improvviso"), qPrintable(offer));
        QVERIFY2(offer.contains("Data di nascita «31 2 90»"), qPrintable(offer));
        startup.finish();
    }
    processDeletes();
    QCOMPARE(scalar(path, "SELECT count(*) FROM Recupero").toInt(), 0);
}

namespace {

// Whether a process is gone (a zombie nobody reaps counts as gone).
bool processGone(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

}  // namespace

void TestShutdown::endDuringDicomRead_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM, a shutdown") << int(SIGTERM);
    QTest::newRow("SIGHUP, a logout") << int(SIGHUP);
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

// The system ends the program while a DICOM picture is being read by a
// decoder that never answers: the read is cancelled, what was typed is
// saved and the program ends in order within two seconds, leaving no lock;
// the decoder never outlives the program, even one killed outright.
void TestShutdown::endDuringDicomRead() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString path = makeArchive(dir);
    const QString picture = dir.filePath("OPT.dcm");
    QFile dicom(picture);
    QVERIFY(dicom.open(QIODevice::WriteOnly));
    dicom.write(QByteArray(128, '\0') + "DICM" + QByteArray(4096, '\1'));
    dicom.close();
    const QString pidFile = dir.filePath("decoder.pid");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DENTARC_STALL_PIDFILE", pidFile);
    Typist typist(path, kTyped, 5, {picture, DENTARC_STALLING_DECODER}, environment);
    QVERIFY2(typist.ready(), typist.process.readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 20000);
    QFile pidText(pidFile);
    QVERIFY(pidText.open(QIODevice::ReadOnly));
    const qint64 decoder = pidText.readAll().trimmed().toLongLong();
    QVERIFY(decoder > 0 && !processGone(decoder));

    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(typist.process.processId()), signal);
    QVERIFY(typist.process.waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(decoder), 2000);
    if (signal == SIGKILL) {
        QCOMPARE(typist.process.exitStatus(), QProcess::CrashExit);
        return;
    }
    QVERIFY2(ending.elapsed() < 2000, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(typist.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(typist.process.exitCode(), 0);
    QCOMPARE(scalar(path, "SELECT Telefono FROM Pazienti WHERE ID = 1").toString(), kTyped);
    QCOMPARE(scalar(path, "SELECT count(*) FROM Recupero").toInt(), 0);
    QVERIFY(!QFile::exists(path + ".lock"));
}

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
