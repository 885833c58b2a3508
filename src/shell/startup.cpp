#include "startup.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <optional>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "archivecommands.h"
#include "archivelock.h"
#include "archivetexts.h"
#include "datahandlers.h"
#include "files.h"
#include "form.h"
#include "frmInizio.h"
#include "frmSplash.h"
#include "navigation.h"
#include "orderlyend.h"
#include "platform.h"
#include "recoverykeeper.h"
#include "recoveryoffer.h"
#include "serverpassword.h"
#include "witnesses.h"

DentarcApplication::DentarcApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Dentarc"));
    setOrganizationName(QStringLiteral("Maravel"));
    setApplicationVersion(QStringLiteral(DENTARC_VERSION));
    // The program ends through its own end sequence, never because a window
    // was hidden or closed.
    setQuitOnLastWindowClosed(false);
}

bool DentarcApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        platform().MsgBox(QStringLiteral("Dentarc ha intercettato un errore imprevisto:\n%1")
                              .arg(QString::fromStdString(e.what())),
                          Mb::Critical, Platform::defaultTitle());
    }
    return false;
}

namespace {

// Why the lock file itself cannot be written, as the system says it, when
// its folder takes files.
QString lockFileReason(const QString& lockPath) {
    const QByteArray name = QFile::encodeName(lockPath);
    const bool existed = QFileInfo::exists(lockPath);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Files::reasonOf(errno);
    ::close(fd);
    if (!existed)
        ::unlink(name.constData());
    return QStringLiteral("errore di scrittura");
}

}  // namespace

Startup::Startup() = default;

Startup::~Startup() {
    finish();
}

QString Startup::secondInstanceMessage() {
    return QStringLiteral(
        "Attenzione, Dentarc è già in esecuzione, impossibile utilizzare due istanze dello stesso "
        "programma.");
}

// An archive on a server: one program per computer and user for it (the
// lock lives in the user's own data folder), and a server that cannot be
// reached may be tried again.
int Startup::startOnServer(const QString& address) {
    const QString folder = QFileInfo(Database::defaultPath()).absolutePath();
    QString reason;
    if (!QFileInfo(folder).isDir() && !Files::makeFolder(folder, &reason)) {
        platform().MsgBox(QStringLiteral("Impossibile creare la cartella \"%1\": %2.")
                              .arg(QDir::toNativeSeparators(folder), reason),
                          Mb::Critical, Platform::defaultTitle());
        return 2;
    }
    const QByteArray key =
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    m_lock = std::make_unique<QLockFile>(
        QDir(folder).filePath(QStringLiteral("server-%1.lock").arg(QString::fromLatin1(key))));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        platform().MsgBox(secondInstanceMessage(), Mb::OKOnly, Platform::defaultTitle());
        return 1;
    }
    QString error;
    int passwordsAsked = 0;
    while (!m_database.open(address, &error)) {
        // A server that wants a password the password file does not give:
        // the user types it, and it is kept in memory for this run only.
        if (m_database.problem() == Database::Problem::Password) {
            if (ServerPassword::ask(address, passwordsAsked++ > 0))
                continue;
            m_lock.reset();
            return 2;
        }
        if (m_database.problem() == Database::Problem::Server &&
            platform().MsgBox(error + QStringLiteral("\n\nRiprovare ora?"),
                              Mb::YesNo + Mb::Exclamation, Platform::defaultTitle()) == Mb::Yes)
            continue;
        if (m_database.problem() != Database::Problem::Server)
            platform().MsgBox(error, Mb::Critical, Platform::defaultTitle());
        m_lock.reset();
        return 2;
    }
    return kRunning;
}

int Startup::start(const QString& databasePath) {
    if (databasePath.startsWith(QLatin1String("postgresql://")) ||
        databasePath.startsWith(QLatin1String("postgres://"))) {
        const int code = startOnServer(databasePath);
        return code == kRunning ? showProgram() : code;
    }
    const QString path = QFileInfo(databasePath).absoluteFilePath();
    const QString shown = QDir::toNativeSeparators(path);
    // A folder made for the archive is the user's alone: it holds health data.
    const QString folder = QFileInfo(path).absolutePath();
    QString reason;
    if (!QFileInfo(folder).isDir() && !Files::makeFolder(folder, &reason)) {
        platform().MsgBox(QStringLiteral("Impossibile creare la cartella \"%1\" per l'archivio "
                                         "dei pazienti: %2.")
                              .arg(QDir::toNativeSeparators(folder), reason),
                          Mb::Critical, Platform::defaultTitle());
        return 2;
    }

    // The lock lives beside the archive's real file, so that a second name
    // through a link is the same archive. A lock left by a crashed run on
    // this computer names a process that no longer exists and is taken over;
    // one whose owner cannot be known is described, and the user decides.
    const QString lockPath =
        (QFileInfo(path).isFile() ? QFileInfo(path).canonicalFilePath() : path) +
        QStringLiteral(".lock");
    m_lock = std::make_unique<QLockFile>(lockPath);
    m_lock->setStaleLockTime(0);
    bool locked = m_lock->tryLock(0);
    if (!locked) {
        if (const auto doubt = ArchiveLock::unknownOwner(*m_lock, lockPath)) {
            if (platform().MsgBox(*doubt + QStringLiteral("\n\nRimuovere il blocco e avviare "
                                                          "Dentarc?"),
                                  Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2,
                                  Platform::defaultTitle()) != Mb::Yes) {
                m_lock.reset();
                return 2;
            }
            // A folder that holds something is never emptied on a guess.
            if (QFileInfo(lockPath).isDir() && !QDir().rmdir(lockPath)) {
                platform().MsgBox(ArchiveLock::folderNotEmpty(lockPath), Mb::Critical,
                                  Platform::defaultTitle());
                m_lock.reset();
                return 2;
            }
            QFile::remove(lockPath);
            locked = m_lock->tryLock(0);
        }
    }
    if (!locked) {
        const bool held = m_lock->error() == QLockFile::LockFailedError;
        m_lock.reset();
        if (held) {
            platform().MsgBox(secondInstanceMessage(), Mb::OKOnly, Platform::defaultTitle());
            return 1;
        }
        const bool folderTakesFiles = Files::canCreateIn(folder, &reason);
        // An archive whose folder takes no files (a read-only disk, an
        // immutable folder) could not save anything either.
        if (!folderTakesFiles && QFileInfo(path).isFile()) {
            platform().MsgBox(ArchiveTexts::readOnly(path, reason), Mb::Critical,
                              Platform::defaultTitle());
            return 2;
        }
        if (folderTakesFiles)
            reason = lockFileReason(lockPath);
        platform().MsgBox(
            QStringLiteral("Impossibile creare il file di blocco \"%1\" (%2): Dentarc deve poter "
                           "scrivere nella cartella \"%3\" dell'archivio dei pazienti.")
                .arg(QDir::toNativeSeparators(lockPath), reason, QDir::toNativeSeparators(folder)),
            Mb::Critical, Platform::defaultTitle());
        return 2;
    }

    // What the witnesses saw of the history, read before the opening: an
    // archive whose history was dropped would start a new one when opened.
    QString witnessCopy;
    QString witnessed =
        QFileInfo(path).isFile() ? Witnesses::findingForArchive(path, &witnessCopy) : QString();

    // Another program holding the archive may let it go: the user may try
    // again as often as needed.
    QString error;
    while (!m_database.open(path, &error)) {
        using P = Database::Problem;
        const P problem = m_database.problem();
        if (problem == P::Busy) {
            if (platform().MsgBox(error + QStringLiteral("\n\nRiprovare ora?"),
                                  Mb::YesNo + Mb::Exclamation, Platform::defaultTitle()) == Mb::Yes)
                continue;
        } else if (problem == P::Damaged || problem == P::NotDentarc || problem == P::Unreadable ||
                   problem == P::Folder) {
            // The menu is out of reach: the restore is offered here. A copy
            // refused (damaged, not an archive) or a list left with Annulla
            // brings the question back, until the user answers No.
            if (platform().MsgBox(error + QStringLiteral("\n\nRipristinare una copia di "
                                                         "sicurezza?"),
                                  Mb::YesNo + Mb::Critical, Platform::defaultTitle()) == Mb::Yes) {
                const QString copy = ArchiveCommands::chooseCopy(nullptr, path);
                QString message;
                if (!copy.isEmpty()) {
                    const bool restored = ArchiveCommands::putInPlace(
                        path, copy, &message, ArchiveCommands::askToRestoreAltered);
                    platform().MsgBox(message, restored ? Mb::Information : Mb::Critical,
                                      Platform::defaultTitle());
                    // The archive is the copy's now: its history is judged anew.
                    if (restored)
                        witnessed = Witnesses::findingForArchive(path, &witnessCopy);
                }
                continue;
            }
        } else {
            platform().MsgBox(error, Mb::Critical, Platform::defaultTitle());
        }
        m_lock.reset();
        return 2;
    }
    // Before the copy at start: a copy of an altered history must not be
    // the only witness left.
    ArchiveCommands::warnIfHistoryAltered(m_database, witnessed, witnessCopy);
    ArchiveCommands::copyIfDue(m_database);
    ArchiveCommands::warnIfSecondCopiesOld();
    return showProgram();
}

// The archive is open: the values kept of an unordered end are offered, and
// the program shows its splash.
int Startup::showProgram() {
    Database::setCurrent(&m_database);
    DataHandlers::installDefaultReporter(m_database.session());
    offerRecovery();
    m_keeper = std::make_unique<RecoveryKeeper>(&m_database, m_laterRecovery);
    m_end = std::make_unique<OrderlyEnd>(m_keeper.get());
    forms().setCurrentPatient(&m_patient);
    forms().setPractice(&m_practice);
    ShellNavigator::install();
    forms().show<frmSplash>();
    return kRunning;
}

// Values typed in a run that did not end in order (a crash, a power cut, a
// lost display) are offered back before anything else.
void Startup::offerRecovery() {
    m_laterRecovery = RecoveryOffer::offer(m_database);
}

void Startup::finish() {
    forms().unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_end.reset();
    // Nothing pending any more: the recovery record is emptied.
    if (m_keeper)
        m_keeper->keepNow();
    m_keeper.reset();
    // Every orderly end leaves a copy of the archive as it was left (the
    // server keeps its own).
    if (m_database.isOpen() && !m_database.isServer() && forms().loaded().isEmpty())
        ArchiveCommands::makeCopy(m_database, false);
    // This workstation writes down the history it leaves (the copy of a
    // file archive did already).
    if (m_database.isOpen() && m_database.isServer())
        ArchiveCommands::witnessHistory(m_database);
    if (Database::current() == &m_database)
        Database::setCurrent(nullptr);
    if (&forms().currentPatient() == &m_patient)
        forms().setCurrentPatient(nullptr);
    if (&forms().practice() == &m_practice)
        forms().setPractice(nullptr);
    m_database.close();
    m_lock.reset();
}
