/*
 * Drives the program's start in this process, from the lock file and the opening of the archive to
 * the splash, the menu and the forms behind it, and then the ways it ends. Each test gives Startup
 * a path, most in a temporary folder, while a TestPlatform records the message boxes and hands
 * back the answers queued in it. The tests that need the menu go through Started, which starts and
 * later finishes the program and leaves the splash by a key. The forms list is shared by the whole
 * process, so a form left loaded by one test would show up in the next.
 */
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "faultvfs.h"
#include "files.h"
#include "fixture.h"
#include "frmGoniom.h"
#include "frmGuida.h"
#include "frmInizio.h"
#include "frmScheda.h"
#include "frmSplash.h"
#include "recordset.h"
#include "regional.h"
#include "startup.h"
#include "vb.h"

namespace {

// The event goes straight to the widget and is handled before this returns, with no window system
// in between. A move carries no held buttons, so it reads as hovering, not dragging. The default
// point (2, 2) is in the widget's own coordinates.
void send(QWidget* w, QEvent::Type type, QPoint pos = QPoint(2, 2)) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press and release land on the same point with no move between them, so the hover colours are not
// touched by the click itself.
void click(QWidget* w) {
    send(w, QEvent::MouseButtonPress);
    send(w, QEvent::MouseButtonRelease);
}

QColor fore(QWidget* w) {
    return Vb::foreColor(w);
}
QColor back(QWidget* w) {
    return Vb::backColor(w);
}

// The start sequence on a database of its own, up to the main menu.
struct Started {
    // The result is kept in code for the test to check. The Italian settings come first, so that
    // they are in force when the start builds its forms.
    Started() {
        Regional::applyItalian();
        code = startup.start(dir.filePath("Dentarc.db"));
    }
    // Runs also when a failed check leaves the test early. A test may have called finish()
    // already, as closeUnloadsEverythingAndSaves does, so finish() has to bear a second call.
    ~Started() { startup.finish(); }
    // Needs the splash still loaded. The key is handled at once, so the menu can be looked up on
    // the next line; if the splash did not hand over, the result is null.
    frmInizio* toMenu() {
        QTest::keyClick(forms().find<frmSplash>(), Qt::Key_Return);
        return forms().find<frmInizio>();
    }
    // The order of the members matters: they are destroyed from the last to the first, so the
    // startup goes before the platform it talks to, and the folder with the archive is removed
    // last.
    QTemporaryDir dir;
    TestPlatform platform;
    Startup startup;
    int code = 0;
};

}  // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row and reads it with QFETCH.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void secondInstanceIsRefused();
    void staleLockDoesNotBlock();
    void unusableDatabaseEndsTheStart();
    void startMessagesSayWhatIsWrong_data();
    void startMessagesSayWhatIsWrong();
    void lockWithoutAKnownOwner_data();
    void lockWithoutAKnownOwner();
    void secondNameThroughALinkIsTheSameArchive();
    void immutableArchiveIsReadOnly_data();
    void immutableArchiveIsReadOnly();
    void lockedArchiveCanBeTriedAgain();
    void newArchiveIsMadeDurable();
    void splashShowsVersion();
    void splashHandsOverOnce_data();
    void splashHandsOverOnce();
    void aboutShowsSplashAgain();
    void menuLabelColouring();
    void menuMessages();
    void guideOpensFromTheMenu();
    void newPatientOpensCardOnNewRow();
    void measureOpensWithChartEntryDisabled();
    void activateRefreshesCard();
    void closeUnloadsEverythingAndSaves_data();
    void closeUnloadsEverythingAndSaves();
    void error401EndsTheProgram();
};

void TestStartup::secondInstanceIsRefused() {
    QTemporaryDir dir;
    const QString db = dir.filePath("Dentarc.db");
    // The lock is held by this very process, which is alive, so the start must take it for a
    // running copy. The result is 1 here, while the failures tested further down give 2.
    QLockFile running(db + ".lock");
    QVERIFY(running.tryLock(0));
    TestPlatform platform;
    Startup startup;
    QCOMPARE(startup.start(db), 1);
    QCOMPARE(platform.boxes.size(), 1);
    QCOMPARE(platform.boxes[0].text,
             QString("Attenzione, Dentarc è già in esecuzione, impossibile utilizzare due istanze "
                     "dello stesso programma."));
    QCOMPARE(platform.boxes[0].style, 0);
    QCOMPARE(platform.boxes[0].title, QString("Dentarc"));
    QVERIFY(forms().loaded().isEmpty());
    QVERIFY(!QFile::exists(db));  // nothing of the running copy is touched
}

void TestStartup::staleLockDoesNotBlock() {
    QTemporaryDir dir;
    const QString db = dir.filePath("Dentarc.db");
    {
        // A lock left by a process that no longer runs: a child of ours that
        // has ended and been reaped.
        const pid_t child = fork();
        // _exit leaves without running the exit handlers or flushing the buffers that the child
        // copied from the test, which would otherwise act twice.
        if (child == 0)
            _exit(0);
        QVERIFY(child > 0);
        // Until it is reaped, an ended child is a zombie whose number still exists, and the lock
        // would seem to have a living owner.
        QCOMPARE(waitpid(child, nullptr, 0), child);
        QFile lock(db + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The layout QLockFile reads: process number, program name and computer name, one to a
        // line. The name must be this computer's, since a process number from another one cannot
        // be checked here; lockWithoutAKnownOwner covers that case.
        lock.write(QByteArray::number(child) + "\nDentarc\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
    }
    TestPlatform platform;
    Startup startup;
    QCOMPARE(startup.start(db), Startup::kRunning);
    QVERIFY(platform.boxes.isEmpty());
    QVERIFY(forms().isLoaded<frmSplash>());
    startup.finish();
}

void TestStartup::unusableDatabaseEndsTheStart() {
    QTemporaryDir dir;
    const QString db = dir.filePath("Dentarc.db");
    {
        // Fifteen bytes of plain text, less than the 100-byte header that begins an SQLite
        // database.
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("non un archivio");
    }
    TestPlatform platform;
    Startup startup;
    QCOMPARE(startup.start(db), 2);
    QCOMPARE(platform.boxes.size(), 1);
    // The restore is offered; refused, nothing changes.
    QCOMPARE(platform.boxes[0].style, int(Mb::YesNo + Mb::Critical));
    QVERIFY(platform.boxes[0].text.contains("non è un archivio dei pazienti"));
    QVERIFY(platform.boxes[0].text.endsWith("Ripristinare una copia di sicurezza?"));
    QVERIFY(forms().loaded().isEmpty());
    QFile f(db);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("non un archivio"));
}

namespace {

// Another program holding the archive: a connection of its own with an
// exclusive lock.
struct OtherProgram {
    // BEGIN EXCLUSIVE takes the lock at once, not at the first write. A test looks at locked
    // before going on, or it could pass with nothing in the way.
    explicit OtherProgram(const QString& path) {
        sqlite3_open(path.toUtf8().constData(), &db);
        locked = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Nothing was written, so the rollback only lets the lock go. The destructor calls this again
    // after a test has done so; the second ROLLBACK finds no transaction and its error is ignored.
    void release() {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        locked = false;
    }
    ~OtherProgram() {
        release();
        sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    bool locked = false;
};

}  // namespace

// Each failure at start is told for what it is, in Italian, with the path,
// and the archive is left byte for byte as it was.
void TestStartup::startMessagesSayWhatIsWrong_data() {
    // kind picks the obstacle to set up and code is the result expected from start(). Each piece
    // in said must be in the message, while notSaid is a wrong diagnosis that must not be: a
    // locked archive, for example, must not be called damaged.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QString>("notSaid");
    QTest::newRow("held by another program")
        << "locked" << 2 << QStringList{"è in uso da un altro programma", "Riprovare ora?"}
        << "danneggiato";
    QTest::newRow("read-only disk")
        << "readonly" << 2 << QStringList{"è in sola lettura"} << "danneggiato";
    QTest::newRow("a folder in its place")
        << "folder" << 2 << QStringList{"c'è una cartella"} << "Unknown";
    QTest::newRow("lock file cannot be written")
        << "nolock" << 2 << QStringList{"file di blocco", "/proc/Dentarc.db.lock", "\"/proc\""}
        << "già in esecuzione";
    QTest::newRow("folder cannot be made")
        << "nofolder" << 2 << QStringList{"Impossibile creare la cartella", "non è una cartella"}
        << "già in esecuzione";
}

void TestStartup::startMessagesSayWhatIsWrong() {
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QStringList, said);
    QFETCH(QString, notSaid);
    QTemporaryDir dir;
    QString path = dir.filePath("Dentarc.db");
    {
        // A sound archive is made for every row. The inner block closes it, so that this
        // connection is not itself in the way of the start.
        Database made;
        QVERIFY(made.open(path, nullptr));
    }
    // Declared out here so that the lock taken in the branch below lasts through the start.
    std::unique_ptr<OtherProgram> other;
    if (kind == "locked") {
        other = std::make_unique<OtherProgram>(path);
        QVERIFY(other->locked);
    } else if (kind == "readonly") {
        // The read-only disk is simulated below SQLite, because file permissions would not stop a
        // test run by the administrator. It has to be installed before the start opens the
        // archive.
        FaultVfs::install();
        FaultVfs::setReadOnly(true);
    } else if (kind == "folder") {
        // The path moves to a folder with a database's name, while the good Dentarc.db stays
        // beside it and must come through untouched.
        path = dir.filePath("Cartella.db");
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "nolock") {
        // Nobody can create a file in /proc, not even the administrator, so the lock file fails
        // for any user.
        path = "/proc/Dentarc.db";
    } else if (kind == "nofolder") {
        // Where a folder should be made, a file stands.
        QFile file(dir.filePath("Dentarc"));
        // Opening for writing is enough to create the file, which then blocks the path:
        // Dentarc/dati cannot be made below something that is no folder.
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = dir.filePath("Dentarc/dati/Dentarc.db");
    }
    // Taken from the good archive even when path points elsewhere, so the comparison after the
    // start holds for every row.
    const QByteArray before = fileBytes(dir.filePath("Dentarc.db"));
    TestPlatform platform;
    Startup startup;
    // The result is only stored here, and the simulated disk is removed before the first check. A
    // failed check returns from the test at once and would leave the fault in place for the tests
    // after it.
    const int result = startup.start(path);
    FaultVfs::reset();
    FaultVfs::uninstall();
    QCOMPARE(result, code);
    // One box also for the locked row: its question gets no queued answer, and the start gives up
    // instead of asking again.
    QCOMPARE(platform.boxes.size(), 1);
    const QString text = platform.boxes[0].text;
    for (const QString& s : said)
        QVERIFY2(text.contains(s), qPrintable(text));
    QVERIFY2(!text.contains(notSaid), qPrintable(text));
    // These two messages name the folder or the lock file that failed, not the archive.
    if (kind != "nofolder" && kind != "nolock")
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    QCOMPARE(platform.boxes[0].title, QString("Dentarc"));
    QVERIFY(forms().loaded().isEmpty());
    QCOMPARE(fileBytes(dir.filePath("Dentarc.db")), before);
    // A start that fails must not leave its own lock behind, or the next one would have to deal
    // with it.
    QVERIFY(!QFile::exists(dir.filePath("Dentarc.db.lock")));
    // A read-only file is found as well when the system says so (not to the
    // administrator, who may write any file).
    if (kind == "readonly" && geteuid() != 0) {
        // The same verdict by another road: this time the permissions of the file refuse the
        // write, with the simulated disk already gone.
        QFile::setPermissions(dir.filePath("Dentarc.db"), QFileDevice::ReadOwner);
        TestPlatform again;
        Startup second;
        QCOMPARE(second.start(dir.filePath("Dentarc.db")), 2);
        QVERIFY(again.lastText().contains("è in sola lettura"));
        QCOMPARE(fileBytes(dir.filePath("Dentarc.db")), before);
    }
}

void TestStartup::lockWithoutAKnownOwner_data() {
    // answer is queued for the first question and said is the description that question must hold.
    // The rows kept and removed share a description and differ only in the answer.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty lock file, removed") << "empty" << int(Mb::Yes) << "è vuoto o illeggibile";
    QTest::newRow("empty lock file, kept") << "empty" << int(Mb::No) << "è vuoto o illeggibile";
    QTest::newRow("a folder, removed") << "folder" << int(Mb::Yes) << "c'è una cartella";
    QTest::newRow("a folder holding files") << "full folder" << int(Mb::Yes) << "c'è una cartella";
    QTest::newRow("another computer's name, removed")
        << "host" << int(Mb::Yes) << "dal computer \"vecchio-nome\" (processo 4242)";
    QTest::newRow("another computer's name, kept")
        << "host" << int(Mb::No) << "dal computer \"vecchio-nome\" (processo 4242)";
}

// A lock that no live process of this computer can be known to hold is
// described as it is, never as "già in esecuzione", and the user may remove
// it.
void TestStartup::lockWithoutAKnownOwner() {
    QFETCH(QString, kind);
    QFETCH(int, answer);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    {
        Database made;
        QVERIFY(made.open(path, nullptr));
    }
    const QString lock = path + ".lock";
    if (kind == "folder" || kind == "full folder") {
        // A folder under the lock's name: no lock file can be created there until it is gone.
        QVERIFY(QDir().mkdir(lock));
        if (kind == "full folder")
            QVERIFY(QFile(lock + "/nota.txt").open(QIODevice::WriteOnly));
    } else {
        // With nothing written, this leaves a file of zero bytes, the "empty" row. The "host" row
        // adds an owner on another computer, whose process 4242 cannot be looked up from here.
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == "host")
            f.write("4242\nDentarc\nvecchio-nome\n");
    }
    TestPlatform platform;
    // A single answer, for the question about removing. The full folder brings a second box, which
    // only tells why the removal failed.
    platform.answers = {answer};
    {
        // The block ends the life of the startup before the forms are unloaded below.
        Startup startup;
        const int result = startup.start(path);
        QVERIFY(!platform.boxes.isEmpty());
        const QString text = platform.boxes[0].text;
        QVERIFY2(text.contains(said) && text.endsWith("Rimuovere il blocco e avviare Dentarc?"),
                 qPrintable(text));
        QVERIFY(!text.contains("già in esecuzione"));
        if (kind == "full folder") {
            // Never emptied on a guess, and said so.
            QCOMPARE(result, 2);
            QCOMPARE(platform.boxes.size(), 2);
            QVERIFY2(platform.boxes[1].text.contains("contiene dei file"),
                     qPrintable(platform.boxes[1].text));
            QVERIFY(!platform.boxes[1].text.contains("già in esecuzione"));
            QVERIFY(QFileInfo::exists(lock + "/nota.txt"));
        } else if (answer == Mb::Yes) {
            QCOMPARE(result, Startup::kRunning);
            // Being a plain file proves the point for the folder row: the folder was removed and a
            // real lock took its place.
            QVERIFY(QFileInfo(lock).isFile());
        } else {
            QCOMPARE(result, 2);
            QCOMPARE(platform.boxes.size(), 1);
            QVERIFY(QFileInfo::exists(lock));
        }
        startup.finish();
    }
    // The rows that reached the splash have loaded forms, and other tests expect to find none.
    unloadAllForms();
}

// The same archive reached through a link is the same archive: a second
// start is refused.
void TestStartup::secondNameThroughALinkIsTheSameArchive() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    // The link gets another folder and another name, so neither part of its path matches the
    // archive's. Only following the link shows that the two are one.
    QVERIFY(QDir().mkdir(dir.filePath("altrove")));
    TestPlatform platform;
    Startup first;
    // Must stay running while the second start is tried. It also creates the archive that the link
    // then points to.
    QCOMPARE(first.start(path), Startup::kRunning);
    const QString link = dir.filePath("altrove/Archivio.db");
    QVERIFY(QFile::link(path, link));
    Startup second;
    QCOMPARE(second.start(link), 1);
    QCOMPARE(platform.lastText(), Startup::secondInstanceMessage());
    // No lock was made under the link's own name, where it would have guarded nothing against the
    // first start.
    QVERIFY(!QFileInfo::exists(link + ".lock"));
    first.finish();
    unloadAllForms();
}

void TestStartup::immutableArchiveIsReadOnly_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("immutable file") << false;
    QTest::newRow("immutable folder") << true;
}

// A file or folder the system will not let anyone change (chattr +i, as a
// read-only disk does): the archive is called read-only, not damaged, not a
// lock problem, and is left as it was.
void TestStartup::immutableArchiveIsReadOnly() {
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    {
        Database made;
        QVERIFY(made.open(path, nullptr));
    }
    // The two rows block different things. An immutable file refuses writes to the archive but
    // lets a lock be made beside it; an immutable folder refuses new files such as the lock,
    // though the archive in it could still be written.
    const QString target = folder ? dir.path() : path;
    // Setting the flag needs privileges and a file system that knows it. Any other result than 0,
    // a missing chattr included, skips the test.
    if (QProcess::execute("chattr", {"+i", target}) != 0)
        QSKIP("this file system cannot make a file immutable");
    // Takes the flag off however the test ends. It is declared after dir and so destroyed before
    // it; the other way round, the temporary folder could not be deleted.
    struct Undo {
        QString target;
        ~Undo() { QProcess::execute("chattr", {"-i", target}); }
    } undo{target};
    const QByteArray before = fileBytes(path);
    TestPlatform platform;
    Startup startup;
    QCOMPARE(startup.start(path), 2);
    QCOMPARE(platform.boxes.size(), 1);
    const QString text = platform.boxes[0].text;
    QVERIFY2(text.startsWith("L'archivio dei pazienti \"" + QDir::toNativeSeparators(path) +
                             "\" è in sola lettura"),
             qPrintable(text));
    // Words of the other diagnoses: a lock problem, a damaged archive, a general failure to open
    // and a read error.
    for (const char* wrong : {"blocco", "danneggiato", "Impossibile aprire", "Errore di lettura"})
        QVERIFY2(!text.contains(wrong), qPrintable(text));
    QVERIFY(forms().loaded().isEmpty());
    QCOMPARE(fileBytes(path), before);
}

// "Riprovare ora?" answered Yes once the other program has let go: the
// program starts.
void TestStartup::lockedArchiveCanBeTriedAgain() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    {
        Database made;
        QVERIFY(made.open(path, nullptr));
    }
    OtherProgram other(path);
    QVERIFY(other.locked);
    TestPlatform platform;
    // The lock is let go while the question is up, so the second try finds the archive free.
    platform.onBox = [&](const TestPlatform::Box&) { other.release(); };
    platform.answers << Mb::Yes;
    Startup startup;
    QCOMPARE(startup.start(path), Startup::kRunning);
    // One box in all: the second try went through without asking again.
    QCOMPARE(platform.boxes.size(), 1);
    QCOMPARE(platform.boxes[0].style, int(Mb::YesNo + Mb::Exclamation));
    QVERIFY(forms().isLoaded<frmSplash>());
    startup.finish();
}

// The new archive takes its place in one step, and the step is synced.
void TestStartup::newArchiveIsMadeDurable() {
    QTemporaryDir dir;
    // The folder does not exist yet, so the start has to make it as well as the archive.
    const QString folder = dir.filePath("Nuova");
    TestPlatform platform;
    Startup startup;
    QCOMPARE(startup.start(folder + "/Dentarc.db"), Startup::kRunning);
    // A renamed file is sure to keep its new name after a power cut only once the folder holding
    // it has been synced.
    QVERIFY(Files::syncedFolders().contains(folder));
    QVERIFY(!QFile::exists(folder + "/Dentarc.db.new"));
    // The mask keeps just the two read bits for the group and for others, and both must be off. A
    // folder with mode 0755 would leave both set and fail; 0700 leaves none.
    QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    startup.finish();
}

void TestStartup::splashShowsVersion() {
    Started s;
    QCOMPARE(s.code, Startup::kRunning);
    frmSplash* splash = forms().find<frmSplash>();
    QVERIFY(splash && splash->isVisible());
    QCOMPARE(splash->lblVersion->text(), QString("Versione " DENTARC_VERSION));
    // The first two parts run from 0 to 99 with no leading zero: 1.10 passes, 01.1 does not. The
    // last part may have any number of digits.
    QVERIFY(QRegularExpression("^Versione [1-9]?\\d\\.[1-9]?\\d\\.[1-9]?\\d+$")
                .match(splash->lblVersion->text())
                .hasMatch());
    QCOMPARE(splash->Timer1->interval(), 5000);
    QVERIFY(splash->Timer1->isActive());
    // The menu is not built behind the splash; it is loaded only when the splash hands over.
    QVERIFY(!forms().isLoaded<frmInizio>());
    // The database was created on first start.
    QVERIFY(QFile::exists(s.dir.filePath("Dentarc.db")));
}

void TestStartup::splashHandsOverOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("timer") << "timer";
    QTest::newRow("character key") << "key";
    QTest::newRow("click on the frame") << "frame";
}

void TestStartup::splashHandsOverOnce() {
    QFETCH(QString, how);
    Started s;
    // A guarded pointer, which turns null when the form is destroyed; that is how the end of the
    // splash is proved below.
    QPointer<frmSplash> splash = forms().find<frmSplash>();
    // Keys that give no character and clicks on the labels do nothing.
    QTest::keyClick(splash, Qt::Key_Shift);
    click(splash->lblProductName);
    click(splash->imgLogo);
    QVERIFY(forms().isLoaded<frmSplash>());
    QVERIFY(!forms().isLoaded<frmInizio>());

    if (how == "timer") {
        // Nothing before 5000 ms, the menu right after.
        QTest::qWait(4700);
        // The wait stops 300 ms short of the timer's 5000. The menu then has 1500 ms more to come,
        // about 6200 ms after the wait began.
        QVERIFY(!forms().isLoaded<frmInizio>());
        QTRY_VERIFY_WITH_TIMEOUT(forms().isLoaded<frmInizio>(), 1500);
    } else if (how == "key")
        QTest::keyClick(splash, Qt::Key_A);
    else
        click(splash->Frame1);
    frmInizio* menu = forms().find<frmInizio>();
    QVERIFY(menu && menu->isVisible());
    QCOMPARE(forms().active(), menu);
    QVERIFY(!forms().isLoaded<frmSplash>());
    // An unloaded form is deleted later, from the event queue, so the pointer becomes null only
    // after the queue has been run.
    processDeletes();
    QVERIFY(splash.isNull());
    // No timer is left to bring the menu a second time.
    int activations = 0;
    // Activating the menu moves the card back to its first row, as activateRefreshesCard shows, so
    // a second arrival of the menu would be seen as a Reposition.
    connect(forms().find<frmScheda>()->Data1, &RecordSet::Reposition, this, [&] { ++activations; });
    QTest::qWait(50);
    QCOMPARE(activations, 0);
    QVERIFY(QApplication::topLevelWidgets().count() > 0);
    // The list holds hidden windows too, so a splash merely put out of sight would be found.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<frmSplash*>(w));
}

void TestStartup::aboutShowsSplashAgain() {
    Started s;
    frmInizio* menu = s.toMenu();
    // The menu is hidden but stays loaded, so the pointer remains good and the splash must bring
    // back this same window, not a new one.
    menu->MNUINFO->trigger();
    QVERIFY(!menu->isVisible());
    frmSplash* splash = forms().find<frmSplash>();
    QVERIFY(splash && splash->isVisible());
    QVERIFY(splash->Timer1->isActive());
    QTest::keyClick(splash, Qt::Key_Space);
    QCOMPARE(forms().find<frmInizio>(), menu);
    QVERIFY(menu->isVisible());
    QCOMPARE(forms().active(), menu);
}

void TestStartup::menuLabelColouring() {
    Started s;
    frmInizio* m = s.toMenu();
    // These are Visual Basic colours, with blue in the high byte and red in the low one:
    // 0x00FFFF00 is blue FF, green FF, red 00, hence cyan. The top bit in 0x8000000F marks a
    // system colour, here the button face.
    const QColor rest = Vb::color(0x00808000), cyan = Vb::color(0x00FFFF00),
                 dim = Vb::color(0x00404000), white = Vb::color(0x00FFFFFF), black = Vb::color(0),
                 face = Vb::color(0x8000000F);
    const auto labels = m->commandLabels();
    QCOMPARE(labels.size(), 5);
    for (QLabel* l : labels) {
        QCOMPARE(fore(l), rest);
        QCOMPARE(back(l), black);
        QCOMPARE(l->font().italic(), true);
        QCOMPARE(l->font().pointSizeF(), 18.0);
    }
    // Hover: exactly one cyan, the other four dim, all on black.
    send(m->lblElenco, QEvent::MouseMove);
    // Goes straight from one label to the other with no leave event between, so entering a label
    // must itself dim the one lit before.
    send(m->lblCerca, QEvent::MouseMove);
    for (QLabel* l : labels) {
        QCOMPARE(fore(l), l == m->lblCerca ? cyan : dim);
        QCOMPARE(back(l), black);
    }
    // Onto the frame's free area: nothing changes.
    send(m->Frame2, QEvent::MouseMove, QPoint(Vb::px(3400), Vb::px(100)));
    QCOMPARE(fore(m->lblCerca), cyan);
    QCOMPARE(fore(m->Label2), dim);
    // Pressed: white background, dim text, the others unchanged.
    send(m->lblNuovo, QEvent::MouseButtonPress);
    // A press changes only the label it lands on, so lblCerca keeps the cyan of the last hover.
    QCOMPARE(back(m->lblNuovo), white);
    QCOMPARE(fore(m->lblNuovo), dim);
    QCOMPARE(fore(m->lblCerca), cyan);
    // Over the picture or the window's margin: rest text, backgrounds kept.
    send(m->Image1, QEvent::MouseMove);
    for (QLabel* l : labels)
        QCOMPARE(fore(l), rest);
    QCOMPARE(back(m->lblNuovo), white);
    // Lights a label again first; otherwise all would still be at rest from the picture, and the
    // move over the margin would prove nothing.
    send(m->lblCerca, QEvent::MouseMove);
    send(m->surface(), QEvent::MouseMove, QPoint(3, 3));
    for (QLabel* l : labels)
        QCOMPARE(fore(l), rest);
    // Deactivate: button face for four labels, "Elabora immagine" keeps its own.
    send(m->LblElab, QEvent::MouseButtonPress);
    // Stands for the menu losing the focus to another window. setActive(m) further down brings it
    // back, and then all five labels must be black again, LblElab included.
    forms().setActive(nullptr);
    QCOMPARE(back(m->LblElab), white);
    for (QLabel* l : {m->lblNuovo, m->lblElenco, m->lblCerca, m->Label2})
        QCOMPARE(back(l), face);
    forms().setActive(m);
    for (QLabel* l : labels)
        QCOMPARE(back(l), black);
}

void TestStartup::menuMessages() {
    Started s;
    frmInizio* m = s.toMenu();
    m->mnustart->trigger();
    QCOMPARE(s.platform.boxes.size(), 1);
    QVERIFY(s.platform.boxes[0].text.startsWith(
        "Nel primo approccio con Dentarc si consiglia di procedere come segue: click su elenco "
        "pazienti > doppio click nella cella ID n° 1 > click sul pulsante 'Camera' >"));
    QVERIFY(s.platform.boxes[0].text.endsWith(
        "Per effettuare le simulazioni su OPT click su Esame OPT >> Nascondi."));
    // Each box is a plain notice: style 0 is a lone OK button with no icon.
    for (const auto& b : s.platform.boxes) {
        QCOMPARE(b.style, 0);
        QCOMPARE(b.title, QString("Dentarc"));
    }
    QCOMPARE(m->mnuguida->text(), QString("&Help"));
    QCOMPARE(m->MNUINFO->text(), QString("&About"));
    QCOMPARE(m->mnustart->text(), QString("&Primo approccio"));
}

// "Guida" and "Help" open the user guide built with the program inside a
// window of its own: its pictures show, its links lead within it, and it
// holds every picture that ships with it.
void TestStartup::guideOpensFromTheMenu() {
    Started s;
    frmInizio* menu = s.toMenu();
    QVERIFY(menu);
    // Two different commands whose names differ only in the case of one letter. Both must open the
    // same guide, the second after the first has been closed.
    for (QAction* command : {menu->mnuGuida, menu->mnuguida}) {
        command->trigger();
        frmGuida* guide = forms().find<frmGuida>();
        QVERIFY(guide && guide->isVisible());
        QTextBrowser* page = guide->txtGuida;
        const QString file = page->source().toLocalFile();
        QVERIFY2(file.endsWith("docs/guida/index.html"), qPrintable(file));
        QVERIFY(page->toPlainText().contains("Guida per l'utente"));
        // Every picture the page names is there and shows; every picture
        // shipped beside it is one the page names.
        const QDir pictures(QFileInfo(file).dir().filePath("immagini"));
        QStringList named;
        const QString html = QString::fromUtf8(fileBytes(file));
        // Captures the path between the quotes, and the folder is then cut off: immagini/a.png
        // becomes a.png, the form in which the folder lists its files.
        static const QRegularExpression source(QStringLiteral("<img src=\"(immagini/[^\"]+)\""));
        for (auto m = source.globalMatch(html); m.hasNext();)
            named << m.next().captured(1).mid(QStringLiteral("immagini/").size());
        // Without this floor, a pattern that no longer matched the page would let the loop below
        // pass with nothing checked.
        QVERIFY(named.size() >= 8);
        for (const QString& name : std::as_const(named)) {
            // The browser may return a picture as an image, a pixmap or raw bytes; any of the
            // three counts if it is not empty.
            const QVariant shown =
                page->loadResource(QTextDocument::ImageResource, QUrl("immagini/" + name));
            QVERIFY2(!shown.value<QImage>().isNull() || !shown.value<QPixmap>().isNull() ||
                         !shown.toByteArray().isEmpty(),
                     qPrintable(name));
        }
        QStringList shipped = pictures.entryList(QDir::Files);
        // The page may use a picture twice but the folder lists it once. With repeats dropped and
        // both lists sorted, the comparison fails on a missing picture as well as on a spare one.
        named.removeDuplicates();
        named.sort();
        shipped.sort();
        QCOMPARE(shipped, named);
        // A link of the contents leads to its chapter, and back.
        page->setSource(QUrl::fromLocalFile(file));
        // Emitting the signal stands for a click on the link. The address has only a fragment, so
        // the guide must stay on the same page and move to that chapter.
        emit page->anchorClicked(QUrl("#copie"));
        QCOMPARE(page->source().fragment(), QString("copie"));
        QVERIFY(guide->mnuIndietro->isEnabled());
        // No link was handed to the platform to be opened outside the program.
        QVERIFY(s.platform.links.isEmpty());
        // Esc closes it.
        QTest::keyClick(guide, Qt::Key_Escape);
        QVERIFY(!forms().isLoaded<frmGuida>());
        forms().show(menu);
    }
    QVERIFY2(s.platform.boxes.isEmpty(), qPrintable(s.platform.lastText()));
}

void TestStartup::newPatientOpensCardOnNewRow() {
    Started s;
    frmInizio* m = s.toMenu();
    click(m->lblNuovo);
    frmScheda* card = forms().find<frmScheda>();
    QVERIFY(card->isVisible());
    QVERIFY(!m->isVisible());
    QCOMPARE(forms().active(), card);
    QVERIFY(card->Data1->isNewRow());
    // A row not yet saved cannot be deleted, so the button is off until there is one.
    QVERIFY(!card->toolbarButton(3)->isEnabled());
    QCOMPARE(card->toolbarButton(3)->objectName(), QString("Cancella"));
    QVERIFY(card->txtFields[1]->text().isEmpty());
    card->txtFields[1]->setText("Nuovo");
    QVERIFY(card->Data1->UpdateRecord());
    // The number is given on saving. A new archive already holds patient 1, so this one becomes 2.
    QCOMPARE(card->txtFields[0]->text(), QString("2"));
}

void TestStartup::measureOpensWithChartEntryDisabled() {
    Started s;
    frmInizio* m = s.toMenu();
    click(m->LblElab);
    frmGoniom* g = forms().find<frmGoniom>();
    QVERIFY(g && g->isVisible());
    QVERIFY(!m->isVisible());
    // Opened from the menu, with no patient's card in front, the measure window must keep this
    // entry off.
    QVERIFY(!g->mnuCC->isEnabled());
    QCOMPARE(forms().active(), g);
}

void TestStartup::activateRefreshesCard() {
    Started s;
    frmInizio* m = s.toMenu();
    frmScheda* card = forms().find<frmScheda>();
    // The card is already loaded, though hidden, when the menu first shows.
    QVERIFY(card && !card->isVisible());
    QCOMPARE(card->txtFields[0]->text(), QString("1"));
    QVERIFY(card->Data1->AddNew());
    card->txtFields[1]->setText("Secondo");
    // Moving away saves the row being added, so no UpdateRecord is needed; the count of 2 at the
    // end confirms it.
    QVERIFY(card->Data1->MoveLast());
    QCOMPARE(card->txtFields[0]->text(), QString("2"));
    click(m->lblElenco);
    QVERIFY(!m->isVisible());
    // Showing the menu activates it, and that takes the card from row 2 back to row 1.
    forms().show(m);
    QCOMPARE(card->txtFields[0]->text(), QString("1"));
    QCOMPARE(card->Data1->RecordCount(), 2);
}

void TestStartup::closeUnloadsEverythingAndSaves_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Chiudi") << false;
    QTest::newRow("close box") << true;
}

void TestStartup::closeUnloadsEverythingAndSaves() {
    QFETCH(bool, closeBox);
    Started s;
    frmInizio* m = s.toMenu();
    // Opens the measure window, then returns to the menu, so that with the card at least three
    // forms are loaded and have to go.
    click(m->LblElab);
    forms().show(m);
    frmScheda* card = forms().find<frmScheda>();
    // Typed and not saved: only the closing itself can bring it into the archive.
    card->txtFields[2]->setText("Demetra");
    QVERIFY(forms().loaded().size() >= 3);
    if (closeBox)
        m->close();
    else
        click(m->Label2);
    QVERIFY(forms().loaded().isEmpty());
    QCOMPARE(s.platform.quitCount, 1);
    processDeletes();
    // Finished by hand, before the archive is opened again below, so that the check reads what the
    // program left in the file.
    s.startup.finish();
    Database check;
    QVERIFY(check.open(s.dir.filePath("Dentarc.db"), nullptr));
    QSqlQuery q(check.connection());
    QVERIFY(q.exec("SELECT Nome FROM Pazienti WHERE ID = 1") && q.next());
    QCOMPARE(q.value(0).toString(), QString("Demetra"));
}

void TestStartup::error401EndsTheProgram() {
    Started s;
    frmInizio* m = s.toMenu();
    // With the card gone and no form active, the next setActive(m) is a true activation that finds
    // no card loaded.
    forms().unload(forms().find<frmScheda>());
    forms().setActive(nullptr);
    // The window system gives the menu back while a modal box is displayed.
    s.platform.modal = true;
    forms().setActive(m);
    s.platform.modal = false;
    QCOMPARE(s.platform.boxes.size(), 1);
    QCOMPARE(s.platform.boxes[0].text, QString("Dentarc ha intercettato un errore!  "));
    QCOMPARE(s.platform.boxes[0].style, int(Mb::Critical));
    QCOMPARE(s.platform.boxes[0].title, QString("Dentarc"));
    // The menu is unloaded by now, so m must not be used from here on.
    QVERIFY(!forms().isLoaded<frmInizio>());
    QCOMPARE(s.platform.quitCount, 1);
}

// Supplies main() with an application object and runs the slots in the order they are declared.
// The moc file has to be included after it because a class with Q_OBJECT is defined in this source
// and not in a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
