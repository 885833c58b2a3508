#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>

#include "archivechecks.h"
#include "archivecommands.h"
#include "backup.h"
#include "database.h"
#include "fixture.h"
#include "frmInizio.h"
#include "frmScheda.h"
#include "frmSplash.h"
#include "localsettings.h"
#include "recordset.h"
#include "regional.h"
#include "startup.h"
#include "sync.h"
#include "thinning.h"

// Copies of the archive: made consistent, checked and private; thinned out
// by age; made at start and at the end; made and restored from the main
// menu; made and checked from the command line without a display.

namespace {

void touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

QStringList names(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A number read from a file by a connection of its own.
qint64 count(const QString& path, const QString& sql) {
    qint64 n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count");
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec(sql) && q.next())
            n = q.value(0).toLongLong();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("count");
    return n;
}

// The program run as a script runs it, without a display (a configuration
// folder of its own when given): its exit code (-1 for a crash) and what it
// wrote.
int runWithoutDisplay(const QStringList& args, QString* out, const QString& configFolder = {},
                      const QString& display = {}) {
    return runProgramWithoutDisplay(DENTARC_EXECUTABLE, args, out, configFolder, display);
}

// The program started on a database of its own, on its main menu.
struct Program {
    explicit Program(const QString& folder) : path(folder + "/Dentarc.db") {
        Regional::applyItalian();
        code = startup.start(path);
        if (code == Startup::kRunning) {
            QTest::keyClick(forms().find<frmSplash>(), Qt::Key_Return);
            menu = forms().find<frmInizio>();
        }
    }
    ~Program() { startup.finish(); }
    QString backups() const { return Backup::folderFor(path); }
    void exec(const QString& sql) {
        QSqlQuery q(startup.database().connection());
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    }

    QString path;
    TestPlatform platform;
    Startup startup;
    int code = 0;
    frmInizio* menu = nullptr;
};

}  // namespace

class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void copyIsWholeCheckedAndPrivate();
    void copyOverTheFreeSpaceIsNotStarted();
    void namesAndDates();
    void oldCopiesAreThinnedOut_data();
    void oldCopiesAreThinnedOut();
    void dueAfterADay();
    void wrongClockNeverEmptiesTheHistory_data();
    void wrongClockNeverEmptiesTheHistory();
    void thinningFollowsThePracticesCalendar_data();
    void thinningFollowsThePracticesCalendar();
    void copiesAtStartAndAtTheEnd();
    void copyFromTheMenu();
    void restoreFromTheMenu();
    void damagedCopyIsNotRestored();
    void restoreCanBeCancelled();
    void commandLineWithoutDisplay();
    void unopenableArchiveOffersTheRestore();
    void refusedChoiceAtStartAsksAgain_data();
    void refusedChoiceAtStartAsksAgain();
    void restoreFromAnywhereWithoutADisplay();
    void restoreFromOutsideTheBackupFolder();
    void windowRestoreChecksFirstAndListsAgain_data();
    void windowRestoreChecksFirstAndListsAgain();
    void interruptedSaveIsPlayedBackByTheCommands();
    void damagedArchiveThatOpensIsSaidSoAndRestored();
    void anotherProgramHoldingTheArchiveIsWaitedForAWhile();
    void secondFolderTakesTheCopiesWhenItIsThere();
    void oldCopiesInTheSecondFolderAreWarnedOnceADay_data();
    void oldCopiesInTheSecondFolderAreWarnedOnceADay();
    void nightlyCopyGoesToTheSecondFolder();
    void archiveSharedByAGroupOfAccounts();
    void commandLineOptions_data();
    void commandLineOptions();
    void twoCopiesAtOnceBothSucceed();
    void historyShortenedOutsideIsFoundByItsWitnesses_data();
    void historyShortenedOutsideIsFoundByItsWitnesses();
    void historyDroppedWithoutWitnessesIsToldAtStart();
    void restoreAndCheckAtTheEdges_data();
    void restoreAndCheckAtTheEdges();

    // The settings of this computer, in a file of the test's own.
    void init() { LocalSettings::useFile(m_settings.filePath("Dentarc.ini")); }
    void cleanup() { QFile::remove(m_settings.filePath("Dentarc.ini")); }

private:
    QTemporaryDir m_settings;
};

void TestBackup::copyIsWholeCheckedAndPrivate() {
    Fixture fx;
    for (int id = 2; id <= 40; ++id)
        addPatient(fx.db(), id, QString("Paziente%1").arg(id));
    const QString folder = fx.dir() + "/copie";
    // What an interrupted copy left behind goes with the next copy: the
    // partial file of a run that is gone, one older than a day; a copy
    // under way in a live run (process 1) keeps its own.
    QVERIFY(QDir().mkpath(folder));
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    touch(folder + "/Dentarc-2026-01-01-000000.db.999999999.parziale");
    touch(folder + "/Dentarc-2026-01-01-000000.db.999999999.parziale-journal");
    const QString old = folder + "/Dentarc-2026-01-02-000000.db.parziale";
    touch(old);
    {
        QFile f(old);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-2),
                              QFileDevice::FileModificationTime));
    }
    const QString live = folder + "/Dentarc-2026-01-03-000000.db.1.parziale";
    touch(live);
    QList<QPair<qint64, qint64>> steps;
    const Backup::Result r =
        Backup::make(fx.db().connection(), folder,
                     [&](qint64 done, qint64 total) { steps << qMakePair(done, total); });
    QVERIFY2(r.ok, qPrintable(r.message));
    QVERIFY(QFileInfo(r.path).fileName().startsWith("Dentarc-"));
    QCOMPARE(QFileInfo(r.path).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::Permissions());
    QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QString problem;
    qint64 patients = 0;
    QVERIFY2(ArchiveChecks::checkCopy(r.path, &problem, &patients), qPrintable(problem));
    QCOMPARE(patients, 40);
    QCOMPARE(count(r.path, "SELECT count(*) FROM Immagini"), 1);  // the demo picture
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.last().first, steps.last().second);
    QCOMPARE(names(folder),
             (QStringList{QFileInfo(live).fileName(), QFileInfo(r.path).fileName()}));
}

// A copy that would not fit in the free space is refused before it starts,
// and says how much is needed.
void TestBackup::copyOverTheFreeSpaceIsNotStarted() {
    Fixture fx;
    const QString folder = fx.dir() + "/copie";
    const qint64 size = QFileInfo(fx.path()).size();
    Backup::setFreeSpaceProbe([&](const QString&) { return size / 2; });
    const Backup::Result refused = Backup::make(fx.db().connection(), folder);
    Backup::setFreeSpaceProbe(nullptr);
    QVERIFY(!refused.ok);
    QVERIFY2(refused.message.startsWith("Spazio insufficiente") &&
                 refused.message.contains("La copia non è stata fatta."),
             qPrintable(refused.message));
    QCOMPARE(names(folder), QStringList{});
    const Backup::Result made = Backup::make(fx.db().connection(), folder);
    QVERIFY2(made.ok, qPrintable(made.message));
}

void TestBackup::namesAndDates() {
    const QDateTime made(QDate(2026, 12, 13), QTime(8, 15, 0));
    QCOMPARE(Backup::nameFor(made), QString("Dentarc-2026-12-13-081500.db"));
    QCOMPARE(Backup::madeOf("Dentarc-2026-12-13-081500.db"), std::optional<QDateTime>(made));
    QCOMPARE(Backup::madeOf("Dentarc-2026-12-13-081500-2.db"), std::optional<QDateTime>(made));
    QVERIFY(!Backup::madeOf("Dentarc-2026-13-13-081500.db"));
    QVERIFY(!Backup::madeOf("Dentarc.db"));
    QVERIFY(!Backup::madeOf("Dentarc-2026-12-13-081500.db.parziale"));
    QCOMPARE(Backup::madeOf("Dentarc-2026-12-13-081500-prima-del-ripristino.db"),
             std::optional<QDateTime>(made));
    QCOMPARE(Backup::madeOf("Dentarc-2026-12-13-081500-2.dump"), std::optional<QDateTime>(made));
    QVERIFY(!Backup::madeOf("Dentarc-2026-12-13-081500.dump.parziale"));
    // A second copy of that second is numbered whatever its kind.
    QTemporaryDir dir;
    touch(dir.filePath("Dentarc-2026-12-13-081500.db"));
    QCOMPARE(QFileInfo(Backup::targetIn(dir.path(), made, false, ".dump")).fileName(),
             QString("Dentarc-2026-12-13-081500-2.dump"));
}

void TestBackup::oldCopiesAreThinnedOut_data() {
    QTest::addColumn<int>("days");       // copies on each of so many days up to now
    QTest::addColumn<int>("perDay");     // copies each of those days, an hour apart
    QTest::addColumn<QString>("extra");  // "future": a set dated a year ahead; "restore"
    QTest::addColumn<int>("expected");   // copies kept
    QTest::newRow("a week") << 7 << 1 << "" << 7;
    // The last 30 days, and the newest of January to October.
    QTest::newRow("a year and a half") << 540 << 1 << "" << 40;
    // All of the last two days with copies (6), the newest of the 28 days
    // before, the newest ten copies whatever their days (2 more), and the
    // newest of October.
    QTest::newRow("three a day for two months") << 61 << 3 << "" << 37;
    // Busy days do not shorten the history: with 20 copies a day, all of
    // the last two days (40) and the newest of the 28 days before.
    QTest::newRow("twenty a day for forty days") << 40 << 20 << "" << 40 + 28;
    // Copies dated a year ahead of the clock (a clock set back since) are
    // kept and named; the others are thinned as ever.
    QTest::newRow("copies dated a year ahead") << 540 << 1 << "future" << 40 + 5;
    // The archive kept before a restore 20 days ago, in the middle of a busy
    // day, is kept beside that day's newest; one kept 40 days ago is not.
    QTest::newRow("copies made before a restore") << 61 << 3 << "restore" << 37 + 1;
    // The copies of an archive on a server (pg_dump's files) are kept alike.
    QTest::newRow("copies of a server archive") << 540 << 1 << "dump" << 40;
}

void TestBackup::oldCopiesAreThinnedOut() {
    QFETCH(int, days);
    QFETCH(int, perDay);
    QFETCH(QString, extra);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 12, 13), QTime(23, 0));
    for (int d = 0; d < days; ++d)
        for (int k = 0; k < perDay; ++k)
            touch(dir.filePath(Backup::nameFor(now.addDays(-d).addSecs(-3600 * k))
                                   .replace(".db", extra == "dump" ? ".dump" : ".db")));
    if (extra == "future")
        for (int d = 0; d < 5; ++d)
            touch(dir.filePath(Backup::nameFor(now.addYears(1).addDays(-d))));
    const QString restored20 = "Dentarc-2026-11-23-213000-prima-del-ripristino.db";
    if (extra == "restore") {
        touch(dir.filePath(restored20));
        touch(dir.filePath("Dentarc-2026-11-03-213000-prima-del-ripristino.db"));
    }
    touch(dir.filePath("appunti.txt"));  // not ours: never removed
    const Backup::Thinning thinning = Backup::prune(dir.path(), now);
    const QList<Backup::Copy> kept = Backup::list(dir.path());
    QCOMPARE(kept.size(), expected);
    QCOMPARE(thinning.future.size(), extra == "future" ? 5 : 0);
    auto keeps = [&](const QDateTime& t) {
        return std::any_of(kept.begin(), kept.end(),
                           [&](const Backup::Copy& c) { return c.made == t; });
    };
    // Every copy of the last two days...
    for (int d = 0; d < std::min(days, 3); ++d)
        for (int k = 0; k < perDay; ++k) {
            const QDateTime t = now.addDays(-d).addSecs(-3600 * k);
            if (t >= now.addDays(-2))
                QVERIFY2(keeps(t), qPrintable(t.toString()));
        }
    // ...the newest of each of the last 30 days...
    for (int d = 0; d < std::min(days, 30); ++d)
        QVERIFY2(keeps(now.addDays(-d)), qPrintable(now.addDays(-d).toString()));
    // ...and of each of the last twelve months.
    for (int m = 0; m < 12; ++m) {
        const QDate month = QDate(2026, 12, 1).addMonths(-m);
        for (int d = 0; d < days; ++d) {
            const QDateTime t = now.addDays(-d);
            if (t.date().year() == month.year() && t.date().month() == month.month()) {
                QVERIFY2(keeps(t), qPrintable(month.toString()));
                break;
            }
        }
    }
    if (extra == "restore") {
        QVERIFY(QFile::exists(dir.filePath(restored20)));
        QVERIFY(std::any_of(kept.begin(), kept.end(),
                            [](const Backup::Copy& c) { return c.beforeRestore; }));
    }
    QVERIFY(QFile::exists(dir.filePath("appunti.txt")));
}

void TestBackup::dueAfterADay() {
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0));
    QVERIFY(Backup::due(dir.path(), now));
    touch(dir.filePath(Backup::nameFor(now.addSecs(-23 * 3600))));
    QVERIFY(!Backup::due(dir.path(), now));
    QVERIFY(Backup::due(dir.path(), now.addSecs(2 * 3600)));
    // A copy made once with the clock a year ahead does not stop the copies.
    touch(dir.filePath(Backup::nameFor(now.addYears(1))));
    QVERIFY(Backup::due(dir.path(), now.addSecs(2 * 3600)));
    QVERIFY(!Backup::due(dir.path(), now));
}

// The copies of 39 real days, and the program's clock set wrong: the copy
// from the menu is made, no copy of the last 30 days with copies is thinned
// away, and the user hears once a day of a clock proved wrong (copies dated
// after it), with those copies named; a clock ahead proves nothing and is
// not warned of.
void TestBackup::wrongClockNeverEmptiesTheHistory_data() {
    QTest::addColumn<int>("clockDays");  // how far the clock is off
    QTest::addColumn<QString>("said");
    QTest::newRow("a year ahead") << 365 << "";
    QTest::newRow("a year behind") << -365 << "sembra indietro";
    QTest::newRow("right") << 0 << "";
}

void TestBackup::wrongClockNeverEmptiesTheHistory() {
    QFETCH(int, clockDays);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString folder = Backup::folderFor(dir.filePath("Dentarc.db"));
    QVERIFY(QDir().mkpath(folder));
    const QDateTime real = QDateTime::currentDateTime();
    for (int d = 1; d <= 39; ++d)
        touch(QDir(folder).filePath(Backup::nameFor(real.addDays(-d))));
    Backup::setClock([clockDays] { return QDateTime::currentDateTime().addDays(clockDays); });
    {
        Program p(dir.path());
        QCOMPARE(p.code, int(Startup::kRunning));
        p.menu->mnuCopia->trigger();
        p.menu->mnuCopia->trigger();
        QList<int> realKept;
        for (const Backup::Copy& c : Backup::list(folder))
            if (c.made.daysTo(real) >= 1 && c.made.daysTo(real) <= 39)
                realKept << int(c.made.daysTo(real));
        QStringList warnings;
        for (const auto& box : p.platform.boxes)
            if (box.style == int(Mb::Exclamation))
                warnings << box.text;
        // Never fewer than a right clock leaves: the newest of each of the
        // last 30 days with copies.
        for (int d = 1; d < 28; ++d)
            QVERIFY2(realKept.contains(d), qPrintable(QString::number(d)));
        if (said.isEmpty()) {
            QVERIFY(realKept.size() < 39);
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        } else {
            QCOMPARE(realKept.size(), 39);
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings[0].contains(said), qPrintable(warnings[0]));
            QVERIFY2(warnings[0].contains("Ci sono 39 copie di sicurezza datate dopo l'ora "
                                          "attuale"),
                     qPrintable(warnings[0]));
            QVERIFY(warnings[0].contains(
                QFileInfo(Backup::nameFor(real.addDays(-1))).fileName().left(21)));
        }
    }
    Backup::setClock(nullptr);
}

namespace {

// The rules of the thinning said once more, a day and a month at a time:
// the newest ten copies, every copy of the two newest days with copies, the
// newest of each of the 30 newest days and of the 12 newest months with
// copies, and every copy dated after the clock.
QSet<QString> keptByTheCalendar(const QList<Backup::Copy>& copies, const QDateTime& now) {
    QSet<QString> kept;
    QList<Backup::Copy> past;
    for (const Backup::Copy& c : copies)
        (c.made > now.addSecs(600) ? kept.insert(c.path) : (past << c, kept.end()));
    QList<QDate> days;
    QList<QDate> months;
    for (const Backup::Copy& c : past) {
        if (!days.contains(c.made.date()))
            days << c.made.date();
        const QDate month(c.made.date().year(), c.made.date().month(), 1);
        if (!months.contains(month))
            months << month;
    }
    for (int i = 0; i < past.size() && i < 10; ++i)
        kept.insert(past[i].path);
    for (const Backup::Copy& c : past)
        if (days.indexOf(c.made.date()) < 2)
            kept.insert(c.path);
    for (const QDate& day : days.mid(0, 30))
        kept.insert(std::find_if(past.begin(), past.end(), [&](const Backup::Copy& c) {
                        return c.made.date() == day;
                    })->path);
    for (const QDate& month : months.mid(0, 12))
        kept.insert(std::find_if(past.begin(), past.end(), [&](const Backup::Copy& c) {
                        return c.made.date().year() == month.year() &&
                               c.made.date().month() == month.month();
                    })->path);
    return kept;
}

}  // namespace

// A practice's calendar lived with a faked clock: a copy at 19:00 on every
// day it is open, each followed by a thinning. After every one, the copies
// kept are those the rules keep, never fewer than ten, and the clock is
// warned of only when copies are dated after it, named.
void TestBackup::thinningFollowsThePracticesCalendar_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("open");  // "daily", "weekdays", "no August"
    QTest::addColumn<int>("wrongDay");  // the one day the clock is off (-1: none)
    QTest::addColumn<int>("wrongBy");   // by so many days
    QTest::addColumn<int>("keptAtEnd");
    QTest::addColumn<int>("oldestMonthsAgo");  // the oldest copy kept at the end
    // Monday to Friday for 90 days, then one more (a Monday): the last 30
    // working days (back to October 21st) and the newest of September.
    QTest::newRow("monday to friday") << 92 << "weekdays" << -1 << 0 << 31 << 3;
    // The last 30 days and the newest of each of the 11 months before.
    QTest::newRow("every day for a year") << 365 << "daily" << -1 << 0 << 41 << 11;
    QTest::newRow("two years") << 730 << "daily" << -1 << 0 << 41 << 11;
    // Ending on July 31st: 30 working days, and the newest of the 9 other
    // months with copies (August has none).
    QTest::newRow("closed in August") << 365 << "no August" << -1 << 0 << 39 << 10;
    // The copy made with the clock a year ahead is kept and named on every
    // day after; the others are thinned as ever: 30 working days, the
    // newest of October and of September.
    QTest::newRow("a clock a year ahead once") << 120 << "weekdays" << 60 << 365 << 33 << 3;
    // The copy dated a year back is the newest of a month of its own.
    QTest::newRow("a clock a year behind once") << 120 << "weekdays" << 60 << -365 << 33 << 14;
}

void TestBackup::thinningFollowsThePracticesCalendar() {
    QFETCH(int, days);
    QFETCH(QString, open);
    QFETCH(int, wrongDay);
    QFETCH(int, wrongBy);
    QFETCH(int, keptAtEnd);
    QFETCH(int, oldestMonthsAgo);
    QTemporaryDir dir;
    const QDateTime first(QDate(2025, 9, 1), QTime(19, 0));  // a Monday
    QDateTime now;
    for (int d = 0; d < days; ++d) {
        const QDateTime real = first.addDays(d);
        const int weekday = real.date().dayOfWeek();
        if ((open != "daily" && weekday > 5) || (open == "no August" && real.date().month() == 8))
            continue;
        now = d == wrongDay ? real.addDays(wrongBy) : real;
        touch(dir.filePath(Backup::nameFor(now)));
        const QList<Backup::Copy> before = Backup::list(dir.path());
        const Backup::Thinning thinning = Backup::prune(dir.path(), now);
        const QList<Backup::Copy> after = Backup::list(dir.path());
        QSet<QString> kept;
        for (const Backup::Copy& c : after)
            kept.insert(c.path);
        QCOMPARE(kept, keptByTheCalendar(before, now));
        QVERIFY(after.size() >= std::min<qsizetype>(10, before.size()));
        const QString warning = Backup::clockWarning(thinning);
        const bool wrongAhead = wrongDay >= 0 && wrongBy > 0 && d >= wrongDay && d != wrongDay;
        const bool wrongBehind = wrongDay >= 0 && wrongBy < 0 && d == wrongDay;
        QCOMPARE(!warning.isEmpty(), wrongAhead || wrongBehind);
        if (wrongAhead)
            QVERIFY2(warning.contains(Backup::nameFor(first.addDays(wrongDay + wrongBy))),
                     qPrintable(warning));
    }
    const QList<Backup::Copy> atEnd = Backup::list(dir.path());
    QCOMPARE(atEnd.size(), keptAtEnd);
    const QDate oldest = atEnd.last().made.date();
    QCOMPARE((now.date().year() - oldest.year()) * 12 + now.date().month() - oldest.month(),
             oldestMonthsAgo);
    // The archive's own last save later than the clock proves it behind.
    const QTemporaryDir empty;
    const Backup::Thinning thinning = Backup::prune(empty.path(), now, now.addDays(2));
    QVERIFY(Backup::clockWarning(thinning).startsWith("L'ultimo salvataggio dell'archivio"));
}

void TestBackup::copiesAtStartAndAtTheEnd() {
    QTemporaryDir dir;
    QString folder;
    {
        Program p(dir.path());
        QCOMPARE(p.code, Startup::kRunning);
        folder = p.backups();
        // The first start finds no copy: it makes one.
        QCOMPARE(Backup::list(folder).size(), 1);
        QVERIFY(!p.platform.progressShown.isEmpty());
        QCOMPARE(p.platform.progressShown.last().done, p.platform.progressShown.last().total);
        p.exec("UPDATE Pazienti SET Nome = 'Anna' WHERE ID = 1");
        QVERIFY(p.platform.boxes.isEmpty());
    }
    // The end made another, with the last change.
    const QList<Backup::Copy> copies = Backup::list(folder);
    QCOMPARE(copies.size(), 2);
    QCOMPARE(count(copies.first().path, "SELECT count(*) FROM Pazienti WHERE Nome = 'Anna'"), 1);
    {
        // A copy less than a day old: none at start.
        Program p(dir.path());
        QCOMPARE(Backup::list(folder).size(), 2);
    }
    QCOMPARE(Backup::list(folder).size(), 3);
}

void TestBackup::copyFromTheMenu() {
    QTemporaryDir dir;
    Program p(dir.path());
    QVERIFY(p.menu);
    const int before = Backup::list(p.backups()).size();
    p.menu->mnuCopia->trigger();
    QCOMPARE(Backup::list(p.backups()).size(), before + 1);
    QCOMPARE(p.platform.boxes.size(), 1);
    QCOMPARE(p.platform.boxes[0].style, int(Mb::Information));
    QVERIFY(p.platform.lastText().contains(
        QDir::toNativeSeparators(Backup::list(p.backups()).first().path)));
}

void TestBackup::restoreFromTheMenu() {
    QTemporaryDir dir;
    Program p(dir.path());
    addPatient(p.startup.database(), 2, "Verdi");
    p.menu->mnuCopia->trigger();
    const QString copy = Backup::list(p.backups()).first().path;
    // Later work: a patient added, one renamed; the card left on an edit.
    addPatient(p.startup.database(), 3, "Bianchi");
    p.exec("UPDATE Pazienti SET cognome = 'Verdini' WHERE ID = 2");
    frmScheda* card = forms().get<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    p.platform.clear();
    p.platform.choices << 0;
    p.platform.answers << Mb::Yes;
    p.menu->mnuRipristina->trigger();
    // The copies offered: date, size and patients.
    QCOMPARE(p.platform.choicesShown.size(), 1);
    const QStringList first = p.platform.choicesShown[0].first();
    QCOMPARE(first.size(), 3);
    QVERIFY(first[1].endsWith(" MB"));
    QCOMPARE(first[2], QString("2"));
    QCOMPARE(p.platform.boxes.size(), 2);
    QCOMPARE(p.platform.boxes[0].style, Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2);
    QCOMPARE(p.platform.boxes[1].style, int(Mb::Information));
    // The archive is the copy's, and the windows read it anew.
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti"), 2);
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti WHERE cognome = 'Verdi'"), 1);
    QVERIFY(forms().find<frmInizio>()->isVisible());
    QVERIFY(forms().isLoaded<frmScheda>());
    QCOMPARE(forms().find<frmScheda>()->Data1->RecordCount(), 2);
    // The archive of before is kept as a copy, named in the message.
    const QList<Backup::Copy> copies = Backup::list(p.backups());
    QVERIFY(copies.size() >= 2);
    QVERIFY(copies.first().beforeRestore);
    QCOMPARE(count(copies.first().path, "SELECT count(*) FROM Pazienti WHERE cognome = 'Bianchi'"),
             1);
    QVERIFY(p.platform.lastText().contains(QDir::toNativeSeparators(copies.first().path)));
    QVERIFY(QFile::exists(copy));
    QVERIFY(!QFile::exists(p.path + ".ripristino"));
    // Work goes on, on the restored archive.
    addPatient(p.startup.database(), 4, "Neri");
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti"), 3);
}

void TestBackup::damagedCopyIsNotRestored() {
    QTemporaryDir dir;
    Program p(dir.path());
    p.menu->mnuCopia->trigger();
    const QString copy = Backup::list(p.backups()).first().path;
    QByteArray bytes = fileBytes(copy);
    for (int i = 4096; i < bytes.size(); i += 7)
        bytes[i] = char(i * 31);
    {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QByteArray before = fileBytes(p.path);
    p.platform.clear();
    p.platform.choices << 0;
    p.menu->mnuRipristina->trigger();
    // Checked before anything is asked: the refusal, then the list again
    // (left with Annulla).
    QCOMPARE(p.platform.boxes.size(), 1);
    QCOMPARE(p.platform.boxes[0].style, int(Mb::Critical));
    QCOMPARE(p.platform.choicesShown.size(), 2);
    QVERIFY2(p.platform.lastText().contains("è danneggiata"), qPrintable(p.platform.lastText()));
    QVERIFY(p.platform.lastText().contains("non è stato modificato"));
    QCOMPARE(fileBytes(p.path), before);
    QVERIFY(p.startup.database().isOpen());
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti"), 1);
}

void TestBackup::restoreCanBeCancelled() {
    QTemporaryDir dir;
    Program p(dir.path());
    p.menu->mnuCopia->trigger();
    addPatient(p.startup.database(), 2, "Verdi");
    const QByteArray before = fileBytes(p.path);
    const int copies = Backup::list(p.backups()).size();
    p.platform.clear();
    p.menu->mnuRipristina->trigger();  // the choice cancelled
    p.platform.choices << 0;
    p.platform.answers << Mb::No;
    p.menu->mnuRipristina->trigger();  // the question answered No
    QCOMPARE(fileBytes(p.path), before);
    QCOMPARE(Backup::list(p.backups()).size(), copies);
    QCOMPARE(p.platform.boxes.size(), 1);
}

void TestBackup::commandLineWithoutDisplay() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    {
        Database db;
        QVERIFY(db.open(path, nullptr));
        addPatient(db, 2, "Verdi");
    }
    const auto run = [](const QStringList& args, QString* out) {
        return runWithoutDisplay(args, out);
    };
    QString out;
    QCOMPARE(run({"--database", path, "--check"}, &out), 0);
    QVERIFY2(out.contains("è integro: 2 pazienti"), qPrintable(out));
    // A folder that is not there is not made: the external disk may be
    // unplugged.
    const QString folder = dir.filePath("disco/notturne");
    QCOMPARE(run({"--database", path, "--backup", folder}, &out), 2);
    QVERIFY2(out.contains("non esiste") && out.contains("nessuna copia"), qPrintable(out));
    QVERIFY(!QFileInfo::exists(dir.filePath("disco")));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(run({"--database", path, "--backup", folder}, &out), 0);
    const QList<Backup::Copy> copies = Backup::list(folder);
    QCOMPARE(copies.size(), 1);
    QVERIFY(out.contains(QDir::toNativeSeparators(copies[0].path)));
    QString problem;
    QVERIFY2(ArchiveChecks::checkCopy(copies[0].path, &problem), qPrintable(problem));
    // A copy of an archive that does not exist is refused.
    QCOMPARE(run({"--database", dir.filePath("manca.db"), "--backup", folder}, &out), 2);
    QVERIFY(out.contains("non esiste"));
    QVERIFY(!QFile::exists(dir.filePath("manca.db")));
    // The check creates nothing either; --create makes a new archive, once.
    const QString fresh = dir.filePath("nuovo/Dentarc.db");
    QCOMPARE(run({"--database", fresh, "--check"}, &out), 2);
    QVERIFY2(out.contains("non esiste"), qPrintable(out));
    QVERIFY(!QFileInfo::exists(dir.filePath("nuovo")));
    QCOMPARE(run({"--database", fresh, "--create"}, &out), 0);
    QVERIFY2(out.contains("Creato l'archivio"), qPrintable(out));
    QCOMPARE(run({"--database", fresh, "--check"}, &out), 0);
    QVERIFY2(out.contains("è integro: 1 paziente."), qPrintable(out));
    const QByteArray made = fileBytes(fresh);
    QCOMPARE(run({"--database", fresh, "--create"}, &out), 2);
    QVERIFY2(out.contains("esiste già"), qPrintable(out));
    QCOMPARE(fileBytes(fresh), made);
    // A damaged archive fails the check and is left as it is.
    QByteArray bytes = fileBytes(path);
    for (int i = 2 * 4096; i < bytes.size(); i += 5)
        bytes[i] = char(i);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QCOMPARE(run({"--database", path, "--check"}, &out), 1);
    QVERIFY2(out.contains("non ha superato il controllo"), qPrintable(out));
    QCOMPARE(fileBytes(path), bytes);
    QCOMPARE(run({"--database", path, "--backup", folder}, &out), 1);
    QCOMPARE(Backup::list(folder).size(), 1);
}

namespace {

// Garbles an archive past its first pages, as a failing disk does.
QByteArray garble(const QString& path) {
    QByteArray bytes = fileBytes(path);
    for (int i = 2 * 4096; i < bytes.size(); i += 5)
        bytes[i] = char(i);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return bytes;
}

// An archive with a patient and a checked copy of it in its backup folder.
QString archiveWithCopy(const QTemporaryDir& dir, QString* copy) {
    const QString path = dir.filePath("Dentarc.db");
    Database db;
    if (!db.open(path, nullptr))
        qFatal("cannot make the archive");
    addPatient(db, 2, "Verdi");
    *copy = Backup::make(db.connection(), Backup::folderFor(path)).path;
    db.close();
    return path;
}

// The files beside the archive that hold an archive set aside.
QStringList setAside(const QTemporaryDir& dir) {
    return QDir(dir.path())
        .entryList({"Dentarc.db.messo-da-parte-*"},
                   QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

// An archive that does not open: the start offers the copies at once, sets
// the damaged file aside as it is and goes on with the copy.
void TestBackup::unopenableArchiveOffersTheRestore() {
    QTemporaryDir dir;
    QString copy;
    const QString path = archiveWithCopy(dir, &copy);
    const QByteArray damaged = garble(path);
    TestPlatform platform;
    platform.answers = {Mb::Yes};
    platform.choices = {0};
    {
        Startup startup;
        QCOMPARE(startup.start(path), Startup::kRunning);
        QCOMPARE(platform.boxes.size(), 2);
        QVERIFY(platform.boxes[0].text.contains("è danneggiato"));
        QCOMPARE(platform.boxes[0].style, int(Mb::YesNo + Mb::Critical));
        // The copies offered, newest first, and the way to any other file.
        QCOMPARE(platform.choicesShown.size(), 1);
        QCOMPARE(platform.choicesShown[0].size(), 2);
        QCOMPARE(platform.choicesShown[0][0][2], QString("2"));
        QCOMPARE(platform.choicesShown[0][1][0], QString("Sfoglia…"));
        QVERIFY2(platform.boxes[1].text.startsWith("Ripristinata la copia") &&
                     platform.boxes[1].text.contains("messo da parte"),
                 qPrintable(platform.boxes[1].text));
        QCOMPARE(count(path, "SELECT count(*) FROM Pazienti"), 2);
        startup.finish();
    }
    unloadAllForms();
    const QStringList aside = setAside(dir);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fileBytes(dir.filePath(aside[0])), damaged);
}

// At start, a copy refused (a file that is no archive) or the list left
// with Annulla brings the question and the list back, until a copy is put
// in place; a folder where the archive should be is set aside the same way.
void TestBackup::refusedChoiceAtStartAsksAgain_data() {
    QTest::addColumn<bool>("folder");  // a folder in the archive's place
    QTest::newRow("damaged archive") << false;
    QTest::newRow("a folder in its place") << true;
}

void TestBackup::refusedChoiceAtStartAsksAgain() {
    QFETCH(bool, folder);
    QTemporaryDir dir;
    QString copy;
    const QString path = archiveWithCopy(dir, &copy);
    if (folder) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path + "/appunti"));
    } else {
        garble(path);
    }
    const QString foreign = dir.filePath("lettera.db");
    {
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Gentile dottore, ...");
    }
    TestPlatform platform;
    // Sì; "Sfoglia..." on a letter (refused); Sì; Annulla on the list; Sì;
    // the newest copy.
    platform.answers = {Mb::Yes, Mb::OK, Mb::Yes, Mb::Yes};
    platform.choices = {1, std::nullopt, 0};
    platform.files = {foreign};
    {
        Startup startup;
        QCOMPARE(startup.start(path), Startup::kRunning);
        QCOMPARE(platform.choicesShown.size(), 3);
        QStringList texts;
        for (const auto& b : platform.boxes)
            texts << b.text;
        QCOMPARE(texts.filter("Ripristinare una copia di sicurezza?").size(), 3);
        QCOMPARE(texts.filter("non è un archivio di Dentarc").size(), 1);
        QVERIFY2(texts.last().startsWith("Ripristinata la copia"), qPrintable(texts.last()));
        QCOMPARE(count(path, "SELECT count(*) FROM Pazienti"), 2);
        startup.finish();
    }
    unloadAllForms();
    const QStringList aside = setAside(dir);
    QCOMPARE(aside.size(), 1);
    if (folder)
        QVERIFY(QFileInfo(dir.filePath(aside[0]) + "/appunti").isDir());
}

// dentarc --restore FILE: the same without a display; a file that is no
// Dentarc archive is called that, and nothing changes.
void TestBackup::restoreFromAnywhereWithoutADisplay() {
    QTemporaryDir dir;
    QString copy;
    const QString path = archiveWithCopy(dir, &copy);
    const QString external = dir.filePath("chiavetta.db");
    QVERIFY(QFile::copy(copy, external));
    const QByteArray damaged = garble(path);
    auto run = [](const QStringList& args, QString* out) { return runWithoutDisplay(args, out); };
    QString out;
    const QString text = dir.filePath("appunti.txt");
    touch(text);
    QCOMPARE(run({"--database", path, "--restore", text}, &out), 2);
    QVERIFY2(out.contains("non è un archivio di Dentarc") && !out.contains("danneggiata"),
             qPrintable(out));
    QCOMPARE(fileBytes(path), damaged);
    QCOMPARE(run({"--database", path, "--restore", external}, &out), 0);
    QVERIFY2(out.contains("Ripristinata la copia"), qPrintable(out));
    QCOMPARE(count(path, "SELECT count(*) FROM Pazienti"), 2);
    QCOMPARE(setAside(dir).size(), 1);
    QCOMPARE(fileBytes(dir.filePath(setAside(dir)[0])), damaged);
}

// "Sfoglia…" in the menu's restore: a copy kept on an external disk.
void TestBackup::restoreFromOutsideTheBackupFolder() {
    QTemporaryDir dir;
    Program p(dir.path());
    addPatient(p.startup.database(), 2, "Verdi");
    const QString external = dir.filePath("disco/Dentarc-altro-pc.db");
    QVERIFY(QDir().mkpath(dir.filePath("disco")));
    {
        Database other;
        QVERIFY(other.open(external, nullptr));
        addPatient(other, 7, "Esterni");
        addPatient(other, 8, "Esterni");
    }
    p.platform.clear();
    const int offered = Backup::list(p.backups()).size();
    p.platform.choices << offered;  // the row after the copies: "Sfoglia…"
    p.platform.files << external;
    p.platform.answers << Mb::Yes;
    p.menu->mnuRipristina->trigger();
    QVERIFY2(p.platform.lastText().startsWith("Ripristinata la copia"),
             qPrintable(p.platform.lastText()));
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti WHERE cognome = 'Esterni'"), 2);
}

namespace {

void setVersion(const QString& path, int version) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, QString("PRAGMA user_version = %1").arg(version).toUtf8().constData(), nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
}

// A program that dies in the middle of a long save, leaving its journal.
void dieWhileSaving(const QString& path) {
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 200; ++i)
            sqlite3_exec(db,
                         "INSERT INTO Pazienti (cognome, Nome, conten) "
                         "VALUES ('Interrotto', 'X', hex(randomblob(1500)))",
                         nullptr, nullptr, nullptr);
        _exit(0);
    }
    waitpid(child, nullptr, 0);
}

// Another program puts the archive in write-ahead mode, saves 30 patients
// and is killed: the log and its index stay beside the archive.
void dieInWriteAheadMode(const QString& path) {
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0", nullptr,
                     nullptr, nullptr);
        for (int i = 0; i < 30; ++i)
            sqlite3_exec(db, "INSERT INTO Pazienti (cognome, Nome) VALUES ('Nel log', 'X')",
                         nullptr, nullptr, nullptr);
        _exit(0);
    }
    waitpid(child, nullptr, 0);
}

}  // namespace

// After a crash in the middle of a save, --check and --backup play the
// journal back as the start does, instead of calling a sound archive
// read-only or damaged.
// The restore from the menu checks the file chosen through "Sfoglia…"
// before it asks anything, names it by what it is, and after a refusal
// shows the list again (left here with Annulla).
void TestBackup::windowRestoreChecksFirstAndListsAgain_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("said");  // in the first box
    QTest::newRow("a text file") << "text" << QList<int>{} << false
                                 << "appunti.txt\" non è un archivio di Dentarc";
    QTest::newRow("a copy of a newer version")
        << "newer" << QList<int>{} << false
        << "La copia del 01/12/2026 10:00:00 è di una versione più recente di Dentarc";
    QTest::newRow("an altered history, not taken")
        << "altered" << QList<int>{Mb::No} << false
        << "La copia del 01/12/2026 10:00:00 non ha superato il controllo della storia delle "
           "modifiche: la voce n. ";
    QTest::newRow("an altered history, taken all the same")
        << "altered" << QList<int>{Mb::Yes, Mb::Yes} << true << "Ripristinarla lo stesso?";
    QTest::newRow("a copy with the journal of an interrupted save")
        << "journal" << QList<int>{Mb::Yes} << true
        << "Ripristinare la copia del 01/12/2026 10:00:00 (2 pazienti)?";
}

void TestBackup::windowRestoreChecksFirstAndListsAgain() {
    QFETCH(QString, situation);
    QFETCH(QList<int>, answers);
    QFETCH(bool, restored);
    QFETCH(QString, said);
    QTemporaryDir dir;
    Program p(dir.path());
    addPatient(p.startup.database(), 2, "Verdi");
    QVERIFY(QDir().mkpath(dir.filePath("disco")));
    QString chosen = dir.filePath("disco/Dentarc-2026-12-01-100000.db");
    {
        Database other;
        QVERIFY(other.open(chosen, nullptr));
        addPatient(other, 7, "Esterni");
    }
    if (situation == "text") {
        chosen = dir.filePath("disco/appunti.txt");
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Appuntamenti di lunedì\n");
    } else if (situation == "newer") {
        setVersion(chosen, 99);
    } else if (situation == "altered") {
        sqlite3* db = nullptr;
        sqlite3_open(chosen.toUtf8().constData(), &db);
        sqlite3_exec(db, "UPDATE Storia SET Dopo = 'Falsa' WHERE ID = 2", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    } else if (situation == "journal") {
        dieWhileSaving(chosen);
    }
    const QByteArray before = fileBytes(p.path);
    p.platform.clear();
    p.platform.choices << Backup::list(p.backups()).size();  // "Sfoglia…"
    p.platform.files << chosen;
    for (int answer : answers)
        p.platform.answers << answer;
    p.menu->mnuRipristina->trigger();
    QVERIFY(!p.platform.boxes.isEmpty());
    QVERIFY2(p.platform.boxes[0].text.contains(said), qPrintable(p.platform.boxes[0].text));
    QVERIFY2(!p.platform.boxes[0].text.contains(".."), qPrintable(p.platform.boxes[0].text));
    QVERIFY(!QFileInfo::exists(p.path + ".ripristino"));
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti WHERE cognome = 'Esterni'"),
             restored ? 1 : 0);
    if (!restored) {
        // Refused or not taken: the list again, the archive as it was.
        QCOMPARE(p.platform.choicesShown.size(), 2);
        QCOMPARE(fileBytes(p.path), before);
        if (situation == "text")
            QVERIFY(!p.platform.boxes[0].text.contains("la copia del"));
        if (situation == "newer")
            QVERIFY(p.platform.boxes[0].text.contains(
                "L'archivio dei pazienti è rimasto quello di prima."));
        return;
    }
    QVERIFY2(p.platform.lastText().startsWith("Ripristinata la copia del 01/12/2026 10:00:00"),
             qPrintable(p.platform.lastText()));
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti WHERE cognome = 'Interrotto'"), 0);
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti WHERE cognome = 'Verdi'"), 0);
    QVERIFY(p.startup.database().isOpen());
}

void TestBackup::interruptedSaveIsPlayedBackByTheCommands() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    {
        Database db;
        QVERIFY(db.open(path, nullptr));
    }
    auto run = [&](const QStringList& args, QString* out) {
        QProcess p;
        p.start(DENTARC_EXECUTABLE, args);
        p.waitForFinished(60000);
        *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    dieWhileSaving(path);
    QVERIFY(QFileInfo(path + "-journal").size() > 0);
    QCOMPARE(run({"--database", path, "--check"}, &out), 0);
    QVERIFY2(out.contains("è integro: 1 paziente."), qPrintable(out));
    dieWhileSaving(path);
    QVERIFY(QFileInfo(path + "-journal").size() > 0);
    QVERIFY(QDir().mkdir(dir.filePath("copie")));
    QCOMPARE(run({"--database", path, "--backup", dir.filePath("copie")}, &out), 0);
    QVERIFY2(out.contains("Copia di sicurezza creata"), qPrintable(out));
    QCOMPARE(count(path, "SELECT count(*) FROM Pazienti WHERE cognome = 'Interrotto'"), 0);
}

// An archive that opens but is damaged (an index page garbled): the copy
// fails its check because of the archive, the user hears so, and the
// restore sets the damaged archive aside and puts the copy in place.
void TestBackup::damagedArchiveThatOpensIsSaidSoAndRestored() {
    QTemporaryDir dir;
    Program p(dir.path());
    QCOMPARE(p.code, int(Startup::kRunning));
    for (int id = 2; id <= 30; ++id)
        addPatient(p.startup.database(), id, QString("Cognomelunghissimo%1").arg(id));
    p.menu->mnuCopia->trigger();
    const int copies = Backup::list(p.backups()).size();
    // Garble the end of the surname index's page, where its keys stand.
    QSqlQuery q(p.startup.database().connection());
    QVERIFY(q.exec("SELECT rootpage FROM sqlite_master WHERE name = 'PazientiCognome'") &&
            q.next());
    const qint64 root = q.value(0).toLongLong();
    q.finish();
    {
        QFile f(p.path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(root * 4096 - 40));
        f.write(QByteArray(20, 'Q'));
        // A new change counter, as another writer leaves, so that the
        // program's connection reads the pages again.
        QVERIFY(f.seek(24));
        QByteArray counter = f.read(4);
        counter[3] = char(counter[3] + 1);
        QVERIFY(f.seek(24));
        f.write(counter);
    }
    QString problem;
    QVERIFY(!p.startup.database().isSound(&problem));
    const QByteArray damaged = fileBytes(p.path);
    p.platform.clear();
    p.platform.answers << Mb::Yes;
    p.platform.choices << 0;
    p.menu->mnuCopia->trigger();
    QVERIFY2(p.platform.boxes[0].text.startsWith("L'archivio dei pazienti è danneggiato"),
             qPrintable(p.platform.boxes[0].text));
    QCOMPARE(p.platform.boxes[0].style, int(Mb::YesNo + Mb::Critical));
    QVERIFY2(p.platform.lastText().startsWith("Ripristinata la copia"),
             qPrintable(p.platform.lastText()));
    QCOMPARE(Backup::list(p.backups()).size(), copies);  // the failed copy is gone
    QVERIFY(p.startup.database().isSound(&problem));
    QCOMPARE(count(p.path, "SELECT count(*) FROM Pazienti"), 30);
    const QStringList aside = setAside(dir);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fileBytes(dir.filePath(aside[0])), damaged);
    QVERIFY(p.menu->isVisible());
}

// Another program holding the archive: the copy waits a few seconds, never
// without end, leaves no partial file, and the user may try again; the
// command without a display gives up with its own exit code.
void TestBackup::anotherProgramHoldingTheArchiveIsWaitedForAWhile() {
    QTemporaryDir dir;
    Program p(dir.path());
    QCOMPARE(p.code, int(Startup::kRunning));
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(p.path.toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const int before = Backup::list(p.backups()).size();
    p.platform.clear();
    // The other program lets go while the user reads the question.
    p.platform.onBox = [&](const TestPlatform::Box&) {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    p.platform.answers << Mb::Yes;
    // The wait shows at once, with Annulla; the user cancels it after a
    // while.
    p.platform.cancelWaitAtCall = 20;
    QElapsedTimer waited;
    waited.start();
    p.menu->mnuCopia->trigger();
    QVERIFY(waited.elapsed() < 30000);
    QVERIFY2(p.platform.waits.value(0).contains("aspetta che un altro programma"),
             qPrintable(p.platform.waits.join(" | ")));
    QCOMPARE(p.platform.boxes.size(), 2);
    QVERIFY2(p.platform.boxes[0].text.contains("bloccato da un altro utente o programma") &&
                 p.platform.boxes[0].text.endsWith("Riprovare ora? (No: per ora nessuna copia)"),
             qPrintable(p.platform.boxes[0].text));
    QVERIFY(p.platform.boxes[1].text.startsWith("Copia di sicurezza creata"));
    // The wait was shown as a copy under way, not a frozen window.
    QVERIFY(std::count_if(p.platform.progressShown.begin(), p.platform.progressShown.end(),
                          [](const auto& step) { return step.done < step.total; }) > 10);
    QCOMPARE(Backup::list(p.backups()).size(), before + 1);
    QVERIFY(QDir(p.backups()).entryList({"*.parziale*"}, QDir::Files).isEmpty());
    p.platform.onBox = nullptr;

    // Without a display: a bounded wait, then exit code 3 and no file.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(QDir().mkdir(dir.filePath("notte")));
    QProcess command;
    command.start(DENTARC_EXECUTABLE, {"--database", p.path, "--backup", dir.filePath("notte")});
    QVERIFY(command.waitForFinished(60000));
    QCOMPARE(command.exitCode(), 3);
    QVERIFY(QString::fromLocal8Bit(command.readAllStandardError()).contains("bloccato"));
    QVERIFY(QDir(dir.filePath("notte")).entryList(QDir::Files).isEmpty());

    // The end copy: a few seconds shown as a copy under way, then the
    // user may do without it, and the program ends, its lock released.
    const int copiesBeforeEnd = Backup::list(p.backups()).size();
    p.platform.clear();
    p.platform.answers << Mb::No;
    p.platform.cancelWaitAtCall = 20;
    waited.restart();
    p.startup.finish();
    QVERIFY(waited.elapsed() < 30000);
    QCOMPARE(p.platform.boxes.size(), 1);
    QVERIFY(p.platform.boxes[0].text.endsWith("Riprovare ora? (No: per ora nessuna copia)"));
    QVERIFY(!p.platform.progressShown.isEmpty());
    QCOMPARE(Backup::list(p.backups()).size(), copiesBeforeEnd);
    QVERIFY(QDir(p.backups()).entryList({"*.parziale*"}, QDir::Files).isEmpty());
    QLockFile again(QFileInfo(p.path).canonicalFilePath() + ".lock");
    QVERIFY(again.tryLock(0));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// "Copia anche in…": the folder is chosen from the menu; every copy goes
// there too while it is there, and nothing is said when it is not (an
// external disk unplugged); the archive's own copy folder is refused.
void TestBackup::secondFolderTakesTheCopiesWhenItIsThere() {
    QTemporaryDir dir;
    QTemporaryDir disk;
    const QString external = disk.filePath("copie-dentarc");
    QVERIFY(QDir().mkdir(external));
    {
        Program p(dir.path());
        QVERIFY(p.menu);
        // The archive's own copy folder is no second place.
        p.platform.folders << p.backups();
        p.menu->mnuCopiaAncheIn->trigger();
        QVERIFY(p.platform.lastText().contains("è già la cartella delle copie"));
        QCOMPARE(LocalSettings::copyAlsoIn(), QString());
        p.platform.clear();
        p.platform.folders << external;
        p.menu->mnuCopiaAncheIn->trigger();
        QCOMPARE(p.platform.folderTitles.size(), 1);
        QCOMPARE(LocalSettings::copyAlsoIn(), external);
        QVERIFY(p.platform.lastText().contains(QDir::toNativeSeparators(external)));

        addPatient(p.startup.database(), 2, "Verdi");
        p.platform.clear();
        p.menu->mnuCopia->trigger();
        QCOMPARE(Backup::list(external).size(), 1);
        QCOMPARE(count(Backup::list(external).first().path, "SELECT count(*) FROM Pazienti"), 2);
        QCOMPARE(p.platform.boxes.size(), 1);  // the copy made, nothing else
        QVERIFY(LocalSettings::lastCopyAlsoIn().isValid());

        // The disk unplugged: the copy beside the archive is made, the
        // second one silently left out, and nothing is created in its place.
        QVERIFY(QDir().rename(external, external + "-scollegato"));
        const int besideBefore = Backup::list(p.backups()).size();
        p.platform.clear();
        p.menu->mnuCopia->trigger();
        QCOMPARE(Backup::list(p.backups()).size(), besideBefore + 1);
        QCOMPARE(p.platform.boxes.size(), 1);
        QCOMPARE(p.platform.boxes[0].style, int(Mb::Information));
        QVERIFY(!QFileInfo::exists(external));
        QVERIFY(QDir().rename(external + "-scollegato", external));
        addPatient(p.startup.database(), 3, "Bianchi");
    }
    // The end copy goes there too.
    const QList<Backup::Copy> there = Backup::list(external);
    QCOMPARE(there.size(), 2);
    QCOMPARE(count(there.first().path, "SELECT count(*) FROM Pazienti"), 3);
    QString problem;
    QVERIFY2(ArchiveChecks::checkCopy(there.first().path, &problem), qPrintable(problem));
    {
        // Dropped from the menu: No to "Scegliere un'altra cartella?".
        Program p(dir.path());
        p.platform.clear();
        p.platform.answers << Mb::No;
        p.menu->mnuCopiaAncheIn->trigger();
        QVERIFY(p.platform.boxes[0].text.contains(QDir::toNativeSeparators(external)));
        QCOMPARE(LocalSettings::copyAlsoIn(), QString());
        QVERIFY(p.platform.folderTitles.isEmpty());
    }
    QCOMPARE(Backup::list(external).size(), 2);
    // A disk never plugged in since it was chosen: the start says so.
    LocalSettings::setCopyAlsoIn(disk.filePath("mai-collegato"));
    Program p(dir.path());
    QCOMPARE(p.code, Startup::kRunning);
    QCOMPARE(p.platform.boxes.size(), 1);
    QCOMPARE(p.platform.boxes[0].title, QString("Copia anche in"));
    QVERIFY(p.platform.lastText().contains("collegare il disco esterno"));
}

void TestBackup::oldCopiesInTheSecondFolderAreWarnedOnceADay_data() {
    QTest::addColumn<QList<int>>("copiesDaysAgo");  // negative: dated in the future
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<int>("lastCopyDaysAgo");  // known to the settings; -1: never
    QTest::addColumn<QString>("said");         // empty: no warning
    QTest::newRow("a copy of yesterday") << QList<int>{1, 20} << true << 1 << QString();
    QTest::newRow("six days") << QList<int>{6} << true << 6 << QString();
    QTest::newRow("ten days") << QList<int>{10, 40} << true << 10 << QString("più di sette giorni");
    QTest::newRow("none there") << QList<int>{} << true << -1
                                << QString("non c'è ancora nessuna copia");
    QTest::newRow("only a future date besides an old copy")
        << QList<int>{-300, 9} << true << 9 << QString("più di sette giorni");
    QTest::newRow("unplugged, copied two days ago") << QList<int>{} << false << 2 << QString();
    QTest::newRow("unplugged for weeks")
        << QList<int>{} << false << 15 << QString("collegare il disco esterno");
}

void TestBackup::oldCopiesInTheSecondFolderAreWarnedOnceADay() {
    QFETCH(QList<int>, copiesDaysAgo);
    QFETCH(bool, plugged);
    QFETCH(int, lastCopyDaysAgo);
    QFETCH(QString, said);
    QTemporaryDir disk;
    const QString external = disk.filePath("copie");
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 0));
    if (plugged) {
        QVERIFY(QDir().mkdir(external));
        for (int days : copiesDaysAgo)
            touch(external + "/" + Backup::nameFor(now.addDays(-days)));
    }
    LocalSettings::setCopyAlsoIn(external);
    if (lastCopyDaysAgo >= 0)
        LocalSettings::setLastCopyAlsoIn(now.addDays(-lastCopyDaysAgo));
    TestPlatform platform;
    ArchiveCommands::warnIfSecondCopiesOld(now);
    if (said.isEmpty()) {
        QVERIFY2(platform.boxes.isEmpty(), qPrintable(platform.lastText()));
        return;
    }
    QCOMPARE(platform.boxes.size(), 1);
    QVERIFY2(platform.lastText().contains(said), qPrintable(platform.lastText()));
    QVERIFY(platform.lastText().contains(QDir::toNativeSeparators(external)));
    // Once a day: not again today, again tomorrow.
    ArchiveCommands::warnIfSecondCopiesOld(now.addSecs(3600));
    QCOMPARE(platform.boxes.size(), 1);
    ArchiveCommands::warnIfSecondCopiesOld(now.addDays(1));
    QCOMPARE(platform.boxes.size(), 2);
    // Nothing is written into the folder by the warning.
    if (plugged)
        QCOMPARE(QDir(external).entryList(QDir::Files).size(), copiesDaysAgo.size());
    else
        QVERIFY(!QFileInfo::exists(external));
}

// `dentarc --backup` without a folder (the daily timer) copies into the
// folder of the settings, and refuses when there is none or it is not there.
void TestBackup::nightlyCopyGoesToTheSecondFolder() {
    QTemporaryDir dir;
    QTemporaryDir config;
    const QString path = dir.filePath("Dentarc.db");
    {
        Database db;
        QVERIFY(db.open(path, nullptr));
        addPatient(db, 2, "Verdi");
    }
    const auto run = [&](QString* out) {
        return runWithoutDisplay({"--database", path, "--backup"}, out, config.path());
    };
    QString out;
    QCOMPARE(run(&out), 2);
    QVERIFY2(out.contains("Copia anche in"), qPrintable(out));
    // The program's own settings file, where the menu writes the choice.
    const QString external = dir.filePath("esterno");
    LocalSettings::useFile(config.filePath("Dentarc/Dentarc.ini"));
    LocalSettings::setCopyAlsoIn(external);
    QCOMPARE(run(&out), 2);
    QVERIFY2(out.contains("non esiste"), qPrintable(out));
    QVERIFY(!QFileInfo::exists(external));
    // A mount point left empty while the disk is away: no copy lands on
    // the computer's own disk in its place.
    QVERIFY(QDir().mkdir(external));
    QCOMPARE(run(&out), 2);
    QVERIFY2(out.contains("non è collegato"), qPrintable(out));
    QVERIFY(QDir(external).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The disk, marked when the folder was chosen in the program.
    QVERIFY(Backup::markSecondFolder(external, nullptr));
    QCOMPARE(run(&out), 0);
    QCOMPARE(Backup::list(external).size(), 1);
    QCOMPARE(count(Backup::list(external).first().path, "SELECT count(*) FROM Pazienti"), 2);
    QVERIFY(out.contains(QDir::toNativeSeparators(Backup::list(external).first().path)));
}

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

// In a folder its group may write in, the archive, its copies, its copy
// folder and a restored archive are the group's as well, so that the other
// accounts of the group open it; in the account's own folder they stay the
// owner's only. An account is set to the shared archive in its settings.
void TestBackup::archiveSharedByAGroupOfAccounts() {
    QTemporaryDir dir;
    const QString shared = dir.filePath("studio");
    const QString own = dir.filePath("privato");
    QVERIFY(QDir().mkdir(shared) && QDir().mkdir(own));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 02770) == 0);
    QVERIFY(::chmod(QFile::encodeName(own).constData(), 0700) == 0);
    const mode_t before = ::umask(022);  // as a desktop session has it
    for (const auto& [folder, file, copies] :
         {std::tuple{shared, 0660, 02770}, std::tuple{own, 0600, 0700}}) {
        {
            Program p(folder);
            QCOMPARE(p.code, Startup::kRunning);
            QVERIFY(p.menu);
            p.menu->mnuCopia->trigger();
            QCOMPARE(modeOf(p.path), file);
            QCOMPARE(modeOf(p.backups()), copies);
            QVERIFY(!Backup::list(p.backups()).isEmpty());
            for (const Backup::Copy& c : Backup::list(p.backups()))
                QCOMPARE(modeOf(c.path), file);
        }
        unloadAllForms();
        // A restored archive keeps the folder's permissions too.
        QString out;
        const QString copy = Backup::list(Backup::folderFor(folder + "/Dentarc.db")).first().path;
        QCOMPARE(runWithoutDisplay({"--database", folder + "/Dentarc.db", "--restore", copy}, &out),
                 0);
        QCOMPARE(modeOf(folder + "/Dentarc.db"), file);
    }
    ::umask(before);
    // An account set to the shared archive opens it without --database.
    QTemporaryDir config;
    LocalSettings::useFile(config.filePath("Dentarc/Dentarc.ini"));
    LocalSettings::setArchivePath(shared + "/Dentarc.db");
    QString out;
    QCOMPARE(runWithoutDisplay({"--check"}, &out, config.path()), 0);
    QVERIFY2(out.contains(QDir::toNativeSeparators(shared + "/Dentarc.db")), qPrintable(out));
    // The option still wins.
    QCOMPARE(runWithoutDisplay({"--database", own + "/Dentarc.db", "--check"}, &out, config.path()),
             0);
    QVERIFY2(out.contains(QDir::toNativeSeparators(own + "/Dentarc.db")), qPrintable(out));
}

// The options without a display: help and version, wrong options with exit
// code 2, and the windows asked for with no screen to show them on.
void TestBackup::commandLineOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("display");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Uso: dentarc [--database FILE]"
                          << QString();
    QTest::newRow("help, short") << QStringList{"-h"} << 0 << "--restore COPIA" << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Dentarc " DENTARC_VERSION
                             << QString();
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << 2 << "Opzione sconosciuta: --bogus." << QString();
    QTest::newRow("database without its file")
        << QStringList{"--check", "--database"} << 2 << "Manca il valore dell'opzione --database."
        << QString();
    QTest::newRow("database without its file, one dash")
        << QStringList{"--check", "-database"} << 2 << "Manca il valore dell'opzione --database."
        << QString();
    QTest::newRow("restore without its copy")
        << QStringList{"--restore"} << 2 << "Manca il valore dell'opzione --restore." << QString();
    QTest::newRow("two tasks") << QStringList{"--check", "--create"} << 2
                               << "Un solo comando per volta." << QString();
    QTest::newRow("stray argument")
        << QStringList{"--check", "altro"} << 2 << "Argomento inatteso: altro." << QString();
    QTest::newRow("windows without a screen")
        << QStringList{} << 1 << "Dentarc ha bisogno di uno schermo" << QString();
    QTest::newRow("a screen that does not answer")
        << QStringList{} << 1 << "Lo schermo \":987\" non risponde" << QString(":987");
}

void TestBackup::commandLineOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(QString, display);
    QTemporaryDir dir;
    QString out;
    // Never the user's own archive.
    const int exitCode = runWithoutDisplay(
        QStringList{"--database", dir.filePath("Dentarc.db")} + arguments, &out, {}, display);
    QVERIFY2(exitCode == code, qPrintable(QString("%1: %2").arg(exitCode).arg(out)));
    QVERIFY2(out.contains(said), qPrintable(out));
    QVERIFY(!QFileInfo::exists(dir.filePath("Dentarc.db")));
}

namespace {

// The file's bytes, to see that a refused command left it as it was.
QByteArray checksum(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every surname of an archive file, read by a connection that may write (it
// plays back a journal beside the file, as a start does).
QString surnames(const QString& path) {
    QString all;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "surnames");
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() &&
            q.exec("SELECT group_concat(cognome, ',') FROM (SELECT cognome FROM Pazienti ORDER BY "
                   "ID)") &&
            q.next())
            all = q.value(0).toString();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("surnames");
    return all;
}

}  // namespace

// Two copies into one folder at once (the nightly timer during the
// program's own copy, two scripts in the same second): they take turns and
// both are made, whole.
void TestBackup::twoCopiesAtOnceBothSucceed() {
    QTemporaryDir dir;
    const QString archive = dir.filePath("Dentarc.db");
    {
        Database db;
        QVERIFY(db.open(archive, nullptr));
        for (int id = 2; id <= 300; ++id)
            addPatient(db, id, QString("Paziente%1").arg(id));
    }
    const QString folder = dir.filePath("copie");
    QVERIFY(QDir().mkdir(folder));
    QList<QProcess*> runs;
    for (int i = 0; i < 3; ++i) {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p->setProcessEnvironment(env);
        p->start(DENTARC_EXECUTABLE, {"--database", archive, "--backup", folder});
        runs << p;
    }
    for (QProcess* p : std::as_const(runs)) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
        delete p;
    }
    const QList<Backup::Copy> copies = Backup::list(folder);
    QCOMPARE(copies.size(), 3);
    for (const Backup::Copy& c : copies) {
        QString problem;
        qint64 patients = 0;
        QVERIFY2(ArchiveChecks::checkCopy(c.path, &problem, &patients), qPrintable(problem));
        QCOMPARE(patients, 300);
    }
    QCOMPARE(QDir(folder).entryList({"*.parziale*"}, QDir::Files), QStringList());
}

// The history cut short with sqlite3 after the program's copies saw it:
// its own chain still holds, but the copies and this workstation's
// settings saw more. --check says so (exit 5) naming the copy that holds
// it, and so does the start, before anything else.
void TestBackup::historyShortenedOutsideIsFoundByItsWitnesses_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("removed");  // entries removed from the end; -1: the whole history
    QTest::newRow("the last entry removed")
        << QStringList{"DELETE FROM Storia WHERE ID = (SELECT max(ID) FROM Storia)"} << 1;
    QTest::newRow("the last two entries removed")
        << QStringList{"DELETE FROM Storia WHERE ID > (SELECT max(ID) - 2 FROM Storia)"} << 2;
    QTest::newRow("the last three entries removed")
        << QStringList{"DELETE FROM Storia WHERE ID > (SELECT max(ID) - 3 FROM Storia)"} << 3;
    QTest::newRow("the history emptied") << QStringList{"DELETE FROM Storia"} << -1;
    QTest::newRow("the history dropped, the version lowered")
        << QStringList{"DROP TABLE Storia", "PRAGMA user_version = 4"} << -1;
}

void TestBackup::historyShortenedOutsideIsFoundByItsWitnesses() {
    QFETCH(QStringList, statements);
    QFETCH(int, removed);
    QTemporaryDir dir;
    {
        Program p(dir.path());
        addPatient(p.startup.database(), 2, "Verdi");
        addPatient(p.startup.database(), 3, "Neri");
    }  // the orderly end makes a copy
    const QString path = dir.filePath("Dentarc.db");
    const qint64 entries = count(path, "SELECT count(*) FROM Storia");
    const QString said =
        removed < 0 ? QString("l'archivio non ha più la storia")
                    : QString(
                          "ha visto %1 voci della storia delle modifiche, fino alla n. %1; "
                          "l'archivio ne ha %2")
                          .arg(entries)
                          .arg(entries - removed);
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        for (const QString& statement : statements)
            QCOMPARE(sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr),
                     SQLITE_OK);
        sqlite3_close(db);
    }
    const QString copy =
        QDir::toNativeSeparators(Backup::list(Backup::folderFor(path)).first().path);
    QStringList good;
    for (const Backup::Copy& c : Backup::list(Backup::folderFor(path)))
        good << c.path;
    QString out;
    QCOMPARE(runWithoutDisplay({"--database", path, "--check"}, &out), 5);
    QVERIFY2(out.contains("è stata accorciata o cambiata fuori da Dentarc: la copia del ") &&
                 out.contains(said) && out.contains(copy),
             qPrintable(out));
    {
        Program p(dir.path());
        QCOMPARE(p.code, int(Startup::kRunning));
        QVERIFY(!p.platform.boxes.isEmpty());
        const QString told = p.platform.boxes[0].text;
        QCOMPARE(p.platform.boxes[0].style, int(Mb::Exclamation));
        QVERIFY2(told.startsWith("La storia delle modifiche dell'archivio dei pazienti è stata "
                                 "alterata fuori da Dentarc: ") &&
                     told.contains(said) && told.contains(copy) &&
                     told.contains("Ripristina copia di sicurezza"),
                 qPrintable(told));
    }  // the orderly end's copy is of the altered archive
    // It is marked so, and the copies made before it stay as they were.
    const QList<Backup::Copy> copies = Backup::list(Backup::folderFor(path));
    QVERIFY(copies.size() > good.size());
    QList<Backup::Copy> marked;
    for (const Backup::Copy& c : copies)
        if (good.contains(c.path))
            QVERIFY2(!c.altered, qPrintable(c.path));
        else if (c.altered)
            marked << c;
    QVERIFY(!marked.isEmpty());
    QVERIFY2(marked[0].path.endsWith("-storia-alterata.db"), qPrintable(marked[0].path));
    // A marked copy witnesses nothing: the good copy is still the one
    // named. (A history dropped with the version lowered is taken for an
    // older archive's once the program has started a new one: only the
    // start said it.)
    if (statements.size() == 1) {
        QCOMPARE(copies[0].path, marked[0].path);
        QCOMPARE(runWithoutDisplay({"--database", path, "--check"}, &out), 5);
        QVERIFY2(out.contains(said) && out.contains(copy), qPrintable(out));
    }
    // However long the altered archive is used, its copies never thin out
    // the last good one.
    QList<Backup::Copy> year{copies.last()};
    year[0].made = QDateTime(QDate(2025, 1, 10), QTime(18, 0));
    for (int day = 0; day < 400; ++day) {
        Backup::Copy later = marked[0];
        later.made = QDateTime(QDate(2025, 1, 11).addDays(day), QTime(18, 0));
        year.prepend(later);
    }
    const QList<bool> kept = Backup::keptByRules(year, year.first().made.addSecs(60));
    QVERIFY(kept.last());
    QVERIFY(!kept[year.size() - 2]);  // the altered copies themselves thin as ever
}

// The history's table dropped where no witness saw it (no copy, no
// settings): the start still says the history is missing.
void TestBackup::historyDroppedWithoutWitnessesIsToldAtStart() {
    QTemporaryDir dir;
    { Program p(dir.path()); }
    const QString path = dir.filePath("Dentarc.db");
    QVERIFY(QDir(Backup::folderFor(path)).removeRecursively());
    QFile::remove(m_settings.filePath("Dentarc.ini"));
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        QCOMPARE(sqlite3_exec(db, "DROP TABLE Storia", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    Program p(dir.path());
    QCOMPARE(p.code, int(Startup::kRunning));
    QVERIFY(!p.platform.boxes.isEmpty());
    QVERIFY2(p.platform.boxes[0].text.contains("alterata fuori da Dentarc: manca la storia delle "
                                               "modifiche"),
             qPrintable(p.platform.boxes[0].text));
}

// The restore and the check without a display, where a technician meets
// them after a disaster: the exit status, the Italian sentence, and what the
// files hold afterwards.
void TestBackup::restoreAndCheckAtTheEdges_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("command");  // restore or check
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said");
    QTest::newRow("archive with a hot journal") << "journal"
                                                << "restore" << 0 << "messo da parte";
    QTest::newRow("two restores in one second") << "twice"
                                                << "restore" << 0 << "messo da parte";
    QTest::newRow("copy with its own journal") << "copy journal"
                                               << "restore" << 0 << "Ripristinata la copia";
    // Another program put the archive in write-ahead mode and was killed:
    // the archive is set aside with its log and index, and the restored
    // file has neither beside it.
    QTest::newRow("archive in write-ahead mode") << "wal"
                                                 << "restore" << 0 << "messo da parte";
    // A copy that comes with its write-ahead log: the log is merged, the
    // file restored stands alone.
    QTest::newRow("copy with its write-ahead log") << "copy wal"
                                                   << "restore" << 0 << "(3 pazienti)";
    QTest::newRow("copy with an altered history")
        << "altered history"
        << "restore" << 2
        << "non ha superato il controllo della storia delle modifiche: la voce n. ";
    QTest::newRow("copy with a row altered outside")
        << "altered row"
        << "restore" << 2 << "i dati di 1 paziente non corrispondono alla storia";
    QTest::newRow("a copy that is not there") << "missing"
                                              << "restore" << 2 << "manca.db\" non esiste";
    QTest::newRow("a folder for a copy") << "folder"
                                         << "restore" << 2 << "è una cartella, non una copia";
    QTest::newRow("copy of a newer version") << "newer copy"
                                             << "restore" << 2
                                             << "versione più recente di Dentarc (archivio di "
                                                "versione 99; questo programma conosce fino alla "
                                                "versione 5)";
    QTest::newRow("a new computer") << "new computer"
                                    << "restore" << 0 << "(2 pazienti)";
    QTest::newRow("an empty lock") << "empty lock"
                                   << "restore" << 2 << "vuoto o illeggibile";
    QTest::newRow("check with a hot journal and an empty lock")
        << "journal and empty lock"
        << "check" << 2 << "vuoto o illeggibile";
    QTest::newRow("check of a newer archive") << "newer archive"
                                              << "check" << 4 << "versione più recente";
    QTest::newRow("check against a live writer") << "writer"
                                                 << "check" << 3 << "in uso da un altro programma";
    QTest::newRow("copy against a live writer") << "writer"
                                                << "backup" << 3 << "in uso da un altro programma";
}

void TestBackup::restoreAndCheckAtTheEdges() {
    QFETCH(QString, situation);
    QFETCH(QString, command);
    QFETCH(int, exit);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString archive = dir.filePath("Dentarc.db");
    QString copy = dir.filePath("copia.db");
    {
        Database db;
        QVERIFY(db.open(copy, nullptr));
        addPatient(db, 2, "Copiato");
    }
    if (situation == "copy wal") {
        // The copy's last patient is in its log: the files are taken while
        // the program still holds them.
        sqlite3* wal = nullptr;
        sqlite3_open(copy.toUtf8().constData(), &wal);
        sqlite3_exec(wal, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        sqlite3_close(wal);
        Database db;
        QVERIFY(db.open(copy, nullptr));
        addPatient(db, 3, "NelLog");
        QVERIFY(QFileInfo(copy + "-wal").size() > 0);
        QVERIFY(QFile::copy(copy, dir.filePath("copia-log.db")) &&
                QFile::copy(copy + "-wal", dir.filePath("copia-log.db-wal")));
        copy = dir.filePath("copia-log.db");
    } else if (situation == "altered history" || situation == "altered row") {
        sqlite3* db = nullptr;
        sqlite3_open(copy.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     situation == "altered row"
                         ? "UPDATE Pazienti SET Nome = 'Falsa' WHERE ID = 2"
                         : "UPDATE Storia SET Dopo = 'Falsa' WHERE ID = (SELECT max(ID) - 1 "
                           "FROM Storia)",
                     nullptr, nullptr, nullptr);
        QCOMPARE(sqlite3_changes(db), 1);
        sqlite3_close(db);
    } else if (situation == "missing") {
        copy = dir.filePath("manca.db");
    } else if (situation == "folder") {
        copy = dir.filePath("cartella");
        QVERIFY(QDir().mkdir(copy));
    }
    {
        Database db;
        QVERIFY(db.open(archive, nullptr));
        addPatient(db, 2, "Attuale");
    }
    const QString before = surnames(archive);
    sqlite3* writer = nullptr;
    if (situation == "journal") {
        dieWhileSaving(archive);
        QVERIFY(QFileInfo(archive + "-journal").size() > 0);
    } else if (situation == "wal") {
        dieInWriteAheadMode(archive);
        QVERIFY(QFileInfo(archive + "-wal").size() > 0 && QFileInfo::exists(archive + "-shm"));
    } else if (situation == "copy journal") {
        dieWhileSaving(copy);
        QVERIFY(QFileInfo(copy + "-journal").size() > 0);
    } else if (situation == "newer copy") {
        setVersion(copy, 99);
    } else if (situation == "newer archive") {
        setVersion(archive, 99);
    } else if (situation == "new computer") {
        archive = dir.filePath("nuovo/dati/Dentarc.db");
    } else if (situation == "empty lock") {
        touch(archive + ".lock");
    } else if (situation == "journal and empty lock") {
        dieWhileSaving(archive);
        touch(archive + ".lock");
    }
    // Taken before another program writes: this process opening the file
    // afterwards would drop that program's locks (they are per process).
    const QByteArray archiveBefore = checksum(archive);
    const QByteArray logBefore = checksum(archive + "-wal");
    const QByteArray copyBefore = checksum(copy);
    if (situation == "writer") {
        // Another program in the middle of a long save.
        sqlite3_open(archive.toUtf8().constData(), &writer);
        sqlite3_exec(writer, "PRAGMA cache_size = 1; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < 200; ++i)
            sqlite3_exec(writer,
                         "INSERT INTO Pazienti (cognome, Nome, conten) "
                         "VALUES ('Scrivente', 'X', hex(randomblob(1500)))",
                         nullptr, nullptr, nullptr);
        QVERIFY(QFileInfo(archive + "-journal").size() > 0);
    }
    QStringList args{"--database", archive};
    if (command == "restore")
        args << "--restore" << copy;
    else if (command == "check")
        args << "--check";
    else
        args << "--backup" << dir.path();
    QString out;
    QCOMPARE(runWithoutDisplay(args, &out), exit);
    QVERIFY2(out.contains(said), qPrintable(out));
    QVERIFY2(!out.contains("database") && !out.contains("attempt") && !out.contains("***"),
             qPrintable(out));
    if (situation == "twice") {
        QCOMPARE(runWithoutDisplay(args, &out), 0);
        const QStringList aside = QDir(dir.path()).entryList({"Dentarc.db.messo-da-parte-*"});
        QCOMPARE(aside.size(), 2);
        QStringList held;
        for (const QString& a : aside)
            held << surnames(dir.filePath(a));
        QVERIFY2(held.contains(before), qPrintable(held.join(" | ")));
    }
    if (writer) {
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
    }
    QVERIFY(!QFileInfo::exists(archive + ".ripristino"));
    if (exit != 0) {
        // Refused: nothing was touched.
        QCOMPARE(checksum(archive), archiveBefore);
        QCOMPARE(checksum(copy), copyBefore);
        return;
    }
    // The file restored stands alone, in the program's own mode, and passes
    // the check.
    for (const char* companion : {"-wal", "-shm", "-journal"})
        QVERIFY2(!QFileInfo::exists(archive + companion), companion);
    QCOMPARE(runWithoutDisplay({"--database", archive, "--check"}, &out), 0);
    if (situation == "copy wal") {
        QCOMPARE(surnames(archive), QString("Paziente,Copiato,NelLog"));
        return;
    }
    QCOMPARE(surnames(archive), QString("Paziente,Copiato"));
    if (situation == "wal") {
        // Set aside byte for byte with its log: opened, it holds what the
        // other program wrote.
        const QStringList aside = QDir(dir.path()).entryList({"Dentarc.db.messo-da-parte-*"});
        QCOMPARE(aside.filter(QRegularExpression("-wal$")).size(), 1);
        QCOMPARE(aside.filter(QRegularExpression("-shm$")).size(), 1);
        const QString main = dir.filePath(aside.filter(QRegularExpression("\\d$")).first());
        QCOMPARE(checksum(main), archiveBefore);
        QCOMPARE(checksum(main + "-wal"), logBefore);
        QCOMPARE(count(main, "SELECT count(*) FROM Pazienti WHERE cognome = 'Nel log'"), 30);
    }
    if (situation == "journal") {
        // Set aside with its journal: opened, it is what it was before the
        // interrupted save.
        const QStringList aside = QDir(dir.path()).entryList({"Dentarc.db.messo-da-parte-*"});
        QCOMPARE(aside.filter("-journal").size(), 1);
        QCOMPARE(surnames(dir.filePath(aside.filter(QRegularExpression("\\d$")).first())), before);
    }
    if (situation == "copy journal")
        QCOMPARE(checksum(copy), copyBefore);  // the copy itself is only read
}

QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
