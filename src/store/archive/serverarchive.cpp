/*
 * Opens, probes and builds archives in a PostgreSQL database. Opening connects, then asks whether
 * the database is empty: an empty one is built and given its first patient in one transaction,
 * while any other must pass the tests of mark, version, rights and schema, in that order. Probing
 * follows the same first steps on a short-lived connection but builds and upgrades nothing. The
 * building function is separate because it runs inside a transaction its caller has begun, and it
 * can leave out the history's triggers.
 */
#include "serverarchive.h"

#include <QSqlQuery>
#include <optional>

#include "archivechecks.h"
#include "archivetexts.h"
#include "dialect.h"
#include "dialect_postgres.h"
#include "history.h"
#include "newarchive.h"
#include "schema.h"
#include "serveraddress.h"
#include "serverconnect.h"
#include "serverupgrade.h"

namespace ServerArchive {

namespace {

// Returns false in every case, so that a refusal can be reported and returned in one statement.
bool fail(ArchiveProblem problem, const QString& message, ArchiveFailure* failure) {
    *failure = {problem, message};
    return false;
}

}  // namespace

bool makeArchive(QSqlDatabase& db, QString* failure, bool recording) {
    // The && chain stops at the first list that fails, with its description in `failure`. The
    // marks that readMark() later looks for come last, after all the tables they vouch for.
    return NewArchive::execute(db, Schema::createStatements(Dialect::Engine::PostgreSQL),
                               failure) &&
           NewArchive::execute(db, Dialect::Postgres::serverStatements(), failure) &&
           NewArchive::execute(db, History::serverTableStatements(), failure) &&
           (!recording || NewArchive::execute(db, History::serverTriggerStatements(), failure)) &&
           NewArchive::execute(
               db,
               Dialect::Postgres::markStatements(Schema::kApplicationId, Schema::kSchemaVersion),
               failure);
}

bool open(const QString& connection, const QString& address, QString* shown,
          ArchiveFailure* failure) {
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(address, &refusal);
    if (!refusal.isEmpty())
        return fail(ArchiveProblem::Server, ArchiveTexts::unusableAddress(refusal), failure);
    *shown = server->text();
    QSqlDatabase db = Dialect::Postgres::addConnection(*server, connection);
    if (!db.open()) {
        // The same refusal decides both the kind of problem and the text: Password lets the caller
        // tell a password refusal from other connection failures.
        const QSqlError refusal = ServerConnect::refusalOf(db);
        return fail(Dialect::Postgres::needsPassword(refusal) ? ArchiveProblem::Password
                                                              : ArchiveProblem::Server,
                    ArchiveTexts::cannotConnect(*shown, ArchiveTexts::serverRefusal(refusal)),
                    failure);
    }
    Dialect::configure(db);
    Dialect::setBusyTimeout(db, Dialect::kBusyTimeoutMs);
    QSqlError error;
    // Three outcomes: no value means the question itself failed, true leads to building an
    // archive, false to examining what is there.
    const std::optional<bool> empty = Dialect::Postgres::isEmpty(db, &error);
    if (!empty)
        return fail(ArchiveProblem::Server,
                    ArchiveTexts::serverUnreadable(*shown, ArchiveTexts::describe(error)), failure);
    if (*empty) {
        QString why;
        // Rights are asked for before anything is written. The branch covers two failures: the
        // query gave no answer, and then `error` is described, or it named rights the user lacks,
        // and then those are listed.
        if (const auto missing = Dialect::Postgres::missingRights(db, true, &error);
            !missing || !missing->isEmpty())
            return fail(ArchiveProblem::Create,
                        ArchiveTexts::serverCannotCreate(
                            *shown, missing ? ArchiveTexts::rightsMissingClause(
                                                  Dialect::Postgres::userOf(db), *missing) +
                                                  QLatin1Char('.')
                                            : ArchiveTexts::describe(error)),
                        failure);
        // The demonstration patient is inserted with an explicit ID of 1, so followHighestId()
        // comes after it, still inside the transaction.
        bool ok =
            db.transaction() && makeArchive(db, &why) && NewArchive::insertDemoPatient(db, &why);
        if (ok && !Dialect::Postgres::followHighestId(db, &error)) {
            why = ArchiveTexts::describe(error);
            ok = false;
        }
        if (ok && !db.commit()) {
            // The error is read here, before the rollback below can replace it.
            why = ArchiveTexts::describe(db.lastError());
            ok = false;
        }
        if (!ok) {
            db.rollback();
            return fail(ArchiveProblem::Create, ArchiveTexts::serverCannotCreate(*shown, why),
                        failure);
        }
        return true;
    }
    const std::optional<QPair<int, int>> mark = Dialect::Postgres::readMark(db);
    if (!mark || mark->first != Schema::kApplicationId) {
        QStringList missing;
        // A mark that could not be read may only mean that this user lacks rights, so that is
        // asked before the database is called foreign. A mark that was read but carries another
        // application ID is refused without the question.
        if (!mark && Dialect::Postgres::lacksRights(db, &missing))
            return fail(
                ArchiveProblem::Server,
                ArchiveTexts::serverRightsMissing(*shown, Dialect::Postgres::userOf(db), missing),
                failure);
        return fail(ArchiveProblem::NotDentarc, ArchiveTexts::serverNotOurs(*shown), failure);
    }
    // Were kSchemaVersion 5, a mark of 6 would be refused here, while 5 and 4 would go on to
    // bringUpToDate(). The test must come first, so that an archive of a later version is not
    // altered.
    if (mark->second > Schema::kSchemaVersion)
        return fail(ArchiveProblem::Newer,
                    ArchiveTexts::serverNewer(*shown, mark->second, Schema::kSchemaVersion),
                    failure);
    Dialect::Postgres::bringUpToDate(db);
    if (QStringList missing; Dialect::Postgres::lacksRights(db, &missing))
        return fail(
            ArchiveProblem::Server,
            ArchiveTexts::serverRightsMissing(*shown, Dialect::Postgres::userOf(db), missing),
            failure);
    QString problem;
    // Checked after the upgrade, so the schema is judged as it stands now and not as an earlier
    // version left it.
    if (!ArchiveChecks::checkSchema(db, &problem, nullptr))
        return fail(ArchiveProblem::Damaged, ArchiveTexts::serverIncomplete(*shown, problem),
                    failure);
    return true;
}

bool probe(const QString& address, QString* said, bool* wantsPassword) {
    if (wantsPassword)
        *wantsPassword = false;
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(address, &refusal);
    // No value means the text is not a server's address at all; a value with a refusal, handled
    // next, is a server's address that cannot be used.
    if (!server) {
        *said = ArchiveTexts::probeNotAServer();
        return false;
    }
    if (!refusal.isEmpty()) {
        *said = ArchiveTexts::probeUnusableAddress(refusal);
        return false;
    }
    const QString name = ArchiveChecks::connectionName(QStringLiteral("probe"));
    bool ok = false;
    {
        // `db` lives in this inner block because removeDatabase() below needs every QSqlDatabase
        // and query on the connection to be gone.
        QSqlDatabase db = Dialect::Postgres::addConnection(*server, name);
        QSqlError error;
        if (!db.open()) {
            const QSqlError refusal = ServerConnect::refusalOf(db);
            *said = ArchiveTexts::probeRefused(ArchiveTexts::serverRefusal(refusal));
            if (wantsPassword)
                *wantsPassword = Dialect::Postgres::needsPassword(refusal);
        } else if (const auto empty = Dialect::Postgres::isEmpty(db, &error); !empty) {
            *said = ArchiveTexts::probeUnreadable(ArchiveTexts::describe(error));
        } else if (*empty) {
            *said = ArchiveTexts::probeEmpty();
            // An empty database counts as usable, since open() would make it an archive.
            ok = true;
        } else {
            QString problem;
            qint64 patients = 0;
            // Mark and version are tested as in open(), but without the upgrade, so an older
            // archive is only counted and stays as it is.
            const auto mark = Dialect::Postgres::readMark(db);
            if (!mark || mark->first != Schema::kApplicationId) {
                *said = ArchiveTexts::probeNotOurs();
            } else if (mark->second > Schema::kSchemaVersion) {
                *said = ArchiveTexts::probeNewer();
            } else if (ArchiveChecks::countInto(db, &patients, &problem)) {
                *said = ArchiveTexts::probeArchive(patients);
                ok = true;
            } else {
                *said = problem;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace ServerArchive
