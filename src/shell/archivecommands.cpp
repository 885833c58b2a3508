#include "archivecommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "archivechecks.h"
#include "archivetexts.h"
#include "backup.h"
#include "database.h"
#include "files.h"
#include "form.h"
#include "frmInizio.h"
#include "history.h"
#include "historycheck.h"
#include "historyhead.h"
#include "localsettings.h"
#include "platform.h"
#include "restore.h"
#include "schema.h"
#include "serverbackup.h"
#include "thinning.h"
#include "witnesses.h"

namespace ArchiveCommands {

namespace {

const QString kProgress =
    QStringLiteral("Copia di sicurezza dell'archivio dei pazienti in corso...");

Backup::Result copyWithProgress(Database& db, const QString& folder, bool beforeRestore = false) {
    // A wait for another copy into the folder, or for another program
    // holding the archive, shows at once and can be cancelled.
    const Backup::Result result = Backup::make(
        db.connection(), folder,
        [](qint64 done, qint64 total) { platform().progress(kProgress, done, total); },
        Backup::now(), beforeRestore,
        [](qint64 elapsed) {
            return platform().waitCancellable(
                QStringLiteral("La copia di sicurezza aspetta che un altro programma finisca di "
                               "usare l'archivio o la cartella delle copie..."),
                elapsed);
        });
    platform().progress(kProgress, 1, 1);
    return result;
}

// Thins a folder of copies after a new one; a clock proved wrong is told of
// once a day.
void thin(const QString& folder, const QDateTime& lastSave = {}) {
    const Backup::Thinning thinning = Backup::prune(folder, Backup::now(), lastSave);
    const QString warning = Backup::clockWarning(thinning);
    const QDate today = QDate::currentDate();
    if (warning.isEmpty() || LocalSettings::lastClockWarning() == today)
        return;
    LocalSettings::setLastClockWarning(today);
    platform().MsgBox(warning, Mb::Exclamation, Platform::defaultTitle());
}

QString when(const QDateTime& made) {
    return QLocale().toString(made, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(QLocale().toString(bytes / (1024.0 * 1024.0), 'f', 1));
}

// Every window but the menu lets go of the archive, saving what was typed;
// false (and the user told) when one cannot.
bool releaseArchive(Form* menu) {
    for (Form* f : forms().loaded()) {
        if (f != menu && !forms().unload(f)) {
            platform().MsgBox(QStringLiteral("Il ripristino è annullato: i dati di una finestra "
                                             "non possono essere salvati."),
                              Mb::Exclamation, Platform::defaultTitle());
            return false;
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

std::optional<Restore::Incoming> chooseCheckedCopy(Form* menu, const QString& archivePath,
                                                   bool confirm);
bool swapOpenArchive(Database& db, const Restore::Incoming& incoming, const QString& kept);

void offerRestoreOfDamaged(Database& db, const QString& problem) {
    if (platform().MsgBox(
            QStringLiteral("L'archivio dei pazienti è danneggiato (%1): la copia di sicurezza "
                           "appena fatta non ha superato il controllo ed è stata eliminata.\n\n"
                           "Ripristinare subito una copia di sicurezza? L'archivio danneggiato "
                           "sarà messo da parte così com'è.")
                .arg(problem),
            Mb::YesNo + Mb::Critical, Platform::defaultTitle()) != Mb::Yes)
        return;
    // The main menu stays, when it is there, and reads the archive anew.
    Form* menu = forms().find<frmInizio>();
    // The user has just agreed to the restore: the copy is not asked for
    // again.
    const std::optional<Restore::Incoming> incoming = chooseCheckedCopy(menu, db.path(), false);
    if (!incoming)
        return;
    if (!releaseArchive(menu)) {
        Restore::discard(*incoming);
        return;
    }
    swapOpenArchive(db, *incoming, QString());
    if (menu && menu->isVisible()) {
        forms().hide(menu);
        forms().show(menu);
    }
}

// The copy in the second folder, when it is set and there (an external disk
// that is plugged in); a disk that is not there is no error: the warning at
// start tells when its copies grow old.
void copyAlsoInSecondFolder(Database& db) {
    const QString folder = LocalSettings::copyAlsoIn();
    if (!Backup::isSecondFolderThere(folder))
        return;
    const Backup::Result result = copyWithProgress(db, folder);
    if (!result.ok) {
        // The message names the folder and says the copy was not made.
        platform().MsgBox(result.message, Mb::Exclamation, Platform::defaultTitle());
        return;
    }
    LocalSettings::setLastCopyAlsoIn(QDateTime::currentDateTime());
    thin(folder, Backup::lastSaveOf(db.path()));
}

// A copy of the shared archive, on demand: made by the server's own tool
// while a box that can cancel it shows.
bool copyServerArchive(Database& db) {
    const QString folder = ServerBackup::folderFor(db.path());
    const Backup::Result result = ServerBackup::make(db.path(), folder, [](qint64 elapsed) {
        return platform().waitCancellable(
            QStringLiteral("Copia di sicurezza dell'archivio condiviso in corso..."), elapsed);
    });
    if (!result.ok) {
        platform().MsgBox(result.message, Mb::Exclamation, Platform::defaultTitle());
        return false;
    }
    thin(folder);
    platform().MsgBox(QStringLiteral("Copia di sicurezza dell'archivio condiviso creata:\n\"%1\".")
                          .arg(QDir::toNativeSeparators(result.path)),
                      Mb::Information, Platform::defaultTitle());
    return true;
}

}  // namespace

bool makeCopy(Database& db, bool tellSuccess) {
    if (db.isServer())
        return tellSuccess && copyServerArchive(db);
    Backup::Result result = copyWithProgress(db, Backup::folderFor(db.path()));
    // Another program holding the archive: the user may try again or do
    // without this copy.
    while (!result.ok && result.busy &&
           platform().MsgBox(
               result.message + QStringLiteral("\n\nRiprovare ora? (No: per ora nessuna copia)"),
               Mb::YesNo + Mb::Exclamation, Platform::defaultTitle()) == Mb::Yes)
        result = copyWithProgress(db, Backup::folderFor(db.path()));
    if (!result.ok && result.busy)
        return false;
    if (!result.ok) {
        // A copy that fails because the archive itself is damaged: that is
        // what the user must hear, with the restore at hand.
        QString problem;
        if (!db.isSound(&problem)) {
            offerRestoreOfDamaged(db, problem);
            return false;
        }
        platform().MsgBox(result.message, Mb::Exclamation, Platform::defaultTitle());
        return false;
    }
    thin(Backup::folderFor(db.path()), Backup::lastSaveOf(db.path()));
    copyAlsoInSecondFolder(db);
    if (tellSuccess && !result.altered.isEmpty())
        platform().MsgBox(
            QStringLiteral("Copia di sicurezza creata:\n\"%1\".\n\nLa storia delle modifiche "
                           "dell'archivio è stata alterata fuori da Dentarc (%2): la copia è "
                           "segnata come tale, e le copie fatte prima restano.")
                .arg(QDir::toNativeSeparators(result.path), result.altered),
            Mb::Exclamation, Platform::defaultTitle());
    else if (tellSuccess)
        platform().MsgBox(QStringLiteral("Copia di sicurezza creata:\n\"%1\".")
                              .arg(QDir::toNativeSeparators(result.path)),
                          Mb::Information, Platform::defaultTitle());
    return true;
}

void warnIfHistoryAltered(Database& db, const QString& witnessed, const QString& witnessCopy) {
    const QSqlDatabase conn = db.connection();
    QString copy = witnessCopy;
    const QString finding = witnessed.isEmpty()
                                ? Witnesses::quickFinding(conn, db.path(), db.path(), &copy)
                                : witnessed;
    if (finding.isEmpty())
        return;
    const QString todo =
        copy.isEmpty() ? QStringLiteral(
                             "Controllare l'archivio (dentarc --check) e, se necessario, "
                             "ripristinare una copia di sicurezza con Archivio > Ripristina copia "
                             "di sicurezza...")
                       : QStringLiteral(
                             "La copia \"%1\" conserva la storia com'era: per ritrovarla, "
                             "ripristinarla con Archivio > Ripristina copia di sicurezza...")
                             .arg(QDir::toNativeSeparators(copy));
    platform().MsgBox(QStringLiteral("La storia delle modifiche dell'archivio dei pazienti è "
                                     "stata alterata fuori da Dentarc: %1.\n\n%2")
                          .arg(finding, todo),
                      Mb::Exclamation, Platform::defaultTitle());
}

void witnessHistory(Database& db) {
    if (db.isOpen())
        Witnesses::record(db.connection(), db.path());
}

QString serverRestoreText(const Database& db) {
    return QStringLiteral(
               "L'archivio condiviso \"%1\" è in uso anche dalle altre postazioni: una sua "
               "copia si ripristina in un database vuoto del server (Archivio > Archivio "
               "condiviso..., indicare il database vuoto, poi \"Ripristina una copia in questo "
               "database...\"), che si sceglie poi per tutte le postazioni.")
        .arg(db.path());
}

void copyIfDue(Database& db) {
    if (db.isServer())
        return;
    if (Backup::due(Backup::folderFor(db.path())))
        makeCopy(db, false);
}

void warnIfSecondCopiesOld(const QDateTime& now) {
    const QString folder = LocalSettings::copyAlsoIn();
    if (folder.isEmpty() || LocalSettings::lastOldCopyWarning() == now.date())
        return;
    const bool there = Backup::isSecondFolderThere(folder);
    // The copies in the folder when it is there, otherwise the last one
    // this computer made in it. A copy dated in the future proves nothing.
    QDateTime newest;
    if (there) {
        for (const Backup::Copy& c : Backup::list(folder)) {
            if (c.made <= now) {
                newest = c.made;
                break;
            }
        }
    } else {
        newest = LocalSettings::lastCopyAlsoIn();
    }
    if (newest.isValid() && newest.addDays(7) > now)
        return;
    const QString shown = QDir::toNativeSeparators(folder);
    QString text =
        newest.isValid()
            ? QStringLiteral(
                  "L'ultima copia di sicurezza in \"%1\" è del %2, più di "
                  "sette giorni fa.")
                  .arg(shown, QLocale().toString(newest, QStringLiteral("dd/MM/yyyy")))
            : QStringLiteral("In \"%1\" non c'è ancora nessuna copia di sicurezza.").arg(shown);
    text += there ? QStringLiteral(" Alla chiusura di Dentarc vi sarà fatta una nuova copia.")
                  : QStringLiteral(
                        " La cartella ora non si raggiunge: collegare il disco "
                        "esterno prima di chiudere Dentarc, che vi farà una nuova copia.");
    LocalSettings::setLastOldCopyWarning(now.date());
    platform().MsgBox(text, Mb::Exclamation, QStringLiteral("Copia anche in"));
}

void chooseSecondFolder(QWidget* parent) {
    const QString current = LocalSettings::copyAlsoIn();
    const QString title = QStringLiteral("Copia anche in");
    if (!current.isEmpty()) {
        const int answer = platform().MsgBox(
            QStringLiteral("Le copie di sicurezza vanno anche in \"%1\".\n\nScegliere un'altra "
                           "cartella?\n\nSì: si sceglie un'altra cartella.\nNo: le copie non vi "
                           "vanno più.\nAnnulla: non cambia nulla.")
                .arg(QDir::toNativeSeparators(current)),
            Mb::YesNoCancel + Mb::Information, title);
        if (answer == Mb::Cancel)
            return;
        if (answer == Mb::No) {
            LocalSettings::setCopyAlsoIn(QString());
            LocalSettings::setLastCopyAlsoIn(QDateTime());
            return;
        }
    }
    const auto folder = platform().ShowFolder(
        parent, QStringLiteral("Copia anche in (per esempio un disco esterno)"), current);
    if (!folder || folder->isEmpty())
        return;
    const QString chosen = QFileInfo(*folder).absoluteFilePath();
    // Copies into the archive's own folder would be no second place.
    Database* db = Database::current();
    if (db && QFileInfo(chosen).canonicalFilePath() ==
                  QFileInfo(Backup::folderFor(db->path())).canonicalFilePath()) {
        platform().MsgBox(QStringLiteral("\"%1\" è già la cartella delle copie di sicurezza: "
                                         "scegliere un'altra cartella, per esempio su un disco "
                                         "esterno.")
                              .arg(QDir::toNativeSeparators(chosen)),
                          Mb::Exclamation, title);
        return;
    }
    QString reason;
    if (!Backup::markSecondFolder(chosen, &reason)) {
        platform().MsgBox(QStringLiteral("Nella cartella \"%1\" non si può scrivere (%2): "
                                         "scegliere un'altra cartella.")
                              .arg(QDir::toNativeSeparators(chosen), reason),
                          Mb::Exclamation, title);
        return;
    }
    if (chosen != current)
        LocalSettings::setLastCopyAlsoIn(QDateTime());
    LocalSettings::setCopyAlsoIn(chosen);
    platform().MsgBox(QStringLiteral("Alla chiusura di Dentarc, e a ogni copia fatta dal menu, "
                                     "le copie di sicurezza andranno anche in \"%1\", quando la "
                                     "cartella si raggiunge.")
                          .arg(QDir::toNativeSeparators(chosen)),
                      Mb::Information, title);
}

QString chooseCopy(QWidget* parent, const QString& archivePath) {
    const QList<Backup::Copy> copies = Backup::list(Backup::folderFor(archivePath));
    QList<QStringList> rows;
    for (const Backup::Copy& c : copies) {
        const auto patients = ArchiveChecks::countPatients(c.path);
        rows << QStringList{
            when(c.made), megabytes(c.size),
            patients ? QLocale().toString(*patients) : QStringLiteral("illeggibile")};
    }
    // A copy on an external disk, or another computer's.
    rows << QStringList{QStringLiteral("Sfoglia…"), QString(), QString()};
    const auto chosen = platform().ShowChoice(
        parent, QStringLiteral("Ripristina copia di sicurezza"),
        QStringLiteral("Scegliere la copia da ripristinare al posto dell'archivio attuale:"),
        {QStringLiteral("Data"), QStringLiteral("Dimensione"), QStringLiteral("Pazienti")}, rows);
    if (!chosen || *chosen < 0 || *chosen > copies.size())
        return QString();
    if (*chosen < copies.size())
        return copies[*chosen].path;
    return platform()
        .ShowOpen(parent, QStringLiteral("Archivio di Dentarc|*.db|Tutti i file|*.*"),
                  QStringLiteral("Ripristina copia di sicurezza"))
        .value_or(QString());
}

namespace {

// A restore puts an older history in place on purpose: this workstation
// writes down the history restored, and the copies made before it witness
// no more.
void noteRestore(const QString& archivePath) {
    LocalSettings::setLastRestore(Witnesses::keyOf(archivePath), QDateTime::currentDateTime());
    Witnesses::recordFromFile(archivePath, archivePath, true);
}

}  // namespace

bool askToRestoreAltered(const QString& question) {
    return platform().MsgBox(question, Mb::YesNo + Mb::Critical + Mb::DefaultButton2,
                             QStringLiteral("Attenzione!")) == Mb::Yes;
}

bool putInPlace(const QString& archivePath, const QString& copyPath, QString* message,
                const std::function<bool(const QString&)>& restoreAltered) {
    const Restore::Preparation prepared = Restore::prepare(archivePath, copyPath);
    if (!prepared.ok) {
        *message = prepared.message;
        return false;
    }
    const Restore::Incoming& incoming = prepared.incoming;
    if (!incoming.historyFinding.isEmpty() &&
        (!restoreAltered || !restoreAltered(Restore::alteredQuestion(incoming)))) {
        Restore::discard(incoming);
        *message = Restore::alteredRefusal(incoming);
        return false;
    }
    QString aside;
    QString reason;
    if (!Restore::swapIn(archivePath, incoming, &aside, &reason)) {
        Restore::discard(incoming);
        *message = QStringLiteral(
                       "Impossibile ripristinare %1: %2. L'archivio dei pazienti è quello di "
                       "prima.")
                       .arg(incoming.named, reason);
        return false;
    }
    noteRestore(archivePath);
    *message = QStringLiteral("Ripristinata %1 (%2).")
                   .arg(incoming.named, ArchiveTexts::patients(incoming.patients));
    if (!aside.isEmpty())
        *message += QStringLiteral(
                        " L'archivio di prima è stato messo da parte così com'era "
                        "in \"%1\".")
                        .arg(QDir::toNativeSeparators(aside));
    return true;
}

namespace {

// The copy the user chose, brought in, checked and agreed to; nothing when
// the user gave up. A copy refused, or one with an altered history the
// user would not take, brings the list back. When `confirm`, the user is
// asked to confirm the copy once it passed its checks.
std::optional<Restore::Incoming> chooseCheckedCopy(Form* menu, const QString& archivePath,
                                                   bool confirm) {
    for (;;) {
        const QString chosen = chooseCopy(menu, archivePath);
        if (chosen.isEmpty())
            return std::nullopt;
        const Restore::Preparation prepared = Restore::prepare(archivePath, chosen);
        if (!prepared.ok) {
            platform().MsgBox(prepared.message, Mb::Critical, Platform::defaultTitle());
            continue;
        }
        const Restore::Incoming& incoming = prepared.incoming;
        if (!incoming.historyFinding.isEmpty() &&
            !askToRestoreAltered(Restore::alteredQuestion(incoming))) {
            Restore::discard(incoming);
            continue;
        }
        if (confirm &&
            platform().MsgBox(
                QStringLiteral("Ripristinare %1 (%2)? L'archivio attuale sarà prima conservato "
                               "come copia di sicurezza.")
                    .arg(incoming.named, ArchiveTexts::patients(incoming.patients)),
                Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2,
                QStringLiteral("Attenzione!")) != Mb::Yes) {
            Restore::discard(incoming);
            return std::nullopt;
        }
        return incoming;
    }
}

// The copy brought in put in place of the open archive, which was kept as
// a copy (`kept`) or, when it could not be copied, stays set aside as it
// is. The archive is opened again on what is in place at the end.
bool swapOpenArchive(Database& db, const Restore::Incoming& incoming, const QString& kept) {
    const QString path = db.path();
    db.close();
    QString aside;
    QString reason;
    bool ok = Restore::swapIn(path, incoming, &aside, &reason);
    QString error;
    if (ok && !db.open(path, &error)) {
        // The copy does not open after all: the archive of before goes back.
        reason = error;
        ok = false;
        Restore::putBack(path, aside);
        aside.clear();
    }
    Restore::discard(incoming);
    if (!db.isOpen())
        db.open(path, &error);
    if (!ok) {
        platform().MsgBox(QStringLiteral("Impossibile ripristinare %1: %2. L'archivio dei "
                                         "pazienti è quello di prima.")
                              .arg(incoming.named, reason),
                          Mb::Critical, Platform::defaultTitle());
        return false;
    }
    noteRestore(path);
    QString text = QStringLiteral("Ripristinata %1 (%2).")
                       .arg(incoming.named, ArchiveTexts::patients(incoming.patients));
    if (!kept.isEmpty()) {
        // A checked copy of the archive of before exists: the file set
        // aside is not needed besides it.
        Restore::removeSetAside(aside);
        text += QStringLiteral(" L'archivio di prima è conservato nella copia \"%1\".")
                    .arg(QDir::toNativeSeparators(kept));
    } else if (!aside.isEmpty()) {
        text += QStringLiteral(
                    " L'archivio di prima è stato messo da parte così com'era in "
                    "\"%1\".")
                    .arg(QDir::toNativeSeparators(aside));
    }
    platform().MsgBox(text, Mb::Information, Platform::defaultTitle());
    return true;
}

}  // namespace

void restore(Form* menu) {
    Database* db = Database::current();
    if (!db || !db->isOpen())
        return;
    if (db->isServer()) {
        platform().MsgBox(serverRestoreText(*db), Mb::Information, Platform::defaultTitle());
        return;
    }
    const std::optional<Restore::Incoming> incoming = chooseCheckedCopy(menu, db->path(), true);
    if (!incoming)
        return;
    if (!releaseArchive(menu)) {
        Restore::discard(*incoming);
        return;
    }
    // The archive as it is now is kept first; a damaged one is set aside as
    // it is instead.
    const Backup::Result kept = copyWithProgress(*db, Backup::folderFor(db->path()), true);
    QString damage;
    if (!kept.ok && db->isSound(&damage)) {
        Restore::discard(*incoming);
        platform().MsgBox(kept.message + QStringLiteral(" Il ripristino è annullato."),
                          Mb::Exclamation, Platform::defaultTitle());
        return;
    }
    swapOpenArchive(*db, *incoming, kept.ok ? kept.path : QString());
    // The menu becomes active again: the card's record set is read anew.
    forms().hide(menu);
    forms().show(menu);
}

}  // namespace ArchiveCommands
