/*
 * Copies the archive in a local file into an empty PostgreSQL database and checks the result
 * before it is committed. The entry function tests the file, then the address, then that the
 * server's database is empty, and hands both connections to a copier. The copier builds the
 * tables, moves patients, pictures, recovery values and history in that order, and compares the
 * server with what it read, all in one server transaction. Counters and picture hashes gathered
 * while copying are what the comparison works from. Any failure leaves a message in the copier and
 * rolls the server back.
 */
#include "servercopy.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include "archivechecks.h"
#include "archivetexts.h"
#include "database.h"
#include "dialect.h"
#include "dialect_postgres.h"
#include "history.h"
#include "historycheck.h"
#include "recovery.h"
#include "schema.h"
#include "serverarchive.h"
#include "serverconnect.h"

namespace ServerCopy {

namespace {

// Ends the messages for refusals that come before any write, and for a copy that run() gave up and
// rolled back.
const QString kUntouched = QStringLiteral(
    "Sul server non è stato scritto nulla; l'archivio di questo computer è intatto.");

// The copy of one archive into one server database, within one transaction.
class Copier {
public:
    // QSqlDatabase is a handle: these members share the caller's connections and do not open
    // others. The copier must therefore be gone before the server connection is removed.
    Copier(QSqlDatabase local, QSqlDatabase server,
           const std::function<void(qint64, qint64)>& progress)
        : m_local(std::move(local)), m_server(std::move(server)), m_progress(progress) {}

    bool run(Result* result);
    QString failure() const { return m_failure; }

private:
    // Runs a query that yields a single number, on the file by default and on the server when
    // `local` is false.
    bool count(const QString& sql, qint64* n, bool local = true);
    bool copyPatients();
    bool copyPictures();
    bool copyRecovery();
    bool copyHistory();
    bool verify();
    bool copyPicture(qint64 patient, const QString& column, const QByteArray& bytes,
                     QSqlQuery& insert);
    void stepDone();
    bool failed(const QSqlError& error, const QString& what);

    QSqlDatabase m_local;
    QSqlDatabase m_server;
    std::function<void(qint64, qint64)> m_progress;
    // Patients, picture rows and recovery rows counted by run() before copying. History entries
    // are not part of it.
    qint64 m_total = 0;
    qint64 m_done = 0;
    // This counter and the two below grow by one for each row inserted on the server; verify()
    // compares them with what the server then holds.
    qint64 m_patients = 0;
    qint64 m_recovery = 0;
    qint64 m_history = 0;
    // Holds only pictures really written, so its size is also the number of picture rows expected
    // on the server. A key looks like "7 Disegno1".
    QHash<QString, QByteArray> m_sums;  // "patient column" -> SHA-256 of the file's picture
    QString m_failure;
};

// Keeps the message for failure() and returns false, so callers can return it directly or use it
// as the last term of a condition.
bool Copier::failed(const QSqlError& error, const QString& what) {
    m_failure = what.isEmpty() ? ArchiveTexts::describe(error)
                               : QStringLiteral("%1: %2").arg(what, ArchiveTexts::describe(error));
    return false;
}

bool Copier::count(const QString& sql, qint64* n, bool local) {
    QSqlQuery q(local ? m_local : m_server);
    // A query that runs but yields no row is a failure too, so `n` is written only when there is a
    // value.
    if (!q.exec(sql) || !q.next())
        return failed(q.lastError(), QString());
    *n = q.value(0).toLongLong();
    return true;
}

void Copier::stepDone() {
    ++m_done;
    // Reports every 64th step and the last one: with a total of 150, at 64, 128 and 150. This
    // spares the caller a call for each row.
    if (m_progress && (m_done % 64 == 0 || m_done == m_total))
        m_progress(m_done, m_total);
}

// Every row of Pazienti with its ID, its own columns only: the pictures go
// to the pictures' table whichever place the file keeps them in.
bool Copier::copyPatients() {
    // One list of names serves the SELECT and the INSERT, so position i means the same column in
    // both.
    QStringList names;
    for (const ColumnDef& c : Schema::columns()) {
        if (c.kind != ColumnKind::Picture)
            names << Schema::quoted(c.name);
    }
    QSqlQuery read(m_local);
    // Forward-only reading lets Qt drop the rows already passed instead of keeping them in memory.
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY ID")
                       .arg(names.join(QStringLiteral(", ")), Schema::kTable)))
        return failed(read.lastError(), QStringLiteral("lettura dei pazienti"));
    QSqlQuery insert(m_server);
    QStringList marks;
    // One placeholder per column: three names would give "?, ?, ?".
    for (int i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(Schema::kTable, names.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", ")))))
        return failed(insert.lastError(), QString());
    while (read.next()) {
        // The statement is prepared once and each row binds all its positions anew, so no value of
        // the previous patient remains.
        for (int i = 0; i < names.size(); ++i)
            insert.bindValue(i, read.value(i));
        if (!insert.exec())
            return failed(insert.lastError(),
                          QStringLiteral("paziente n. %1").arg(read.value(0).toLongLong()));
        ++m_patients;
        stepDone();
    }
    // next() returns false at the end of the rows and also on a read error. Without this test a
    // reading that broke off would pass for a complete one.
    if (read.lastError().isValid())
        return failed(read.lastError(), QStringLiteral("lettura dei pazienti"));
    return true;
}

bool Copier::copyPicture(qint64 patient, const QString& column, const QByteArray& bytes,
                         QSqlQuery& insert) {
    // Counted before the test for emptiness, because the total in run() includes the picture rows
    // that hold no bytes.
    stepDone();
    // An empty picture is neither written nor given a hash, so verify() does not expect it on the
    // server.
    if (bytes.isEmpty())
        return true;
    insert.bindValue(0, patient);
    insert.bindValue(1, column);
    insert.bindValue(2, bytes);
    if (!insert.exec())
        return failed(insert.lastError(),
                      QStringLiteral("immagine %1 del paziente n. %2").arg(column).arg(patient));
    // The hash is taken from the bytes read from the file, and only after the insert succeeded.
    // verify() sets it against the checksum of the server's copy.
    m_sums.insert(QStringLiteral("%1 %2").arg(patient).arg(column),
                  QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return true;
}

// The pictures of the pictures' table, then those an earlier version kept in
// the patient's own column and the table does not hold.
bool Copier::copyPictures() {
    // One prepared insert serves both sources; copyPicture() binds its three values in this order:
    // patient, column, bytes.
    QSqlQuery insert(m_server);
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (Paziente, Colonna, Dati) VALUES (?, ?, ?)")
                            .arg(Schema::kPictureTable)))
        return failed(insert.lastError(), QString());
    QSqlQuery read(m_local);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT Paziente, Colonna, Dati FROM %1 ORDER BY Paziente")
                       .arg(Schema::kPictureTable)))
        return failed(read.lastError(), QStringLiteral("lettura delle immagini"));
    while (read.next()) {
        if (!copyPicture(read.value(0).toLongLong(), read.value(1).toString(),
                         read.value(2).toByteArray(), insert))
            return false;
    }
    if (read.lastError().isValid())
        return failed(read.lastError(), QStringLiteral("lettura delle immagini"));
    for (const ColumnDef& c : Schema::columns()) {
        // The other columns have already gone over with copyPatients().
        if (c.kind != ColumnKind::Picture)
            continue;
        QSqlQuery older(m_local);
        older.setForwardOnly(true);
        // The subquery looks at one column at a time. If patient 7 has Disegno1 in the pictures'
        // table, that one is kept and the patient's own column is passed over, while another
        // picture of patient 7 found only in its own column is still copied.
        older.prepare(QStringLiteral("SELECT ID, %1 FROM %2 WHERE %1 IS NOT NULL AND ID NOT IN "
                                     "(SELECT Paziente FROM %3 WHERE Colonna = ?)")
                          .arg(Schema::quoted(c.name), Schema::kTable, Schema::kPictureTable));
        older.addBindValue(c.name);
        if (!older.exec())
            return failed(older.lastError(), QStringLiteral("lettura delle immagini"));
        while (older.next()) {
            if (!copyPicture(older.value(0).toLongLong(), c.name, older.value(1).toByteArray(),
                             insert))
                return false;
        }
        if (older.lastError().isValid())
            return failed(older.lastError(), QStringLiteral("lettura delle immagini"));
    }
    return true;
}

// The history goes as it is, each entry with its ID, its time, its author and
// its hash: the chain stays whole on the server. Its triggers come after, so
// that copying the rows writes no entry of its own.
bool Copier::copyHistory() {
    QSqlQuery read(m_local);
    read.setForwardOnly(true);
    // Twelve names, matching the twelve placeholders of the INSERT and the bound of the loop
    // below; a column added here must be added in those places too.
    const QString columns = QStringLiteral(
        "ID, Quando, Chi, Dove, Paziente, Cosa, Campo, Etichetta, Prima, Dopo, Nota, Impronta");
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY ID").arg(columns, History::kTable)))
        return failed(read.lastError(), QStringLiteral("lettura della storia delle modifiche"));
    QSqlQuery insert(m_server);
    if (!insert.prepare(QStringLiteral("INSERT INTO storia (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                       "?, ?, ?)")
                            .arg(columns.toLower())))
        return failed(insert.lastError(), QString());
    while (read.next()) {
        for (int i = 0; i < 12; ++i)
            insert.bindValue(i, read.value(i));
        if (!insert.exec())
            return failed(insert.lastError(), QStringLiteral("storia delle modifiche"));
        ++m_history;
    }
    if (read.lastError().isValid())
        return failed(read.lastError(), QStringLiteral("lettura della storia delle modifiche"));
    QSqlQuery q(m_server);
    // These are the triggers that run() had makeArchive() leave out. From here on the server has
    // them, still inside the same transaction.
    for (const QString& statement : History::serverTriggerStatements())
        if (!q.exec(statement))
            return failed(q.lastError(), QStringLiteral("storia delle modifiche"));
    // The rows brought their own IDs, so the sequence has to be moved past them. With a highest ID
    // of 120 it is set to 120 as already used, and the next entry gets 121. With no rows, max() is
    // null, GREATEST gives 1 and the false flag marks it unused, so the first entry gets 1.
    if (!q.exec(QStringLiteral("SELECT setval('storia_id_seq', "
                               "GREATEST((SELECT max(id) FROM storia), 1), "
                               "(SELECT count(*) > 0 FROM storia))")))
        return failed(q.lastError(), QStringLiteral("storia delle modifiche"));
    return true;
}

// Typed values a crash left in the file stay this workstation's to put back.
bool Copier::copyRecovery() {
    QSqlQuery read(m_local);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT Finestra, Paziente, Nome, Valori, Quando FROM %1")
                       .arg(Schema::kRecoveryTable)))
        return failed(read.lastError(), QStringLiteral("lettura dei dati da recuperare"));
    QSqlQuery insert(m_server);
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (Finestra, Paziente, Nome, Valori, Quando) "
                                       "VALUES (?, ?, ?, ?, ?)")
                            .arg(Schema::kRecoveryTable)))
        return failed(insert.lastError(), QString());
    // This text goes in front of each window's name, and the other four values are copied
    // unchanged. It is asked of the server connection, where the rows will live.
    const QString station = Recovery::station(m_server);
    while (read.next()) {
        insert.bindValue(0, station + read.value(0).toString());
        for (int i = 1; i < 5; ++i)
            insert.bindValue(i, read.value(i));
        if (!insert.exec())
            return failed(insert.lastError(), QStringLiteral("dati da recuperare"));
        ++m_recovery;
        stepDone();
    }
    return true;
}

// What the server now holds is what the file holds: as many rows, and
// every picture with the same bytes.
bool Copier::verify() {
    qint64 patients = 0;
    qint64 pictures = 0;
    qint64 recovery = 0;
    if (!count(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::kTable), &patients, false) ||
        !count(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::kPictureTable), &pictures,
               false) ||
        !count(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::kRecoveryTable), &recovery,
               false))
        return false;
    // The file is counted again, so the server's patients must match both what the file holds now
    // and what copyPatients() inserted.
    qint64 localPatients = 0;
    if (!count(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::kTable), &localPatients))
        return false;
    // Pictures are compared with the hashes and not with the file's rows, as the two may rightly
    // differ: ten rows of which one is empty, plus two pictures from patients' own columns, make
    // eleven on the server.
    if (patients != localPatients || patients != m_patients || pictures != m_sums.size() ||
        recovery != m_recovery) {
        m_failure = QStringLiteral(
                        "sul server risultano %1 pazienti e %2 immagini, nell'archivio di questo "
                        "computer %3 pazienti e %4 immagini")
                        .arg(patients)
                        .arg(pictures)
                        .arg(localPatients)
                        .arg(m_sums.size());
        return false;
    }
    // The history's chain holds on the server as it did in the file.
    const History::Verdict history = History::verify(m_server);
    if (!history.readable) {
        m_failure = history.problem;
        return false;
    }
    // The number of entries is tested beside the chain, so that missing entries are noticed even
    // where the remaining ones link up.
    if (history.entries != m_history || !history.chainHolds()) {
        m_failure = QStringLiteral(
                        "la storia delle modifiche sul server non corrisponde a quella di questo "
                        "computer (%1 voci su %2)")
                        .arg(history.entries)
                        .arg(m_history);
        return false;
    }
    QSqlError error;
    const auto sums = Dialect::Postgres::pictureChecksums(m_server, &error);
    if (!sums)
        return failed(error, QStringLiteral("controllo delle immagini"));
    // Walking the file's hashes alone is enough, because the counts above already agree. A picture
    // the server does not list gives an empty value here and so counts as different.
    for (auto it = m_sums.cbegin(); it != m_sums.cend(); ++it) {
        if (sums->value(it.key()) != it.value()) {
            // Takes the key apart for the message: "7 Disegno1" gives patient 7 and column
            // Disegno1.
            const QStringList key = it.key().split(QLatin1Char(' '));
            m_failure = QStringLiteral(
                            "l'immagine %1 del paziente n. %2 sul server è diversa da "
                            "quella di questo computer")
                            .arg(key.value(1), key.value(0));
            return false;
        }
    }
    return true;
}

bool Copier::run(Result* result) {
    qint64 patients = 0;
    qint64 pictures = 0;
    qint64 recovery = 0;
    if (!count(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::kTable), &patients) ||
        !count(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::kPictureTable), &pictures) ||
        !count(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::kRecoveryTable), &recovery))
        return false;
    m_total = patients + pictures + recovery;
    if (m_progress)
        m_progress(0, m_total);
    QSqlError error;
    if (!m_server.transaction())
        return failed(m_server.lastError(), QString());
    // The order matters: tables first, without the history's triggers, then the rows, with
    // verify() after everything it compares. The && chain stops at the first step that fails, and
    // each one leaves its message in m_failure. followHighestId() comes once the patients are in
    // with their own IDs.
    const bool ok =
        ServerArchive::makeArchive(m_server, &m_failure, false) && copyPatients() &&
        copyPictures() && copyRecovery() && copyHistory() && verify() &&
        (Dialect::Postgres::followHighestId(m_server, &error) || failed(error, QString()));
    if (!ok || !m_server.commit()) {
        // With `ok` still true it was the commit that failed, and its error is read before the
        // rollback. Otherwise a step has already left its message, which must not be replaced.
        if (ok)
            failed(m_server.lastError(), QString());
        // PostgreSQL undoes table creation along with the rows, so the database is empty again and
        // the copy can be tried anew.
        m_server.rollback();
        return false;
    }
    if (m_progress)
        m_progress(m_total, m_total);
    // The caller's result gets its numbers only after the commit; on failure they stay as they
    // were.
    result->patients = m_patients;
    result->pictures = m_sums.size();
    return true;
}

}  // namespace

Result copy(const QString& localPath, const QString& address,
            const std::function<void(qint64 done, qint64 total)>& progress) {
    Result result;
    // Tested before the file is opened, so that a missing file or one of another kind is reported
    // as such.
    if (!QFileInfo::exists(localPath) || !ArchiveChecks::isDentarcFile(localPath)) {
        result.message = QStringLiteral(
                             "Su questo computer non c'è un archivio dei pazienti da "
                             "copiare (%1).")
                             .arg(localPath);
        return result;
    }
    // The file is read as the program reads it (brought up to date), and
    // only when it is whole.
    Database local;
    QString error;
    if (!local.open(localPath, &error)) {
        result.message = error + QLatin1Char(' ') + kUntouched;
        return result;
    }
    QString problem;
    // A damaged file is refused before the server is contacted, so its faults are not carried
    // over.
    if (!local.isSound(&problem)) {
        result.message = QStringLiteral(
                             "L'archivio di questo computer è danneggiato (%1): prima "
                             "va ripreso da una copia. ")
                             .arg(problem) +
                         kUntouched;
        return result;
    }
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(address, &refusal);
    // Both cases end here: text that is no server's address, and a server's address that parse()
    // refuses. The message picks its reason accordingly.
    if (!server || !refusal.isEmpty()) {
        result.message =
            QStringLiteral("L'indirizzo dell'archivio condiviso non può essere usato: %1.")
                .arg(server ? refusal : QStringLiteral("non è l'indirizzo di un server"));
        return result;
    }
    // Qt replaces a connection when another is added under the same name; the random part keeps
    // this one from clashing with others.
    const QString name =
        QStringLiteral("copia-sul-server-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // The handle and the copier stay inside this block, so that none is left when
        // removeDatabase() is called after it.
        QSqlDatabase db = Dialect::Postgres::addConnection(*server, name);
        if (!db.open()) {
            result.message =
                QStringLiteral(
                    "Impossibile collegarsi all'archivio condiviso "
                    "\"%1\": %2.")
                    .arg(server->text(), ArchiveTexts::serverRefusal(ServerConnect::refusalOf(db)));
        } else {
            Dialect::configure(db);
            QSqlError failure;
            // No value means the server could not be asked, which gets a message of its own. Only
            // a definite true lets the copy begin.
            const std::optional<bool> empty = Dialect::Postgres::isEmpty(db, &failure);
            if (!empty) {
                result.message = QStringLiteral("Impossibile leggere il database \"%1\": %2. ")
                                     .arg(server->text(), ArchiveTexts::describe(failure)) +
                                 kUntouched;
            } else if (!*empty) {
                result.message = QStringLiteral(
                                     "Il database \"%1\" non è vuoto: l'archivio si copia solo in "
                                     "un database vuoto, per non mescolarlo con altri dati. ")
                                     .arg(server->text()) +
                                 kUntouched;
            } else {
                Copier copier(local.connection(), db, progress);
                // run() fills in the counts of the same `result` that receives its return value,
                // and the success message below reads them.
                result.ok = copier.run(&result);
                if (result.ok)
                    result.message =
                        QStringLiteral(
                            "L'archivio di questo computer è stato copiato sul server "
                            "\"%1\": %2 e %3 immagini, controllati uno per uno.")
                            .arg(server->text(), ArchiveTexts::patients(result.patients))
                            .arg(result.pictures);
                else
                    result.message = QStringLiteral("La copia sul server non è riuscita (%1). ")
                                         .arg(copier.failure()) +
                                     kUntouched;
            }
            db.close();
        }
    }
    // Reached whether the connection failed, the database was refused or the copy ran, so the name
    // never stays registered.
    QSqlDatabase::removeDatabase(name);
    return result;
}

}  // namespace ServerCopy
