/*
 * Finds out whether an archive's change history was cut short or removed, by comparing it with
 * heads of that history seen earlier. These come from the local settings and from the archive's
 * copies: a file's copies are opened and read, a server's have the head in a small text beside
 * them. Finding functions gather these witnesses, compare each with the history now and put the
 * strongest contradiction into words. Recording functions go the other way and store a new head in
 * the settings, normally after checking that it doesn't contradict the one kept there. Both sides
 * share the settings entry under `keyOf`.
 */
#include "witnesses.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <functional>
#include <optional>

#include "archivechecks.h"
#include "backup.h"
#include "files.h"
#include "history.h"
#include "historycheck.h"
#include "historyhead.h"
#include "localsettings.h"
#include "serverbackup.h"

namespace Witnesses {

namespace {

// Beside a copy of a server's archive: the head its history had.
const QString kBeside = QStringLiteral(".storia");

// An empty `copy` marks the witness from the settings; `findingFor` relies on this to break ties.
struct Witness {
    History::Head head;
    QString named;  // "la copia del ..." or "questa postazione (...)"
    QString copy;   // the copy's path, when a copy
};

QString shownWhen(const QDateTime& when) {
    return QLocale().toString(when, QStringLiteral("dd/MM/yyyy HH:mm"));
}

bool isServer(const QString& archive) {
    return archive.startsWith(QLatin1String("postgresql://")) ||
           archive.startsWith(QLatin1String("postgres://"));
}

// The settings' witness: the head, "@", and when it was written down.
std::optional<Witness> fromSettings(const QString& archive) {
    const QString kept = LocalSettings::historyWitness(keyOf(archive));
    // Without an "@" the index is -1: `left(-1)` gives the whole text as the head, and the date is
    // sought in that same text. A time that doesn't parse only drops the date from the name; the
    // head still counts.
    const qsizetype at = kept.indexOf(QLatin1Char('@'));
    const auto head = History::Head::fromText(kept.left(at));
    if (!head)
        return std::nullopt;
    const QDateTime when = QDateTime::fromString(kept.mid(at + 1), Qt::ISODate);
    return Witness{*head,
                   when.isValid() ? QStringLiteral("questa postazione (il %1)").arg(shownWhen(when))
                                  : QStringLiteral("questa postazione"),
                   QString()};
}

// Runs `read` on a read-only connection of its own to an archive (a file
// or a server's address); nothing is read when it cannot be opened.
void readArchive(const QString& archive, const std::function<void(const QSqlDatabase&)>& read) {
    // The inner block makes the handle given to `read` go away before `removeDatabase`, which Qt
    // requires: a connection removed while handles or queries still use it leaves them broken. So
    // `read` must copy out what it needs and keep neither the database nor a query.
    const QString name = ArchiveChecks::connectionName(QStringLiteral("witness"));
    {
        QString problem;
        if (ArchiveChecks::openToRead(archive, name, &problem))
            read(QSqlDatabase::database(name, false));
        QSqlDatabase::database(name, false).close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Empty both when the file cannot be opened and when its head cannot be read.
std::optional<History::Head> headOfFile(const QString& file) {
    std::optional<History::Head> head;
    readArchive(file, [&](const QSqlDatabase& db) { head = History::headOf(db); });
    return head;
}

// The copies of a file archive that witness its history now.
QList<Witness> fromCopies(const QString& archive) {
    QList<Witness> witnesses;
    const QDateTime restored = LocalSettings::lastRestore(keyOf(archive));
    QStringList folders{Backup::folderFor(archive)};
    if (Backup::isSecondFolderThere(LocalSettings::copyAlsoIn()))
        folders << LocalSettings::copyAlsoIn();
    for (const QString& folder : std::as_const(folders))
        for (const Backup::Copy& c : Backup::list(folder)) {
            // Copies older than the last restore saw the history that the restore replaced;
            // counted here, they would report a legitimate restore as a loss. A copy made at the
            // very moment of the restore still counts.
            if (c.beforeRestore || c.altered || !c.path.endsWith(QLatin1String(".db")) ||
                (restored.isValid() && c.made < restored))
                continue;
            if (const auto head = headOfFile(c.path))
                witnesses << Witness{
                    *head, QStringLiteral("la copia del %1").arg(shownWhen(c.made)), c.path};
        }
    return witnesses;
}

// The copies of a server's archive that witness its history: the heads
// written beside them.
QList<Witness> fromServerCopies(const QString& archive) {
    QList<Witness> witnesses;
    const QDateTime restored = LocalSettings::lastRestore(keyOf(archive));
    for (const Backup::Copy& c : Backup::list(ServerBackup::folderFor(archive))) {
        if (restored.isValid() && c.made < restored)
            continue;
        // The dump itself isn't opened. A copy whose text is absent or doesn't parse as a head is
        // passed over, not reported.
        QFile beside(c.path + kBeside);
        if (!beside.open(QIODevice::ReadOnly))
            continue;
        if (const auto head =
                History::Head::fromText(QString::fromUtf8(beside.readAll()).trimmed()))
            witnesses << Witness{*head, QStringLiteral("la copia del %1").arg(shownWhen(c.made)),
                                 c.path};
    }
    return witnesses;
}

QString clauseOf(const Witness& w, History::Beside beside, const History::Head& archive) {
    if (beside == History::Beside::Removed)
        return QStringLiteral(
                   "%1 ha visto %2 voci della storia delle modifiche; l'archivio non ha più la "
                   "storia")
            .arg(w.named)
            .arg(w.head.entries);
    QString clause = QStringLiteral(
                         "%1 ha visto %2 voci della storia delle modifiche, fino alla n. %3; "
                         "l'archivio ne ha %4")
                         .arg(w.named)
                         .arg(w.head.entries)
                         .arg(w.head.lastId)
                         .arg(archive.entries);
    // A count that isn't lower would look as if nothing were lost, so the clause adds what
    // differs. With a witness of 120 entries up to n. 130, an archive of 90 gets the plain clause;
    // one of 125 also gets ", ma la n. 130 non è più quella".
    if (archive.entries >= w.head.entries)
        clause += QStringLiteral(", ma la n. %1 non è più quella").arg(w.head.lastId);
    return clause;
}

}  // namespace

QString keyOf(const QString& archive) {
    if (isServer(archive))
        return archive;
    // The canonical path gives one key to a file reached through different links. It is empty for
    // a file that doesn't exist, hence the absolute path then.
    const QFileInfo info(archive);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

// An empty result means either no contradiction or a head that could not be read; `unreadable`
// tells them apart. It is only ever set to true here, so the caller must start it at false, and
// `copyNamed` is left untouched when nothing is found.
QString findingFor(const QSqlDatabase& db, const QString& archive, QString* copyNamed,
                   bool* unreadable) {
    const std::optional<History::Head> now = History::headOf(db);
    if (!now) {
        if (unreadable)
            *unreadable = true;
        return QString();  // the check of the chain says why
    }
    QList<Witness> witnesses;
    if (const auto settings = fromSettings(archive))
        witnesses << *settings;
    witnesses += isServer(archive) ? fromServerCopies(archive) : fromCopies(archive);
    const Witness* strongest = nullptr;
    History::Beside found = History::Beside::Extends;
    for (const Witness& w : std::as_const(witnesses)) {
        const History::Beside beside = History::compare(db, *now, w.head);
        // One witness that cannot be compared doesn't stop the others from being heard.
        if (beside == History::Beside::Unreadable && unreadable)
            *unreadable = true;
        if (beside != History::Beside::Shortened && beside != History::Beside::Removed)
            continue;
        // The witness with the most entries wins. On a tie a copy replaces the settings' witness,
        // so that `copyNamed` can point to a file: settings at 120 and a copy at 120 give the
        // copy. Between two tied copies the first listed stays.
        if (!strongest || w.head.entries > strongest->head.entries ||
            (w.head.entries == strongest->head.entries && strongest->copy.isEmpty())) {
            strongest = &w;
            found = beside;
        }
    }
    if (!strongest)
        return QString();
    if (copyNamed)
        *copyNamed = strongest->copy;
    return clauseOf(*strongest, found, *now);
}

// Goes from witnesses to the archive itself: only when no witness contradicts it does it look for
// a missing history, or else test the tail of the chain. Unlike in `findingFor`, `unreadable` is
// assigned on each call, and it can be true beside a finding.
QString quickFinding(const QSqlDatabase& db, const QString& archive, const QString& path,
                     QString* copyNamed, bool* unreadable) {
    constexpr int kTail = 20;
    bool failed = false;
    QString finding = findingFor(db, archive, copyNamed, &failed);
    // After a failed comparison the head is left empty, which skips both checks below.
    const std::optional<History::Head> head = failed ? std::nullopt : History::headOf(db);
    qint64 broken = 0;
    if (finding.isEmpty() && head && !head->present) {
        if (ArchiveChecks::historyDue(db, path))
            finding = History::missingClause();
    } else if (finding.isEmpty() && head) {
        // Three answers: holds, broken (with the place in `broken`), or empty when it cannot be
        // told, which counts as unreadable and not as a break.
        const std::optional<bool> holds = History::tailHolds(db, kTail, &broken);
        if (!holds)
            failed = true;
        else if (!*holds)
            finding = History::brokenAtClause(broken);
    }
    if (unreadable)
        *unreadable = failed || !head;
    return finding;
}

// Empty when the copy could not be opened or judged; an empty string inside means it was read and
// nothing was found. The copy's history is compared with the witnesses of `archive`, not with the
// archive's present content.
std::optional<QString> quickFindingOfCopy(const QString& copyFile, const QString& archive) {
    std::optional<QString> finding;
    readArchive(copyFile, [&](const QSqlDatabase& db) {
        bool unreadable = false;
        const QString found = quickFinding(db, archive, copyFile, nullptr, &unreadable);
        if (!unreadable)
            finding = found;
    });
    return finding;
}

// An archive that cannot be opened or read gives an empty text too, the same as no finding.
QString findingForArchive(const QString& archive, QString* copyNamed) {
    QString finding;
    readArchive(archive,
                [&](const QSqlDatabase& db) { finding = findingFor(db, archive, copyNamed); });
    return finding;
}

namespace {

// The text to write down for a head, "" when it must not replace what this
// workstation saw (it does not extend it), nothing when that cannot be told.
std::optional<QString> witnessText(const History::Head& head, const QSqlDatabase& db,
                                   const QString& archive, bool restored) {
    if (!head.present)
        return QString();
    // A restore may rightly bring back a shorter history, so the comparison is skipped. With 120
    // entries kept and 90 in the archive, an ordinary call returns "" and the 120 stay; after a
    // restore the 90 are written.
    if (!restored)
        if (const auto kept = fromSettings(archive)) {
            const History::Beside beside = History::compare(db, head, kept->head);
            if (beside == History::Beside::Unreadable)
                return std::nullopt;
            if (beside == History::Beside::Shortened || beside == History::Beside::Removed)
                return QString();
        }
    // The form that `fromSettings` splits again at the "@".
    return head.text() + QLatin1Char('@') + QDateTime::currentDateTime().toString(Qt::ISODate);
}

std::optional<QString> witnessOfFile(const QString& file, const QString& archive, bool restored) {
    std::optional<QString> text;
    readArchive(file, [&](const QSqlDatabase& db) {
        if (const auto head = History::headOf(db))
            text = witnessText(*head, db, archive, restored);
    });
    return text;
}

}  // namespace

// Empty when the server cannot be reached, the head cannot be read or the archive has no history.
std::optional<QString> headBefore(const QString& address) {
    std::optional<QString> text;
    readArchive(address, [&](const QSqlDatabase& db) {
        if (const auto head = History::headOf(db); head && head->present)
            text = head->text();
    });
    return text;
}

void writeBeside(const QString& copyFile, const QString& address, const QString& head) {
    QFile beside(copyFile + kBeside);
    if (beside.open(QIODevice::WriteOnly | QIODevice::Truncate))
        beside.write(head.toUtf8());
    beside.close();
    Files::setPermissionsByFolder(beside.fileName());
    // This workstation saw it too, unless it saw more.
    const auto kept = fromSettings(address);
    const auto seen = History::Head::fromText(head);
    // No connection is at hand for `History::compare`, so the entry counts decide. With 120 kept,
    // a head of 120 is written again with a fresh time, while one of 119 changes nothing.
    if (seen && (!kept || kept->head.entries <= seen->entries))
        write(address,
              head + QLatin1Char('@') + QDateTime::currentDateTime().toString(Qt::ISODate));
}

// Gives the text without storing it; passing it to `write` is up to the caller.
std::optional<QString> witnessOf(const QString& copyFile, const QString& archive) {
    return witnessOfFile(copyFile, archive, false);
}

// An empty witness means "leave what is kept", so callers can pass on a refusal as it is.
void write(const QString& archive, const QString& witness) {
    if (!witness.isEmpty())
        LocalSettings::setHistoryWitness(keyOf(archive), witness);
}

void record(const QSqlDatabase& db, const QString& archive, bool restored) {
    // A refused head and one that could not be compared both become "", and the kept witness
    // survives.
    if (const auto head = History::headOf(db))
        write(archive, witnessText(*head, db, archive, restored).value_or(QString()));
}

void recordFromFile(const QString& file, const QString& archive, bool restored) {
    write(archive, witnessOfFile(file, archive, restored).value_or(QString()));
}

}  // namespace Witnesses
