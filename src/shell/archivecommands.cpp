#include "archivecommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "backup.h"
#include "database.h"
#include "files.h"
#include "form.h"
#include "frmInizio.h"
#include "platform.h"

namespace ArchiveCommands {

namespace {

const QString kProgress =
    QStringLiteral("Copia di sicurezza dell'archivio dei pazienti in corso...");

Backup::Result copyWithProgress(Database& db, bool beforeRestore = false) {
    const Backup::Result result = Backup::make(
        db.connection(), Backup::folderFor(db.path()),
        [](qint64 done, qint64 total) { platform().progress(kProgress, done, total); },
        QDateTime::currentDateTime(), beforeRestore);
    platform().progress(kProgress, 1, 1);
    return result;
}

QString when(const QDateTime& made) {
    return QLocale().toString(made, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString notAnArchive(const QString& path) {
    return QStringLiteral("Il file \"%1\" non è un archivio di Dentarc: non può essere "
                          "ripristinato. L'archivio dei pazienti non è stato modificato.")
        .arg(QDir::toNativeSeparators(path));
}

QString damagedCopy(const QString& path, const QString& problem) {
    return QStringLiteral("La copia \"%1\" è danneggiata (%2) e non può essere ripristinata. "
                          "L'archivio dei pazienti non è stato modificato.")
        .arg(QDir::toNativeSeparators(path), problem);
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

// Puts a copy in place of the open archive, which is set aside as it is.
bool replaceOpenArchive(Database& db, const QString& copy) {
    const QString path = db.path();
    db.close();
    QString message;
    const bool ok = putInPlace(path, copy, &message);
    QString error;
    if (!db.open(path, &error))
        message += QStringLiteral("\n\n") + error;
    platform().MsgBox(message, ok ? Mb::Information : Mb::Critical, Platform::defaultTitle());
    return ok;
}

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
    const QString copy = chooseCopy(menu, db.path());
    if (copy.isEmpty() || !releaseArchive(menu))
        return;
    replaceOpenArchive(db, copy);
    if (menu && menu->isVisible()) {
        forms().hide(menu);
        forms().show(menu);
    }
}

}  // namespace

bool makeCopy(Database& db, bool tellSuccess) {
    Backup::Result result = copyWithProgress(db);
    // Another program holding the archive: the user may try again or do
    // without this copy.
    while (!result.ok && result.busy &&
           platform().MsgBox(result.message +
                                 QStringLiteral("\n\nRiprovare ora? (No: per ora nessuna copia)"),
                             Mb::YesNo + Mb::Exclamation, Platform::defaultTitle()) == Mb::Yes)
        result = copyWithProgress(db);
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
    Backup::prune(Backup::folderFor(db.path()));
    if (tellSuccess)
        platform().MsgBox(QStringLiteral("Copia di sicurezza creata:\n\"%1\".")
                              .arg(QDir::toNativeSeparators(result.path)),
                          Mb::Information, Platform::defaultTitle());
    return true;
}

void copyIfDue(Database& db) {
    if (Backup::due(Backup::folderFor(db.path())))
        makeCopy(db, false);
}

QString chooseCopy(QWidget* parent, const QString& archivePath) {
    const QList<Backup::Copy> copies = Backup::list(Backup::folderFor(archivePath));
    QList<QStringList> rows;
    for (const Backup::Copy& c : copies) {
        const auto patients = Database::countPatients(c.path);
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

bool putInPlace(const QString& archivePath, const QString& copyPath, QString* message) {
    const QString shownCopy = QDir::toNativeSeparators(copyPath);
    if (!Database::isDentarcFile(copyPath)) {
        *message = notAnArchive(copyPath);
        return false;
    }
    QString problem;
    qint64 patients = 0;
    if (!Database::checkCopy(copyPath, &problem, &patients)) {
        *message = damagedCopy(copyPath, problem);
        return false;
    }
    const QString incoming = archivePath + QStringLiteral(".ripristino");
    QFile::remove(incoming);
    QString reason;
    if (!QFile::copy(copyPath, incoming) || !Files::syncFile(incoming)) {
        QFile::remove(incoming);
        *message = QStringLiteral("Impossibile ripristinare la copia: impossibile scrivere nella "
                                  "cartella dell'archivio. L'archivio dei pazienti non è stato "
                                  "modificato.");
        return false;
    }
    QFile::setPermissions(incoming, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString aside;
    if (QFileInfo::exists(archivePath)) {
        aside = archivePath + QStringLiteral(".messo-da-parte-") +
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
        if (!Files::replace(archivePath, aside, &reason)) {
            QFile::remove(incoming);
            *message = QStringLiteral("Impossibile mettere da parte l'archivio attuale (%1): la "
                                      "copia non è stata ripristinata.")
                           .arg(reason);
            return false;
        }
        QFile::remove(archivePath + QStringLiteral("-journal"));
    }
    if (!Files::replace(incoming, archivePath, &reason)) {
        if (!aside.isEmpty())
            Files::replace(aside, archivePath, nullptr);
        QFile::remove(incoming);
        *message = QStringLiteral("Impossibile ripristinare la copia: %1. L'archivio dei pazienti "
                                  "è quello di prima.")
                       .arg(reason);
        return false;
    }
    *message = QStringLiteral("Ripristinata la copia \"%1\" (%2 pazienti).")
                   .arg(shownCopy, QLocale().toString(patients));
    if (!aside.isEmpty())
        *message += QStringLiteral(" L'archivio di prima è stato messo da parte così com'era "
                                   "in \"%1\".")
                        .arg(QDir::toNativeSeparators(aside));
    return true;
}

void restore(Form* menu) {
    Database* db = Database::current();
    if (!db || !db->isOpen())
        return;
    const QString chosenPath = chooseCopy(menu, db->path());
    if (chosenPath.isEmpty())
        return;
    Backup::Copy copy{chosenPath, Backup::madeOf(QFileInfo(chosenPath).fileName())
                                      .value_or(QFileInfo(chosenPath).lastModified()),
                      QFileInfo(chosenPath).size()};
    if (platform().MsgBox(QStringLiteral("Ripristinare la copia del %1? L'archivio attuale sarà "
                                         "prima conservato come copia di sicurezza.")
                              .arg(when(copy.made)),
                          Mb::YesNo + Mb::Exclamation, QStringLiteral("Attenzione!")) != Mb::Yes)
        return;
    if (!Database::isDentarcFile(copy.path)) {
        platform().MsgBox(notAnArchive(copy.path),
                          Mb::Critical, Platform::defaultTitle());
        return;
    }
    QString problem;
    qint64 patients = 0;
    if (!Database::checkCopy(copy.path, &problem, &patients)) {
        platform().MsgBox(damagedCopy(copy.path, problem),
                          Mb::Critical, Platform::defaultTitle());
        return;
    }
    if (!releaseArchive(menu))
        return;
    // The archive as it is now is kept first; a damaged one is set aside as
    // it is instead.
    const Backup::Result kept = copyWithProgress(*db, true);
    QString damage;
    if (!kept.ok && !db->isSound(&damage)) {
        replaceOpenArchive(*db, copy.path);
        forms().hide(menu);
        forms().show(menu);
        return;
    }
    if (!kept.ok) {
        platform().MsgBox(kept.message + QStringLiteral(" Il ripristino è annullato."),
                          Mb::Exclamation, Platform::defaultTitle());
        return;
    }
    const QString path = db->path();
    const QString incoming = path + QStringLiteral(".ripristino");
    QFile::remove(incoming);
    QString reason;
    bool ok = QFile::copy(copy.path, incoming) && Files::syncFile(incoming);
    if (ok) {
        QFile::setPermissions(incoming, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        db->close();
        ok = Files::replace(incoming, path, &reason);
    } else {
        reason = QStringLiteral("impossibile scrivere nella cartella dell'archivio");
    }
    QString error;
    if (ok && !db->open(path, &error)) {
        // The copy does not open after all: the archive kept a moment ago
        // goes back in its place.
        reason = error;
        ok = false;
        QFile::copy(kept.path, incoming);
        Files::replace(incoming, path, nullptr);
    }
    QFile::remove(incoming);
    if (!ok) {
        if (!db->isOpen())
            db->open(path, &error);
        platform().MsgBox(QStringLiteral("Impossibile ripristinare la copia: %1. L'archivio dei "
                                         "pazienti è quello di prima.")
                              .arg(reason),
                          Mb::Critical, Platform::defaultTitle());
    } else {
        platform().MsgBox(
            QStringLiteral("Ripristinata la copia del %1 (%2 pazienti). L'archivio di prima è "
                           "conservato nella copia \"%3\".")
                .arg(when(copy.made), QLocale().toString(patients),
                     QDir::toNativeSeparators(kept.path)),
            Mb::Information, Platform::defaultTitle());
    }
    // The menu becomes active again: the card's record set is read anew.
    forms().hide(menu);
    forms().show(menu);
}

}  // namespace ArchiveCommands
