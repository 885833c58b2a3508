#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>
#include <csignal>

#include "archivecommands.h"
#include "backup.h"
#include "database.h"
#include "faultvfs.h"
#include "fixture.h"
#include "frmScheda.h"
#include "recordset.h"
#include "sync.h"

// What the archive goes through: the power cut in the middle of saving, and
// the disk that fails a read, a write or a sync at any step of a save or of
// a copy.

namespace {

// Runs a statement on a connection of its own and gives the first value.
QVariant first(const QString& path, const QString& sql) {
    QVariant v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "look");
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec(sql) && q.next())
            v = q.value(0);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("look");
    return v;
}

QString integrity(const QString& path) {
    return first(path, "PRAGMA integrity_check").toString();
}

const char* nameOf(FaultVfs::Op op) {
    switch (op) {
        case FaultVfs::Op::Read:
            return "read";
        case FaultVfs::Op::Write:
            return "write";
        case FaultVfs::Op::Sync:
            return "sync";
    }
    return "";
}

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void powerCutKeepsEverySavedRow();
    void diskFaultDuringASave_data();
    void diskFaultDuringASave();
    void diskFaultDuringACopy_data();
    void diskFaultDuringACopy();
};

void TestFaults::initTestCase() {
    FaultVfs::install();
}

void TestFaults::cleanupTestCase() {
    FaultVfs::uninstall();
}

// A hundred times: the saving program is killed at a random moment; every
// save it said done is in the file, and the file is whole.
void TestFaults::powerCutKeepsEverySavedRow() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    {
        Database db;
        QVERIFY(db.open(path, nullptr));
    }
    QRandomGenerator rng(20261213);
    int added = 0;
    QString lastNote = first(path, "SELECT Note2 FROM Pazienti WHERE ID = 1").toString();
    for (int round = 0; round < 100; ++round) {
        QProcess hammer;
        hammer.start(DENTARC_SAVEHAMMER, {path, QString::number(round)});
        QVERIFY(hammer.waitForStarted());
        QVERIFY2(hammer.waitForReadyRead(20000), qPrintable(hammer.readAllStandardError()));
        QTest::qSleep(int(rng.bounded(40)));
        ::kill(pid_t(hammer.processId()), SIGKILL);
        QVERIFY(hammer.waitForFinished(20000));
        QCOMPARE(hammer.exitStatus(), QProcess::CrashExit);
        const QStringList said =
            QString::fromLatin1(hammer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!said.isEmpty());
        QCOMPARE(integrity(path), QString("ok"));
        int lastUpdate = 0;
        for (const QString& line : said) {
            const int n = line.mid(2).toInt();
            if (line.startsWith("A ")) {
                QCOMPARE(first(path, QString("SELECT count(*) FROM Pazienti WHERE cognome = "
                                             "'Salvataggio %1 %2'")
                                         .arg(round)
                                         .arg(n))
                             .toInt(),
                         1);
                ++added;
            } else if (line.startsWith("U ")) {
                lastUpdate = n;
            }
        }
        // The note holds the last update said done, or the one after it
        // when the kill came between the save and the saying.
        const QString note = first(path, "SELECT Note2 FROM Pazienti WHERE ID = 1").toString();
        const QStringList allowed = {
            lastUpdate > 0 ? QString("%1 %2").arg(round).arg(lastUpdate) : lastNote,
            QString("%1 %2").arg(round).arg(lastUpdate + 1)};
        QVERIFY2(allowed.contains(note), qPrintable(note + " / " + allowed.join(", ")));
        lastNote = note;
    }
    QVERIFY(added >= 100);
}

void TestFaults::diskFaultDuringASave_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    using F = FaultVfs::Op;
    QTest::newRow("write, disk full") << int(F::Write) << SQLITE_FULL << "Il disco è pieno";
    QTest::newRow("write, I/O error")
        << int(F::Write) << SQLITE_IOERR_WRITE << "Errore di lettura o scrittura sul disco";
    QTest::newRow("sync, I/O error")
        << int(F::Sync) << SQLITE_IOERR_FSYNC << "Errore di lettura o scrittura sul disco";
    QTest::newRow("read, I/O error")
        << int(F::Read) << SQLITE_IOERR_READ << "Errore di lettura o scrittura sul disco";
}

// A save on the card fails at every step in turn: the box says what
// happened, the typed value stays in the field, the file stays whole, and
// the save succeeds once the disk is well again.
void TestFaults::diskFaultDuringASave() {
    QFETCH(int, op);
    QFETCH(int, code);
    QFETCH(QString, said);
    const auto kind = FaultVfs::Op(op);
    FaultVfs::reset();
    Fixture fx;
    addPatient(fx.db(), 2, "Verdi");
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    QLineEdit* name = card->txtFields[2];
    // One save as it goes when all is well: how many calls of the kind.
    auto save = [&](const QString& typed) {
        name->setText(typed);
        fx.db().dropCache();
        return card->Data1->UpdateRecord();
    };
    FaultVfs::failAt(kind, 0, SQLITE_OK);
    QVERIFY(save("Prova"));
    const int calls = FaultVfs::count(kind);
    QVERIFY2(calls > 0, nameOf(kind));
    for (int n = 1; n <= calls; ++n) {
        const QString typed = QString("Valore %1").arg(n);
        fx.platform.clear();
        FaultVfs::failAt(kind, n, code);
        const bool saved = save(typed);
        QVERIFY2(FaultVfs::triggered(), qPrintable(QString::number(n)));
        FaultVfs::failAt(kind, 0, SQLITE_OK);
        const QString stored = fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 2").toString();
        if (!saved) {
            QCOMPARE(fx.platform.boxes.size(), 1);
            QVERIFY2(fx.platform.lastText().startsWith("Intercettato errore dei dati:"),
                     qPrintable(fx.platform.lastText()));
            QVERIFY2(fx.platform.lastText().contains(said), qPrintable(fx.platform.lastText()));
            QCOMPARE(name->text(), typed);
        } else {
            QCOMPARE(stored, typed);
        }
        QCOMPARE(integrity(fx.path()), QString("ok"));
        // The disk is well again: the same value is saved.
        if (!saved) {
            QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
        }
        QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 2").toString(), typed);
        QCOMPARE(name->text(), typed);
    }
}

void TestFaults::diskFaultDuringACopy_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("only");
    using F = FaultVfs::Op;
    QTest::newRow("write of the copy, disk full") << int(F::Write) << SQLITE_FULL << "Dentarc-";
    QTest::newRow("write of the copy, I/O error")
        << int(F::Write) << SQLITE_IOERR_WRITE << "Dentarc-";
    QTest::newRow("sync of the copy") << int(F::Sync) << SQLITE_IOERR_FSYNC << "Dentarc-";
    QTest::newRow("read of the copy's check") << int(F::Read) << SQLITE_IOERR_READ << "Dentarc-";
    QTest::newRow("read of the archive") << int(F::Read) << SQLITE_IOERR_READ << "Dentarc.db";
}

// A copy fails at every step in turn: the user is told, no partial file is
// left, the archive is untouched, and the next copy is made.
void TestFaults::diskFaultDuringACopy() {
    QFETCH(int, op);
    QFETCH(int, code);
    QFETCH(QString, only);
    const auto kind = FaultVfs::Op(op);
    FaultVfs::reset();
    Fixture fx;
    for (int id = 2; id <= 30; ++id)
        addPatient(fx.db(), id, QString("Paziente%1").arg(id));
    const QString folder = Backup::folderFor(fx.path());
    fx.db().dropCache();
    FaultVfs::failAt(kind, 0, SQLITE_OK, only);
    QVERIFY(ArchiveCommands::makeCopy(fx.db(), false));
    const int calls = FaultVfs::count(kind);
    QVERIFY2(calls > 0, nameOf(kind));
    QDir(folder).removeRecursively();
    for (int n = 1; n <= calls; ++n) {
        fx.platform.clear();
        fx.db().dropCache();
        FaultVfs::failAt(kind, n, code, only);
        const bool made = ArchiveCommands::makeCopy(fx.db(), false);
        QVERIFY2(FaultVfs::triggered(), qPrintable(QString::number(n)));
        FaultVfs::failAt(kind, 0, SQLITE_OK);
        QVERIFY2(!made, qPrintable(QString::number(n)));
        QCOMPARE(fx.platform.boxes.size(), 1);
        QCOMPARE(fx.platform.boxes[0].style, int(Mb::Exclamation));
        QVERIFY2(fx.platform.lastText().contains("copia di sicurezza"),
                 qPrintable(fx.platform.lastText()));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QCOMPARE(integrity(fx.path()), QString("ok"));
        QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti").toInt(), 30);
    }
    QVERIFY(ArchiveCommands::makeCopy(fx.db(), false));
    QCOMPARE(Backup::list(folder).size(), 1);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
