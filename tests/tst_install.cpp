/*
 * Runs CMake's install step once into a temporary prefix, then has each test examine the resulting
 * tree through at(). The tests only read that shared tree and write to temporary folders of their
 * own, so none relies on another having run, only on initTestCase(). External programs, among them
 * the validators, gzip and the installed program itself, are started as child processes and judged
 * by exit code and, in places, by their output.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "dicom.h"
#include "fixture.h"

// The program installed into a folder of its own, as the package installs
// it under /usr: every file where the desktop and Debian look for it, each
// one sound, and the installed program able to make and check an archive.

namespace {

// The code starts at -1, so a Run nobody filled in can't pass for success.
struct Run {
    int code = -1;
    QString out;
};

// Blocks until the child ends, for at most 120000 ms, which is two minutes. A crash is reported as
// -1, because exitCode() has a meaning only after a normal exit.
Run run(const QString& program, const QStringList& args, bool withoutDisplay = false) {
    QProcess p;
    if (withoutDisplay) {
        // Starts from the full environment, so PATH and the like survive, and takes out just the
        // display variables. Dropping QT_QPA_PLATFORM as well keeps a platform chosen for the test
        // run from being inherited by the program.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    p.waitForFinished(120000);
    Run r;
    // Standard output comes first and standard error after it, not interleaved. manualPage()
    // relies on this when it tests how the output begins.
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// A validator of the desktop's tools, which the set-up script installs.
QString tool(const char* name) {
    // An absent tool yields an empty path and a warning; the callers turn that into a failure with
    // their own QVERIFY.
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        qWarning("%s is missing: run tools/deps.sh", name);
    return path;
}

}  // namespace

// Qt Test calls the private slots by itself, initTestCase() before the others, so a new check has
// to be declared among them to be run.
class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyFileInItsPlace();
    void desktopEntry();
    void icons();
    void metainfo();
    void manualPage();
    void guideAndItsPictures();
    void samples();
    void installedProgramMakesAndChecksAnArchive();
    void dailyCopyTimer();

private:
    // Lives as long as the test object, which keeps the installed tree in place for every slot;
    // its destructor removes the folder.
    QTemporaryDir m_prefix;
    QString at(const QString& relative) const { return m_prefix.filePath(relative); }
};

// A failure here stops the other tests from running. The install step copies what is already built
// and compiles nothing, so the build must come first.
void TestInstall::initTestCase() {
    QVERIFY(m_prefix.isValid());
    const Run r =
        run(CMAKE_COMMAND, {"--install", DENTARC_BINARY_DIR, "--prefix", m_prefix.path()});
    QVERIFY2(r.code == 0, qPrintable(r.out));
}

void TestInstall::everyFileInItsPlace() {
    const QStringList expected = {
        "bin/dentarc",
        "share/applications/it.maravel.dentarc.desktop",
        "share/metainfo/it.maravel.dentarc.metainfo.xml",
        "share/icons/hicolor/scalable/apps/it.maravel.dentarc.svg",
        "share/icons/hicolor/48x48/apps/it.maravel.dentarc.png",
        "share/man/man1/dentarc.1.gz",
        "share/doc/dentarc/copyright",
        "share/doc/dentarc/changelog.gz",
        "share/doc/dentarc/guida/index.html",
        "share/dentarc/samples/opt_sample.jpg",
        "share/dentarc/samples/opt_sample.dcm",
        "lib/dentarc/dentarc-dicom",
        "lib/systemd/user/dentarc-backup.service",
        "lib/systemd/user/dentarc-backup.timer",
    };
    // The relative path is the failure message, so the log names the missing file.
    for (const QString& file : expected)
        QVERIFY2(QFileInfo(at(file)).isFile(), qPrintable(file));
    QVERIFY(QFileInfo(at("bin/dentarc")).isExecutable());
    // The DICOM decoder, where the installed program looks for it.
    QVERIFY(QFileInfo(at("lib/dentarc/dentarc-dicom")).isExecutable());
    // Only the program goes into bin: no tests, no tools of the build.
    QCOMPARE(QDir(at("bin")).entryList(QDir::Files), QStringList{"dentarc"});
    // Nothing outside bin, share, the DICOM decoder and the user units of
    // systemd.
    QStringList top = QDir(m_prefix.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted so that the comparison doesn't depend on the order in which the folders are listed.
    top.sort();
    QCOMPARE(top, (QStringList{"bin", "lib", "share"}));
    QCOMPARE(QDir(at("lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"dentarc", "systemd"}));
}

void TestInstall::desktopEntry() {
    const QString file = at("share/applications/it.maravel.dentarc.desktop");
    const QStringList lines = QString::fromUtf8(fileBytes(file)).split('\n');
    // Takes the first line that begins with the key and an equals sign: for "Name" it skips 5
    // characters, and "Name=Dentarc" gives "Dentarc". "GenericName=" and "Name[it]=" don't match.
    // A key that isn't there gives an empty string, which fails the checks below.
    auto value = [&](const QString& key) {
        for (const QString& l : lines)
            if (l.startsWith(key + "="))
                return l.mid(key.size() + 1);
        return QString();
    };
    QCOMPARE(value("Type"), QString("Application"));
    QCOMPARE(value("Name"), QString("Dentarc"));
    QCOMPARE(value("Exec"), QString("dentarc"));
    QCOMPARE(value("Icon"), QString("it.maravel.dentarc"));
    // Split first, so that the category must match as a whole entry and not as part of a longer
    // one.
    QVERIFY(value("Categories").split(';').contains("MedicalSoftware"));
    QVERIFY(value("Comment[it]").contains("radiografie panoramiche"));
    QVERIFY(value("GenericName[it]").contains("implantologica"));
    const QString validate = tool("desktop-file-validate");
    QVERIFY(!validate.isEmpty());
    const Run r = run(validate, {file});
    // Any message fails the test, even with exit code 0, so warnings count too.
    QVERIFY2(r.code == 0 && r.out.trimmed().isEmpty(), qPrintable(r.out));
}

void TestInstall::icons() {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(
            at(QString("share/icons/hicolor/%1x%1/apps/it.maravel.dentarc.png").arg(size)));
        // An icon that is missing or unreadable loads as a null image of size 0x0 and fails here,
        // before any pixel is read.
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        // Drawn: not empty, and transparent in the corners.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QVERIFY(qAlpha(icon.pixel(size / 2, size / 2)) == 255);
    }
    QVERIFY(
        fileBytes(at("share/icons/hicolor/scalable/apps/it.maravel.dentarc.svg")).contains("<svg"));
}

void TestInstall::metainfo() {
    const QString file = at("share/metainfo/it.maravel.dentarc.metainfo.xml");
    QXmlStreamReader xml(fileBytes(file));
    QString id, launchable, release;
    // atEnd() is also true after a parse error, so malformed XML ends the loop; hasError() below
    // tells the two cases apart.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("id"))
            id = xml.readElementText();
        else if (xml.name() == QLatin1String("launchable"))
            launchable = xml.readElementText();
        else if (xml.name() == QLatin1String("release"))
            release = xml.attributes().value("version").toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(id, QString("it.maravel.dentarc"));
    QCOMPARE(launchable, QString("it.maravel.dentarc.desktop"));
    QCOMPARE(release, QString(DENTARC_VERSION));
    const QString appstream = tool("appstreamcli");
    QVERIFY(!appstream.isEmpty());
    // With --no-net the validator doesn't try the addresses in the file, so the test works
    // offline. Its output isn't required to be empty, since it reports success in words too.
    const Run r = run(appstream, {"validate", "--no-net", file});
    QVERIFY2(r.code == 0, qPrintable(r.out));
}

void TestInstall::manualPage() {
    const QByteArray gz = fileBytes(at("share/man/man1/dentarc.1.gz"));
    // The two bytes with which a gzip file begins.
    QVERIFY(gz.startsWith("\x1f\x8b"));
    const Run r = run("gzip", {"-dc", at("share/man/man1/dentarc.1.gz")});
    QCOMPARE(r.code, 0);
    // Roff source writes a literal hyphen as \-, so the search is for \-\-backup and not for
    // --backup.
    for (const char* option : {"\\-\\-backup", "\\-\\-check", "\\-\\-database"})
        QVERIFY2(r.out.contains(option), option);
    QVERIFY(r.out.startsWith(".TH DENTARC 1"));
}

void TestInstall::guideAndItsPictures() {
    const QString guide = at("share/doc/dentarc/guida/index.html");
    const QString html = QString::fromUtf8(fileBytes(guide));
    QVERIFY(html.contains("lang=\"it\""));
    for (const char* chapter : {"nuovo paziente", "correzione OPT", "DICOM", "copie di sicurezza"})
        QVERIFY2(html.contains(chapter, Qt::CaseInsensitive), chapter);
    // Every picture the guide shows is installed and is a picture.
    static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
    // Counted because the loop checks nothing when the pattern finds no picture. The pattern wants
    // src as the first attribute of the tag.
    int pictures = 0;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const QString src = it.next().captured(1);
        // Resolved against the guide's own folder, as a browser would do with a relative path.
        const QImage picture(QFileInfo(guide).dir().filePath(src));
        QVERIFY2(!picture.isNull(), qPrintable(src));
        QVERIFY(picture.width() > 300);
        ++pictures;
    }
    QVERIFY(pictures >= 8);
}

void TestInstall::samples() {
    QVERIFY(Dicom::isDicom(fileBytes(at("share/dentarc/samples/opt_sample.dcm"))));
    QCOMPARE(QImage(at("share/dentarc/samples/opt_sample.jpg")).size(), QSize(2400, 1200));
}

void TestInstall::installedProgramMakesAndChecksAnArchive() {
    QTemporaryDir home;
    // Nothing here makes the Dentarc folder; that is left to --create.
    const QString archive = home.filePath("Dentarc/Dentarc.db");
    Run r = run(at("bin/dentarc"), {"--database", archive, "--create"}, true);
    QVERIFY2(r.code == 0, qPrintable(r.out));
    r = run(at("bin/dentarc"), {"--database", archive, "--check"}, true);
    QVERIFY2(r.code == 0, qPrintable(r.out));
    // run() decodes with the locale's encoding, so the accented letter matches only if the program
    // writes it in that same encoding.
    QVERIFY2(r.out.contains("è integro"), qPrintable(r.out));
    QVERIFY(QDir(home.path()).mkdir("copie"));
    r = run(at("bin/dentarc"), {"--database", archive, "--backup", home.filePath("copie")}, true);
    QVERIFY2(r.code == 0, qPrintable(r.out));
    // Exactly one file: the copy, with nothing left beside it.
    QCOMPARE(QDir(home.filePath("copie")).entryList(QDir::Files).size(), 1);
}

// The timer runs the installed program's copy into the settings' folder
// once a day; systemd finds nothing wrong in either unit.
void TestInstall::dailyCopyTimer() {
    const QString service =
        QString::fromUtf8(fileBytes(at("lib/systemd/user/dentarc-backup.service")));
    const QString timer = QString::fromUtf8(fileBytes(at("lib/systemd/user/dentarc-backup.timer")));
    // The multiline option lets ^ and $ match at each line, so the command must be the whole line.
    // The replacement further down depends on the same text.
    QVERIFY(service.contains(
        QRegularExpression("^ExecStart=dentarc --backup$", QRegularExpression::MultilineOption)));
    QVERIFY(service.contains("Type=oneshot"));
    QVERIFY(timer.contains("OnCalendar=daily"));
    // Makes systemd catch up on a run missed while the timer was inactive.
    QVERIFY(timer.contains("Persistent=true"));
    QVERIFY(timer.contains("WantedBy=timers.target"));

    // Looked up after the checks on the text, which therefore count even where the tool is absent
    // and the rest is skipped.
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    // The units as installed, with the program of this installation in
    // place of the one systemd would find on its path.
    QTemporaryDir units;
    QTemporaryDir runtime;
    // A runtime directory must be accessible to its owner alone.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        // The enclosing block closes the file, so its contents are on disk before systemd-analyze
        // reads them.
        QFile f(units.filePath("dentarc-backup.service"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // replace() edits in place, hence the copy of the constant string. "ExecStart=dentarc
        // --backup" becomes the full path of bin/dentarc followed by --backup.
        f.write(QString(service)
                    .replace("ExecStart=dentarc", "ExecStart=" + at("bin/dentarc"))
                    .toUtf8());
    }
    // Keeps its name and sits beside the service, so that the timer finds the unit it starts.
    QVERIFY(QFile::copy(at("lib/systemd/user/dentarc-backup.timer"),
                        units.filePath("dentarc-backup.timer")));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    // --man=no leaves out the check that manual pages named by the units exist.
    p.start(analyze, {"--user", "--man=no", "verify", units.filePath("dentarc-backup.timer"),
                      units.filePath("dentarc-backup.service")});
    QVERIFY(p.waitForFinished(60000));
    const QString out =
        QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(out));
    // Unknown keys are only warned about: none may be there either.
    QVERIFY2(out.trimmed().isEmpty(), qPrintable(out));
}

// The moc file is included below because the Q_OBJECT class is defined in a source file and not in
// a header.
QTEST_MAIN(TestInstall)
#include "tst_install.moc"
