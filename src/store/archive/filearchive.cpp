#include "filearchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "accesscode.h"
#include "archivechecks.h"
#include "archivetexts.h"
#include "backup.h"
#include "dialect.h"
#include "files.h"
#include "history.h"
#include "newarchive.h"
#include "pastpictures.h"
#include "schema.h"

namespace FileArchive {

namespace {

bool fail(ArchiveProblem problem, const QString& message, ArchiveFailure* failure) {
    *failure = {problem, message};
    return false;
}

void removeConnection(const QString& connection) {
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Brings an archive of an earlier version up to date in one transaction: the
// columns it lacks, the pictures' table, and the default access code on the
// settings row. The pictures it holds stay where they are.
bool upgrade(QSqlDatabase& db, int version, const QList<const ColumnDef*>& missing,
             QString* errorMessage, QSqlError* failure) {
    if (!db.transaction()) {
        *failure = db.lastError();
        *errorMessage = ArchiveTexts::describe(*failure);
        return false;
    }
    QSqlQuery q(db);
    bool ok = true;
    bool splitAnswers = false;
    for (const ColumnDef* c : missing) {
        ok = ok && q.exec(Schema::addColumnStatement(*c));
        splitAnswers = splitAnswers || c->name == QLatin1String("clcansx");
    }
    if (splitAnswers)
        ok = ok && q.exec(Schema::splitAnswersStatement());
    ok = ok && q.exec(Schema::pictureTableStatement());
    ok = ok && q.exec(Schema::recoveryTableStatement());
    if (ok) {
        q.prepare(
            QStringLiteral("UPDATE Pazienti SET CodiceNote = ? WHERE CodiceNote IS NULL "
                           "AND ID = (SELECT MIN(ID) FROM Pazienti)"));
        q.addBindValue(AccessCode::hash(AccessCode::defaultCode()));
        ok = q.exec();
    }
    // The history starts with the values every patient has now.
    QSqlError unrecorded;
    if (ok && version < 5) {
        for (const QString& statement : History::fileStatements())
            ok = ok && q.exec(statement);
        if (ok && !History::start(db, &unrecorded)) {
            *failure = unrecorded;
            *errorMessage = ArchiveTexts::describe(*failure);
            db.rollback();
            return false;
        }
    }
    ok = ok && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::kSchemaVersion));
    if (!ok || !db.commit()) {
        *failure = q.lastError().isValid() ? q.lastError() : db.lastError();
        *errorMessage = ArchiveTexts::describe(*failure);
        db.rollback();
        return false;
    }
    return true;
}

// The file itself, before SQLite opens it: a folder, a file that cannot be
// read, one that is no database, one that cannot be written.
bool fileCanBeOpened(const QString& path, ArchiveFailure* failure) {
    const QFileInfo info(path);
    if (info.isDir())
        return fail(ArchiveProblem::Folder, ArchiveTexts::folderInPlace(path), failure);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(ArchiveProblem::Unreadable,
                    ArchiveTexts::unreadable(path, Files::reasonOf(errno)), failure);
    char header[16] = {};
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (got != 16 || QByteArray(header, 16) != QByteArray("SQLite format 3\0", 16))
        return fail(ArchiveProblem::NotDentarc, ArchiveTexts::notOurs(path), failure);
    if (!info.isWritable())
        return fail(ArchiveProblem::ReadOnly, ArchiveTexts::readOnly(path), failure);
    return true;
}

bool openExisting(const QString& connection, const QString& path, ArchiveFailure* failure) {
    if (!fileCanBeOpened(path, failure))
        return false;
    const QString notOurs = ArchiveTexts::notOurs(path);
    const QString readOnly = ArchiveTexts::readOnly(path);
    // A failure of the storage: another program holding the file is not
    // damage.
    auto failed = [&](const QSqlError& error, const QString& detail = QString()) {
        if (Dialect::failureOf(error) == Dialect::Failure::Busy)
            return fail(ArchiveProblem::Busy, ArchiveTexts::busy(path), failure);
        if (Dialect::failureOf(error) == Dialect::Failure::ReadOnly)
            return fail(ArchiveProblem::ReadOnly, readOnly, failure);
        return fail(
            ArchiveProblem::Damaged,
            ArchiveTexts::damaged(path, detail.isEmpty() ? ArchiveTexts::describe(error) : detail),
            failure);
    };

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    if (!db.open())
        return fail(ArchiveProblem::Unreadable,
                    ArchiveTexts::cannotOpen(path, ArchiveTexts::describe(db.lastError())),
                    failure);
    Dialect::configure(db);
    // Another program's lock is told after a short wait, not a long freeze.
    Dialect::setBusyTimeout(db, 1000);
    if (Dialect::isReadOnly(db))
        return fail(ArchiveProblem::ReadOnly, readOnly, failure);

    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next())
        return failed(q.lastError());
    if (q.value(0).toInt() != Schema::kApplicationId)
        return fail(ArchiveProblem::NotDentarc, notOurs, failure);
    // The version before the columns: a newer version's columns are not
    // this program's to judge.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return failed(q.lastError());
    const int version = q.value(0).toInt();
    if (version > Schema::kSchemaVersion)
        return fail(ArchiveProblem::Newer,
                    ArchiveTexts::newer(path, version, Schema::kSchemaVersion), failure);
    QString problem;
    QList<const ColumnDef*> later;
    if (!ArchiveChecks::checkSchema(db, &problem, &later))
        return failed(q.lastError(), problem);
    const bool older = version < Schema::kSchemaVersion || !later.isEmpty();
    q.finish();
    QSqlError upgradeError;
    if (older) {
        // The archive as this version found it stays as a checked copy.
        const Backup::Result copy = Backup::make(db, Backup::folderFor(path));
        if (!copy.ok)
            return fail(ArchiveProblem::Upgrade, ArchiveTexts::upgradeNeedsCopy(path, copy.message),
                        failure);
    }
    if (older && !upgrade(db, version, later, &problem, &upgradeError)) {
        if (Dialect::failureOf(upgradeError) == Dialect::Failure::Busy)
            return fail(ArchiveProblem::Busy, ArchiveTexts::busy(path), failure);
        return fail(ArchiveProblem::Upgrade, ArchiveTexts::upgradeFailed(path, problem), failure);
    }
    // Reading the last page of the table finds a truncated or garbled file
    // now rather than in the middle of the work.
    if (!q.exec(QStringLiteral("SELECT max(ID), count(*) FROM Pazienti")) || !q.next())
        return failed(q.lastError());
    // Archives made by earlier versions get the indexes of the searches; an
    // archive that cannot take them is still used, its searches are slower.
    for (const QString& statement : Dialect::supportIndexes())
        q.exec(statement);
    // The pictures the history keeps, in an archive whose history began
    // before they were kept.
    if (History::present(db))
        q.exec(PastPictures::fileStatement());
    Dialect::setBusyTimeout(db, Dialect::kBusyTimeoutMs);
    return true;
}

// The new database is built in a side file and moved into place only when it
// is complete, so an interrupted first start never leaves a half-made file
// where the patients' archive is expected.
bool createNew(const QString& connection, const QString& path, ArchiveFailure* failure) {
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    if (!dir.exists() && !Files::makeFolder(dir.absolutePath(), nullptr))
        return fail(ArchiveProblem::Create, ArchiveTexts::cannotMakeFolder(dir.absolutePath()),
                    failure);
    const QString side = path + QStringLiteral(".new");
    QFile::remove(side);
    QFile::remove(side + QStringLiteral("-journal"));
    {
        QFile f(side);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            QString reason;
            Files::canCreateIn(dir.absolutePath(), &reason);
            return fail(
                ArchiveProblem::Create,
                ArchiveTexts::cannotCreate(
                    path, reason.isEmpty() ? QStringLiteral("errore di scrittura") : reason),
                failure);
        }
    }
    Files::setPermissionsByFolder(side);
    QString error;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(side);
        if (!db.open()) {
            error = ArchiveTexts::describe(db.lastError());
        } else {
            ok = NewArchive::execute(
                     db,
                     {QStringLiteral("PRAGMA application_id = %1").arg(Schema::kApplicationId),
                      QStringLiteral("PRAGMA user_version = %1").arg(Schema::kSchemaVersion)},
                     &error) &&
                 db.transaction() &&
                 NewArchive::execute(db, Schema::createStatements() + History::fileStatements(),
                                     &error) &&
                 NewArchive::insertDemoPatient(db, &error);
            QSqlError unrecorded;
            if (ok && !History::start(db, &unrecorded)) {
                error = ArchiveTexts::describe(unrecorded);
                ok = false;
            }
            if (ok && !db.commit()) {
                error = ArchiveTexts::describe(db.lastError());
                ok = false;
            }
            if (!ok)
                db.rollback();
        }
    }
    removeConnection(connection);
    // The finished file takes its place in one step, and the folder is
    // synced so that the step survives a power cut.
    QString reason;
    if (ok && !Files::replace(side, path, &reason)) {
        error = QStringLiteral("impossibile spostare il file al suo posto (%1)").arg(reason);
        ok = false;
    }
    if (!ok) {
        QFile::remove(side);
        return fail(ArchiveProblem::Create, ArchiveTexts::cannotCreate(path, error), failure);
    }
    return openExisting(connection, path, failure);
}

}  // namespace

bool open(const QString& connection, const QString& path, ArchiveFailure* failure) {
    return QFileInfo::exists(path) ? openExisting(connection, path, failure)
                                   : createNew(connection, path, failure);
}

}  // namespace FileArchive
