#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUuid>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <tuple>

#include "archivechecks.h"
#include "archivecommands.h"
#include "backup.h"
#include "boundcontrols.h"
#include "controls.h"
#include "database.h"
#include "dialect_postgres.h"
#include "fixture.h"
#include "frmArchivioCondiviso.h"
#include "frmCartellaClinica.h"
#include "frmElenco.h"
#include "frmInizio.h"
#include "frmScheda.h"
#include "frmSplash.h"
#include "gridmodel.h"
#include "history.h"
#include "historycheck.h"
#include "historytexts.h"
#include "localsettings.h"
#include "platform.h"
#include "recordset.h"
#include "recovery.h"
#include "regional.h"
#include "rows.h"
#include "schema.h"
#include "serverbackup.h"
#include "serverfixture.h"
#include "serverpasswords.h"
#include "serverroles.h"
#include "startup.h"
#include "surnamesearch.h"
#include "sync.h"
#include "testplatform.h"

// The archive on a PostgreSQL server: its address, a new archive made on an
// empty database, and the databases that are refused untouched.
class TestServer : public QObject {
    Q_OBJECT
private slots:
    void historyIsTheServers();
    void historyCutShortBehindTheTriggersIsWitnessed();
    void serverCopyWitnessesItsHistory();
    void olderServerArchiveStartsItsHistory();
    void pastPicturesTableComesWithTheOwnersStart();
    void addresses_data();
    void addresses();
    void copyFoldersOfServers_data();
    void copyFoldersOfServers();
    void emptyDatabaseBecomesAnArchive();
    void otherDatabasesAreRefusedUntouched_data();
    void otherDatabasesAreRefusedUntouched();
    void unreachableServerIsSaidInItalian();
    void refusalsSaidByTheirCode();
    void searchByPrefixOnTheServer_data();
    void searchByPrefixOnTheServer();
    void rowsReadStraightAreTheDriversRows();
    void programStartsOnTheServer();
    void passwordIsAskedAndKeptInMemory();
    void eachWorkstationKeepsItsOwnRecovery();
    void twoChairsOnePatient_data();
    void twoChairsOnePatient();
    void typedBackTakesTheOtherChairs();
    void ownWindowsAreNoOtherChair();
    void chairsSeeEachOthersSaves();
    void serverStoppedMidSession();
    void silentServerHoldsNoWindow();
    void lostCommitAnswerMakesNoTwin();
    void lostCommitAnswerOfAnUpdate();
    void lostCommitAnswerOfADeletion();
    void droppedCommitLeavesNoVersionBehind();
    void listFollowsOtherChairs();
    void conflictBoxReads();
    void practiceRolesWork();
    void commandLineOnTheServer();
    void sharedArchiveIsChosenFromTheMenu();
    void sharedArchiveWindowOnTheArchiveInUse();
    void localArchiveIsCopiedToTheServer();
    void copyThatDiffersLeavesTheServerEmpty_data();
    void copyThatDiffersLeavesTheServerEmpty();
    void copyIsRestoredFromTheWindow();
};

void TestServer::addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isAddress");
    QTest::addColumn<QString>("refusal");  // a word of it
    QTest::addColumn<QString>("shown");
    QTest::newRow("host and port") << "postgresql://anna@server.studio:5433/dentarc" << true << ""
                                   << "postgresql://anna@server.studio:5433/dentarc";
    QTest::newRow("default port") << "postgres://anna@10.0.0.2/archivio" << true << ""
                                  << "postgresql://anna@10.0.0.2:5432/archivio";
    QTest::newRow("socket") << "postgresql://anna@/dentarc?host=/run/postgresql" << true << ""
                            << "postgresql://anna@/dentarc?host=/run/postgresql";
    QTest::newRow("tls required") << "postgresql://anna@server/dentarc?sslmode=require" << true
                                  << ""
                                  << "postgresql://anna@server:5432/dentarc";
    QTest::newRow("password") << "postgresql://anna:segreta@server/dentarc" << true << "pgpass"
                              << "";
    QTest::newRow("no database") << "postgresql://anna@server/" << true << "database"
                                 << "";
    QTest::newRow("certificate checked")
        << "postgresql://anna@server/dentarc?sslmode=verify-full" << true << ""
        << "postgresql://anna@server:5432/dentarc";
    QTest::newRow("bad sslmode") << "postgresql://anna@server/d?sslmode=allow" << true << "sslmode"
                                 << "";
    QTest::newRow("a file") << "/home/anna/Dentarc.db" << false << ""
                            << "";
}

void TestServer::addresses() {
    QFETCH(QString, text);
    QFETCH(bool, isAddress);
    QFETCH(QString, refusal);
    QFETCH(QString, shown);
    QString said;
    const std::optional<ServerAddress> a = ServerAddress::parse(text, &said);
    QCOMPARE(a.has_value(), isAddress);
    if (!isAddress)
        return;
    if (refusal.isEmpty()) {
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(a->text(), shown);
    } else {
        QVERIFY2(said.contains(refusal), qPrintable(said));
        QVERIFY(!said.contains("segreta"));
    }
    if (text.contains("sslmode=") && refusal.isEmpty())
        QCOMPARE(a->sslmode, text.section("sslmode=", 1));
    else if (refusal.isEmpty())
        QCOMPARE(a->sslmode, QString("prefer"));
}

// Each server's copies have a folder of their own: two servers of one
// computer on two ports never thin each other's copies; the usual port's
// folders keep the names they had.
void TestServer::copyFoldersOfServers_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("folder");
    QTest::newRow("usual port") << "postgresql://anna@server.studio/dentarc"
                                << "server.studio-dentarc";
    QTest::newRow("other port") << "postgresql://anna@server.studio:5433/dentarc"
                                << "server.studio-5433-dentarc";
    QTest::newRow("socket") << "postgresql://anna@/dentarc?host=/run/postgresql"
                            << "_run_postgresql-dentarc";
}

void TestServer::copyFoldersOfServers() {
    QFETCH(QString, address);
    QFETCH(QString, folder);
    const QString made = ServerBackup::folderFor(address);
    QCOMPARE(QFileInfo(made).fileName(), folder);
    QCOMPARE(QFileInfo(made).dir().dirName(), QString("backup-condiviso"));
}

// The same tables, index, view, settings row and demonstration patient with
// its radiograph as a new file; opened again it is used as it is; IDs given
// by the server follow the demonstration patient's, also for two
// connections adding at once.
void TestServer::emptyDatabaseBecomesAnArchive() {
    ServerDatabase server;
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
        QVERIFY(db.isServer());
        QCOMPARE(db.path(), server.url());
        QString problem;
        QVERIFY2(db.isSound(&problem), qPrintable(problem));
        QSqlQuery q(db.connection());
        QVERIFY(
            q.exec("SELECT cognome, Nome, \"data di nascita\", Taratura, CodiceNote "
                   "FROM Pazienti WHERE ID = 1"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("Paziente"));
        QCOMPARE(q.value(1).toString(), QString("Demo"));
        QCOMPARE(q.value(2).toDate(), QDate(1968, 4, 21));
        QCOMPARE(q.value(3).toDouble(), 0.478);
        QVERIFY(q.value(4).toString().size() > 20);  // a hash, not the code
        QFile sample(":/samples/opt_sample.jpg");
        QVERIFY(sample.open(QIODevice::ReadOnly));
        QSqlError readError;
        const auto picture =
            Dialect::readPicture(db.connection(), 1, QStringLiteral("Disegno1"), &readError);
        QVERIFY2(picture.has_value(), qPrintable(readError.text()));
        QCOMPARE(*picture, sample.readAll());
        QVERIFY(q.exec("SELECT ID, Cognome, Nome, \"data di nascita\", Telefono FROM IDFirst"));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QString("Paziente"));
        // Every column of the program, with the types it needs.
        QList<const ColumnDef*> missing;
        QVERIFY(ArchiveChecks::checkSchema(db.connection(), &problem, &missing));
        QVERIFY(missing.isEmpty());
        QVERIFY(
            q.exec("SELECT data_type FROM information_schema.columns WHERE "
                   "table_name = 'pazienti' AND column_name IN ('id', 'dtfoto2', "
                   "'taratura', 'data rx', 'maschile') ORDER BY column_name"));
        QStringList types;
        while (q.next())
            types << q.value(0).toString();
        QCOMPARE(types, (QStringList{"date", "bytea", "bigint", "smallint", "double precision"}));
        QVERIFY(q.exec("SELECT count(*) FROM pg_indexes WHERE indexname = 'pazienticognome'"));
        QVERIFY(q.next() && q.value(0).toInt() == 1);
    }
    // Opened again: the same archive, nothing made twice.
    Database again;
    QString error;
    QVERIFY2(again.open(server.url(), &error), qPrintable(error));
    QCOMPARE(server.exec({"SELECT count(*) FROM pazienti"}).toInt(), 1);
    // Two connections adding at once get IDs of their own, after the first
    // (the history links one change at a time: the second adds after the
    // first's commit).
    Database other;
    QVERIFY2(other.open(server.url(), &error), qPrintable(error));
    QSqlDatabase a = again.connection(), b = other.connection();
    QVERIFY(a.transaction() && b.transaction());
    QSqlQuery qa(a), qb(b);
    QVERIFY(qa.exec("INSERT INTO Pazienti (cognome) VALUES ('Rossi') RETURNING ID") && qa.next());
    QVERIFY(a.commit());
    QVERIFY(qb.exec("INSERT INTO Pazienti (cognome) VALUES ('Bianchi') RETURNING ID") && qb.next());
    QVERIFY(b.commit());
    const qint64 first = qa.value(0).toLongLong(), second = qb.value(0).toLongLong();
    QVERIFY(first > 1 && second > 1 && first != second);
    // A row written with its own ID moves the counter past it: an ID once
    // given is never given again, also after that row is deleted.
    QVERIFY(qa.exec("INSERT INTO Pazienti (ID, cognome) VALUES (500, 'Verdi')"));
    QVERIFY(qa.exec("DELETE FROM Pazienti WHERE ID = 500"));
    QVERIFY(qa.exec("INSERT INTO Pazienti (cognome) VALUES ('Neri') RETURNING ID") && qa.next());
    QCOMPARE(qa.value(0).toLongLong(), 501);
}

void TestServer::otherDatabasesAreRefusedUntouched_data() {
    QTest::addColumn<QStringList>("made");  // what the database holds before
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("said");
    QTest::newRow("another program's")
        << QStringList{"CREATE TABLE fatture (n INTEGER)"} << int(Database::Problem::NotDentarc)
        << "non è un archivio dei pazienti di Dentarc";
    QTest::newRow("a newer version")
        << QStringList{"UPDATE dentarc SET versione = 99"} << int(Database::Problem::Newer)
        << "versione più recente di Dentarc";
    QTest::newRow("a table lost") << QStringList{"DROP VIEW idfirst", "DROP TABLE pazienti CASCADE"}
                                  << int(Database::Problem::Damaged) << "incompleto";
}

void TestServer::otherDatabasesAreRefusedUntouched() {
    QFETCH(QStringList, made);
    QFETCH(int, problem);
    QFETCH(QString, said);
    ServerDatabase server;
    if (!made.first().startsWith("CREATE")) {
        Database first;
        QString error;
        QVERIFY2(first.open(server.url(), &error), qPrintable(error));
    }
    QVERIFY(server.exec(made).isValid());
    const QVariant tablesBefore = server.exec(
        {"SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables "
         "WHERE table_schema = 'public'"});
    Database db;
    QString error;
    QVERIFY(!db.open(server.url(), &error));
    QCOMPARE(int(db.problem()), problem);
    QVERIFY2(error.contains(said) && error.contains("non è stato modificato"), qPrintable(error));
    QVERIFY(!db.isOpen());
    QCOMPARE(server.exec({"SELECT string_agg(table_name, ',' ORDER BY table_name) FROM "
                          "information_schema.tables WHERE table_schema = 'public'"}),
             tablesBefore);
}

void TestServer::unreachableServerIsSaidInItalian() {
    Database db;
    QString error;
    QVERIFY(!db.open("postgresql://postgres@/dentarc?host=/nessuna/cartella", &error));
    QCOMPARE(db.problem(), Database::Problem::Server);
    QVERIFY2(error.startsWith("Impossibile collegarsi all'archivio condiviso "
                              "\"postgresql://postgres@/dentarc?host=/nessuna/cartella\""),
             qPrintable(error));
    ServerDatabase server;
    QVERIFY(!db.open(server.url().replace("postgres@", "nessuno@"), &error));
    QCOMPARE(db.problem(), Database::Problem::Server);
    QVERIFY(!db.open("postgresql://anna:segreta@server/dentarc", &error));
    QVERIFY2(error.contains("~/.pgpass") && !error.contains("segreta"), qPrintable(error));
}

// A server refuses a connection for many reasons: each is said for what it
// is, whether the server speaks English or Italian, and only a password
// refused has the password asked again.
void TestServer::refusalsSaidByTheirCode() {
    OwnCluster cluster;
    ServerDatabase server;
    QVERIFY(
        server
            .exec({"CREATE ROLE dentista LOGIN PASSWORD 'segreta-42'", "CREATE ROLE ospite LOGIN",
                   "ALTER DATABASE " + server.name() + " OWNER TO dentista",
                   "REVOKE CONNECT ON DATABASE " + server.name() + " FROM PUBLIC",
                   "GRANT CONNECT ON DATABASE " + server.name() + " TO dentista"})
            .isValid());
    cluster.requirePassword("dentista");
    qputenv("PGPASSFILE", "/nessuna/cartella/pgpass");
    const QString socket = ServerDatabase::socketFolder();
    const auto url = [&](const QString& who, const QString& database) {
        return QString("postgresql://%1@/%2?host=%3").arg(who, database, socket);
    };
    struct Case {
        QString name, address, password, clause;
        bool asksPassword;
        QString italianWords;  // the server's own, when it speaks Italian
    };
    const QList<Case> cases{
        {"no password", url("dentista", server.name()), "", "la password manca o è sbagliata", true,
         ""},
        {"wrong password", url("dentista", server.name()), "sbagliata",
         "la password manca o è sbagliata", true, "autenticazione"},
        {"no such user", url("nessuno", server.name()), "", "l'utente non esiste sul server", false,
         "non esiste"},
        {"no such database", url("postgres", "nessuno"), "", "il database non esiste sul server",
         false, "non esiste"},
        {"no right to connect", url("ospite", server.name()), "",
         "l'utente non ha il permesso di collegarsi a questo database", false, "permesso"},
        {"no server", "postgresql://postgres@/dentarc?host=/nessuna/cartella", "",
         "il server non risponde", false, ""},
    };
    for (const QString& language : {QString("C"), QString("it_IT.UTF-8")}) {
        QVERIFY(server
                    .exec({QString("ALTER SYSTEM SET lc_messages = '%1'").arg(language),
                           "SELECT pg_reload_conf()"})
                    .isValid());
        QTRY_COMPARE(server.exec({"SHOW lc_messages"}).toString(), language);
        for (const Case& c : cases) {
            const QString row = language + " / " + c.name;
            QString refusal;
            const auto address = ServerAddress::parse(c.address, &refusal);
            QVERIFY2(address && refusal.isEmpty(), qPrintable(row));
            ServerPasswords::forget(*address);
            if (!c.password.isEmpty())
                ServerPasswords::remember(*address, c.password);
            Database db;
            QString error;
            QVERIFY2(!db.open(c.address, &error), qPrintable(row));
            QVERIFY2(error.contains(c.clause), qPrintable(row + ": " + error));
            QCOMPARE(db.problem() == Database::Problem::Password, c.asksPassword);
            if (language != "C" && !c.italianWords.isEmpty())
                QVERIFY2(error.contains(c.italianWords), qPrintable(row + ": " + error));
            ServerPasswords::forget(*address);
        }
    }
    qunsetenv("PGPASSFILE");
    // The right password opens it.
    QString error;
    const auto address = ServerAddress::parse(url("dentista", server.name()), &error);
    ServerPasswords::remember(*address, "segreta-42");
    Database db;
    QVERIFY2(db.open(url("dentista", server.name()), &error), qPrintable(error));
    ServerPasswords::forget(*address);
}

void TestServer::searchByPrefixOnTheServer_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("lower case") << "ro" << QStringList{"Rossetti", "Rossi", "rota"};
    QTest::newRow("upper case") << "RO" << QStringList{"Rossetti", "Rossi", "rota"};
    QTest::newRow("accented") << "Ò" << QStringList{"òrsola", "Òrso"};
    QTest::newRow("accent not typed") << "ORS" << QStringList{"òrsola", "Òrso"};
    QTest::newRow("apostrophe") << "D'A" << QStringList{"D'Amico"};
    QTest::newRow("everyone") << "" << QStringList{"D'Amico", "Paziente", "Rossetti", "Rossi",
                                                   "rota",    "òrsola",   "Òrso"};
}

void TestServer::searchByPrefixOnTheServer() {
    QFETCH(QString, prefix);
    QFETCH(QStringList, found);
    ServerDatabase server;
    Database db;
    QString error;
    QVERIFY2(db.open(server.url(), &error), qPrintable(error));
    QSqlQuery q(db.connection());
    for (const char* surname :
         {"Rossi", "Rossetti", "rota", "Òrso", "òrsola", "D'Amico", "Bianchi"})
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Pazienti (cognome) VALUES ('%1')")
                           .arg(QString::fromUtf8(surname).replace("'", "''"))));
    QVERIFY(q.exec("DELETE FROM Pazienti WHERE cognome = 'Bianchi'"));
    const SurnameSearch::Query query =
        SurnameSearch::build(prefix, Dialect::engineOf(db.connection()));
    Rows rows;
    QSqlError readError;
    QVERIFY2(Dialect::readRows(db.connection(), query.sql, query.parameters, &rows, &readError),
             qPrintable(readError.text()));
    QStringList got;
    for (int r = 0; r < rows.count; ++r) {
        const QString s = rows.at(r, rows.columnIndex("cognome")).toString();
        if (SurnameSearch::matches(s, prefix))
            got << s;
    }
    got.sort();
    found.sort();
    QCOMPARE(got, found);
    // The index serves the search.
    if (!prefix.isEmpty() && prefix.at(0).unicode() < 0x80) {
        QVERIFY(q.exec("SET enable_seqscan = off"));
        // The plan of the query with its values written in.
        QString sql = query.sql;
        for (const QVariant& v : query.parameters)
            sql.replace(sql.indexOf('?'), 1, "'" + v.toString().replace("'", "''") + "'");
        QString plan;
        QSqlQuery explain(db.connection());
        QVERIFY2(explain.exec("EXPLAIN " + sql), qPrintable(explain.lastError().text()));
        while (explain.next())
            plan += explain.value(0).toString() + "\n";
        QVERIFY2(plan.contains("pazienticognome"), qPrintable(plan));
    }
}

// The long readings go straight through libpq: the same columns, values
// and kinds of value (nulls too) as the driver's own reading, a "?" in
// quotes left alone, and a forward-only query the driver left unfinished
// is no obstacle.
void TestServer::rowsReadStraightAreTheDriversRows() {
    ServerDatabase server;
    Database db;
    QString error;
    QVERIFY2(db.open(server.url(), &error), qPrintable(error));
    QSqlDatabase c = db.connection();
    addPatient(db, 2, "D'Amico?");
    QVERIFY(QSqlQuery(c).exec("UPDATE Pazienti SET Telefono = NULL WHERE ID = 2"));
    QSqlQuery pending(c);
    pending.setForwardOnly(true);
    QVERIFY(pending.exec("SELECT ID FROM Pazienti"));
    QVERIFY(pending.next());
    const QString sql =
        "SELECT ID, 7::int2 AS piccolo, 8::int4 AS medio, 'l''?' AS testo, cognome, Telefono, "
        "\"data di nascita\", NULL::date AS nessuna, NULL::int8 AS zero, ? AS dato "
        "FROM Pazienti WHERE cognome >= ? ORDER BY ID";
    const QVariantList params{QString("l'altro ?"), QString("A")};
    Rows straight;
    const std::optional<bool> read = Dialect::Postgres::readRowsDirectly(c, sql, params, &straight);
    QVERIFY(read.has_value() && *read);
    QSqlQuery q(c);
    QVERIFY(q.prepare(sql));
    q.addBindValue(params[0]);
    q.addBindValue(params[1]);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QCOMPARE(straight.columns.size(), q.record().count());
    for (int i = 0; i < q.record().count(); ++i)
        QCOMPARE(straight.columns[i], q.record().fieldName(i));
    int row = 0;
    while (q.next()) {
        QVERIFY(row < straight.count);
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant mine = straight.at(row, i), theirs = q.value(i);
            QVERIFY2(mine.typeId() == theirs.typeId() && mine.isNull() == theirs.isNull() &&
                         mine == theirs,
                     qPrintable(QString("%1: %2 (%3) against %4 (%5)")
                                    .arg(straight.columns[i], mine.toString(), mine.typeName(),
                                         theirs.toString(), theirs.typeName())));
        }
        ++row;
    }
    QCOMPARE(row, 2);
    QCOMPARE(straight.count, 2);
    QCOMPARE(straight.at(1, 4).toString(), QString("D'Amico?"));
    QCOMPARE(straight.at(0, 3).toString(), QString("l'?"));
    QCOMPARE(straight.at(0, 9).toString(), QString("l'altro ?"));
    // A statement the server refuses: left to the driver, which says why.
    Rows none;
    QVERIFY(!Dialect::Postgres::readRowsDirectly(c, "SELECT manca FROM Pazienti", {}, &none));
    QSqlError refused;
    QVERIFY(!Dialect::readRows(c, "SELECT manca FROM Pazienti", {}, &none, &refused));
    QVERIFY(refused.type() != QSqlError::NoError);
}

// The program on a server archive: once per computer, what is typed on the
// card is on the server at the end, a server out of reach may be tried
// again, and the copy commands say where the copies are made.
void TestServer::programStartsOnTheServer() {
    ServerDatabase server;
    Regional::applyItalian();
    TestPlatform platform;
    {
        Startup startup;
        QCOMPARE(startup.start(server.url()), Startup::kRunning);
        QVERIFY(startup.database().isServer());
        QTest::keyClick(forms().find<frmSplash>(), Qt::Key_Return);
        frmInizio* menu = forms().find<frmInizio>();
        QVERIFY(menu && menu->isVisible());
        // A second start for the same archive on this computer is refused.
        Startup second;
        QCOMPARE(second.start(server.url()), 1);
        QCOMPARE(platform.lastText(), Startup::secondInstanceMessage());
        // A copy on demand is made with pg_dump into this computer's folder
        // for the copies of that archive.
        platform.clear();
        menu->mnuCopia->trigger();
        QVERIFY2(platform.lastText().startsWith("Copia di sicurezza dell'archivio condiviso "
                                                "creata"),
                 qPrintable(platform.lastText()));
        const QList<Backup::Copy> copies =
            Backup::list(ServerBackup::folderFor(startup.database().path()));
        QCOMPARE(copies.size(), 1);
        QVERIFY(copies[0].path.endsWith(".dump"));
        // Nobody outside the account (or the group of a shared folder) reads it.
        const auto permissions = QFile::permissions(copies[0].path);
        QVERIFY(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!(permissions & (QFileDevice::ReadOther | QFileDevice::WriteOther)));
        QString problem;
        QVERIFY2(ServerBackup::check(copies[0].path, &problem), qPrintable(problem));
        // Restoring is done into an empty database, from the shared window.
        menu->mnuRipristina->trigger();
        QVERIFY2(platform.lastText().contains("in un database vuoto del server"),
                 qPrintable(platform.lastText()));
        frmScheda* card = forms().show<frmScheda>();
        QCOMPARE(card->txtFields[1]->text(), QString("Paziente"));
        card->txtFields[5]->setText("06 7654321");
        startup.finish();
    }
    QCOMPARE(server.exec({"SELECT Telefono FROM Pazienti WHERE ID = 1"}).toString(),
             QString("06 7654321"));
    // A server out of reach: asked to try again; No ends the start.
    platform.clear();
    platform.answers = {Mb::No};
    Startup unreachable;
    QCOMPARE(unreachable.start("postgresql://postgres@/dentarc?host=/nessuna/cartella"), 2);
    QCOMPARE(platform.boxes.size(), 1);
    QVERIFY(platform.boxes[0].text.startsWith("Impossibile collegarsi all'archivio condiviso"));
    QVERIFY(platform.boxes[0].text.endsWith("Riprovare ora?"));
}

// A server that wants a password the password file does not give: asked at
// start until it is right, used by the copies too, written nowhere; the
// shared archive window asks for it as well. Cancelling ends the start.
void TestServer::passwordIsAskedAndKeptInMemory() {
    OwnCluster cluster;
    ServerDatabase server;
    QVERIFY(server
                .exec({"CREATE ROLE dentista LOGIN PASSWORD 'segreta-42'",
                       "ALTER DATABASE " + server.name() + " OWNER TO dentista"})
                .isValid());
    cluster.requirePassword("dentista");
    const QString url = QString("postgresql://dentista@/%1?host=%2")
                            .arg(server.name(), ServerDatabase::socketFolder());
    qputenv("PGPASSFILE", "/nessuna/cartella/pgpass");
    Regional::applyItalian();
    TestPlatform platform;
    {
        platform.passwords = {QString("sbagliata"), QString("segreta-42")};
        Startup startup;
        QCOMPARE(startup.start(url), Startup::kRunning);
        QCOMPARE(platform.passwordPrompts.size(), 2);
        QVERIFY2(platform.passwordPrompts[0].startsWith("Password dell'utente \"dentista\""),
                 qPrintable(platform.passwordPrompts[0]));
        QVERIFY(platform.passwordPrompts[1].startsWith("La password non è stata accettata."));
        QVERIFY(platform.boxes.isEmpty());
        QTest::keyClick(forms().find<frmSplash>(), Qt::Key_Return);
        frmInizio* menu = forms().find<frmInizio>();
        QVERIFY(menu);
        // pg_dump gets it too.
        menu->mnuCopia->trigger();
        QVERIFY2(platform.lastText().startsWith("Copia di sicurezza dell'archivio condiviso "
                                                "creata"),
                 qPrintable(platform.lastText()));
        frmScheda* card = forms().show<frmScheda>();
        card->txtFields[5]->setText("06 2222");
        startup.finish();
    }
    QCOMPARE(server.exec({"SELECT Telefono FROM Pazienti WHERE ID = 1"}).toString(),
             QString("06 2222"));
    // Nothing this program wrote holds it.
    for (const char* home : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        QDirIterator files(qEnvironmentVariable(home), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("segreta-42"), qPrintable(f.fileName()));
        }
    }
    // Cancelled at start: the program ends without a word and forgets it.
    QString refusal;
    ServerPasswords::forget(*ServerAddress::parse(url, &refusal));
    platform.clear();
    platform.passwords = {std::nullopt};
    platform.passwordPrompts.clear();
    Startup cancelled;
    QCOMPARE(cancelled.start(url), 2);
    QCOMPARE(platform.passwordPrompts.size(), 1);
    QVERIFY(platform.boxes.isEmpty());
    // The window's connection test asks for it when this run has none.
    ServerPasswords::forget(*ServerAddress::parse(url, &refusal));
    {
        Fixture fx;
        fx.platform.passwords = {QString("segreta-42")};
        auto* w = forms().show<frmArchivioCondiviso>();
        w->txtServer->setText(ServerDatabase::socketFolder());
        w->txtDatabase->setText(server.name());
        w->txtUtente->setText("dentista");
        QTest::mouseClick(w->cmdProva, Qt::LeftButton);
        QCOMPARE(fx.platform.passwordPrompts.size(), 1);
        QVERIFY2(fx.platform.lastText().startsWith("Collegamento riuscito: archivio condiviso"),
                 qPrintable(fx.platform.lastText()));
    }
    qunsetenv("PGPASSFILE");
}

// Several chairs on one archive: each one's record of typed values is its
// own, told apart by the installation's identifier, also between two
// installations cloned from one (the same host and account names);
// emptying one leaves the other's.
void TestServer::eachWorkstationKeepsItsOwnRecovery() {
    ServerDatabase server;
    Database db;
    QString error;
    QVERIFY2(db.open(server.url(), &error), qPrintable(error));
    QTemporaryDir settings;
    auto entry = [](const QString& phone) {
        Recovery::Entry e;
        e.source = "frmScheda.Data1";
        e.run = "prova";
        e.patient = 1;
        e.surname = "Paziente";
        e.firstName = "Demo";
        e.values.insert("Telefono", phone);
        e.captions.insert("Telefono", "Telefono:");
        e.when = QDateTime::currentDateTime();
        return e;
    };
    LocalSettings::useFile(settings.filePath("anna.ini"));
    const QString anna = LocalSettings::workstationId();
    QVERIFY(Recovery::keep(db.connection(), {entry("111")}));
    LocalSettings::useFile(settings.filePath("clone.ini"));
    QVERIFY(LocalSettings::workstationId() != anna);
    QVERIFY(Recovery::keep(db.connection(), {entry("222")}));
    QCOMPARE(Recovery::kept(db.connection()).size(), 1);
    QCOMPARE(Recovery::kept(db.connection())[0].values.value("Telefono").toString(),
             QString("222"));
    QCOMPARE(Recovery::kept(db.connection())[0].source, QString("frmScheda.Data1"));
    QVERIFY(Recovery::keep(db.connection(), {}));
    LocalSettings::useFile(settings.filePath("anna.ini"));
    QCOMPARE(LocalSettings::workstationId(), anna);
    QCOMPARE(Recovery::kept(db.connection()).size(), 1);
    QCOMPARE(Recovery::kept(db.connection())[0].values.value("Telefono").toString(),
             QString("111"));
    LocalSettings::useFile(QString());
}

namespace {

// Types into a box over what it shows, as the user does.
qint64 tablesOf(const ServerDatabase& server) {
    return server
        .exec({"SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"})
        .toLongLong();
}

void typeOver(QWidget* box, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(box))
        line->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        plain->selectAll();
    QTest::keyClicks(box, text);
}

// Another workstation: its own connection and a record set with the card's
// name and telephone, as its card would have them.
struct OtherChair {
    explicit OtherChair(const QString& url) {
        QString error;
        if (!db.open(url, &error))
            qFatal("%s", qPrintable(error));
        set = std::make_unique<RecordSet>(db, RecordSet::Cursor::Table, "Pazienti");
        for (const char* c : {"Nome", "Telefono"}) {
            auto* box = new QLineEdit(&host);
            Bound::text(set.get(), box, c);
            boxes.insert(c, box);
        }
        set->Refresh();
    }
    Database db;
    QWidget host;
    std::unique_ptr<RecordSet> set;
    QHash<QString, QLineEdit*> boxes;
};

}  // namespace

void TestServer::twoChairsOnePatient_data() {
    // The answer for Nome and Telefono (0: typed here, 1: the other
    // chair's); none: Annulla.
    QTest::addColumn<std::optional<QList<int>>>("answer");
    QTest::newRow("the window stays") << std::optional<QList<int>>();
    QTest::newRow("the other chair's values") << std::optional<QList<int>>({1, 1});
    QTest::newRow("the values typed here") << std::optional<QList<int>>({0, 0});
    QTest::newRow("field by field") << std::optional<QList<int>>({0, 1});
}

// Two chairs edit the same patient: the second save is refused, and for
// each field both changed the user chooses between the two values; a field
// only one of them changed keeps that change without a question, and what
// was typed stays until the user answers.
void TestServer::twoChairsOnePatient() {
    using Choice = std::optional<QList<int>>;
    QFETCH(Choice, answer);
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    frmScheda* card = forms().show<frmScheda>();
    QCOMPARE(card->txtFields[0]->text(), QString("1"));
    const QString address = fx.scalar("SELECT Indirizzo FROM Pazienti WHERE ID = 1").toString();
    typeOver(card->txtFields[2], "Dora");  // typed here, not yet saved
    typeOver(card->txtFields[5], "06 111");
    typeOver(card->txtFields[4], "Via Roma 1");  // the other chair leaves it
    OtherChair other(fx.path());
    typeOver(other.boxes["Nome"], "Demetra");
    typeOver(other.boxes["Telefono"], "06 222");
    QVERIFY(other.set->UpdateRecord());
    QCOMPARE(fx.scalar("SELECT Telefono FROM Pazienti WHERE ID = 1").toString(), QString("06 222"));

    fx.platform.picked = {answer};
    const bool saved = card->Data1->UpdateRecord();
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.platform.offers.size(), 1);
    const TestPlatform::Offer offer = fx.platform.offers[0];
    QVERIFY2(offer.prompt.contains("modificato e salvato da un'altra postazione"),
             qPrintable(offer.prompt));
    QCOMPARE(offer.picks.size(), 2);
    QCOMPARE(offer.picks[0].caption, QString("Nome"));
    QCOMPARE(offer.picks[1].caption, QString("Telefono"));
    QCOMPARE(offer.picks[1].options,
             QStringList({"Scritto qui: \u00AB06 111\u00BB",
                          "Salvato sull'altra postazione: \u00AB06 222\u00BB"}));
    QCOMPARE(offer.picks[1].chosen, 0);
    const auto stored = [&](const char* column) {
        return fx.scalar(QString("SELECT %1 FROM Pazienti WHERE ID = 1").arg(column)).toString();
    };
    if (!answer) {
        QVERIFY(!saved);
        QCOMPARE(card->txtFields[5]->text(), QString("06 111"));
        QCOMPARE(stored("Telefono"), QString("06 222"));
        QCOMPARE(stored("Indirizzo"), address);
        // Asked again at the next save.
        QVERIFY(!card->Data1->UpdateRecord());
        QCOMPARE(fx.platform.offers.size(), 2);
        return;
    }
    QVERIFY(saved);
    const QString name = (*answer)[0] == 0 ? "Dora" : "Demetra";
    const QString phone = (*answer)[1] == 0 ? "06 111" : "06 222";
    QCOMPARE(stored("Nome"), name);
    QCOMPARE(stored("Telefono"), phone);
    // Changed only here: kept without a question.
    QCOMPARE(stored("Indirizzo"), QString("Via Roma 1"));
    // The card shows what is stored, the other chair's values included.
    QCOMPARE(card->txtFields[2]->text(), name);
    QCOMPARE(card->txtFields[5]->text(), phone);
    QCOMPARE(card->Data1->pendingEdits().size(), 0);
    // The history keeps both values of each field and the choice, with the
    // save that followed it.
    const QString conflicts =
        fx.scalar(
              "SELECT string_agg(campo || ': ' || prima || ' / ' || dopo || ', ' || nota, '; ' "
              "ORDER BY id) FROM storia WHERE cosa = 'conflitto'")
            .toString();
    QCOMPARE(conflicts, QString("Nome: Demetra / Dora, %1; Telefono: 06 222 / 06 111, %2")
                            .arg((*answer)[0] == 0 ? History::kKeptHere : History::kKeptThere,
                                 (*answer)[1] == 0 ? History::kKeptHere : History::kKeptThere));
    QCOMPARE(fx.scalar("SELECT dopo FROM storia WHERE cosa = 'campo' AND campo = 'Telefono' "
                       "ORDER BY id DESC LIMIT 1")
                 .toString(),
             phone);

    // The other chair saves again on what it read: refused in turn only
    // for a field this chair wrote over; a change to a field nobody else
    // touched goes through.
    typeOver(other.boxes["Nome"], "Dea");
    int refused = 0;
    QObject::connect(other.set.get(), &RecordSet::Error, other.set.get(),
                     [&refused](int n, const QString&, int* response) {
                         refused += n == RecordSet::kErrChangedElsewhere;
                         *response = RecordSet::ErrContinue;
                     });
    const bool nameWasTheirs = (*answer)[0] == 1;
    QCOMPARE(other.set->UpdateRecord(), nameWasTheirs);
    QCOMPARE(refused, nameWasTheirs ? 0 : 1);
    if (nameWasTheirs)
        QCOMPARE(stored("Indirizzo"), QString("Via Roma 1"));
}

// A field typed over and back to what the window read is no change of
// this chair's: the other chair's value of it stands, without a question,
// and the rest typed here is saved.
void TestServer::typedBackTakesTheOtherChairs() {
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    frmScheda* card = forms().show<frmScheda>();
    const QString phone = card->txtFields[5]->text();
    typeOver(card->txtFields[5], "06 000");
    typeOver(card->txtFields[5], phone);
    typeOver(card->txtFields[4], "Via Po 2");
    OtherChair other(fx.path());
    typeOver(other.boxes["Telefono"], "06 222");
    QVERIFY(other.set->UpdateRecord());
    QVERIFY(card->Data1->UpdateRecord());
    QVERIFY(fx.platform.offers.isEmpty());
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.scalar("SELECT Telefono FROM Pazienti WHERE ID = 1").toString(), QString("06 222"));
    QCOMPARE(fx.scalar("SELECT Indirizzo FROM Pazienti WHERE ID = 1").toString(),
             QString("Via Po 2"));
    QCOMPARE(card->txtFields[5]->text(), QString("06 222"));
}

// The card and the chart of one program save the same patient in turn: no
// other chair is involved, nothing is asked.
void TestServer::ownWindowsAreNoOtherChair() {
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    frmScheda* card = forms().show<frmScheda>();
    typeOver(card->txtFields[5], "06 333");
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    QVERIFY(SeekPatient(*chart->Data1, "1"));
    forms().show(chart);
    typeOver(chart->Text1[1], "nota della cartella");
    QVERIFY(chart->Data1->UpdateRecord());
    QVERIFY(card->Data1->UpdateRecord());
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.scalar("SELECT Telefono FROM Pazienti WHERE ID = 1").toString(), QString("06 333"));
    QCOMPARE(fx.scalar("SELECT Note1 FROM Pazienti WHERE ID = 1").toString(),
             QString("nota della cartella"));
}

// A chair saves a patient another chair shows: the other card shows the new
// values within a second; with values typed there, it is told instead, and
// what was typed stays.
void TestServer::chairsSeeEachOthersSaves() {
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    frmScheda* card = forms().show<frmScheda>();
    QCOMPARE(card->txtFields[5]->text(), QString("06 5550123"));
    OtherChair other(fx.path());
    typeOver(other.boxes["Telefono"], "06 999");
    QElapsedTimer seen;
    seen.start();
    QVERIFY(other.set->UpdateRecord());
    QTRY_COMPARE_WITH_TIMEOUT(card->txtFields[5]->text(), QString("06 999"), 1000);
    QVERIFY(seen.elapsed() < 1000);
    QVERIFY(fx.platform.boxes.isEmpty());
    // Typing here, then the other chair saves: told once, the typing stays.
    typeOver(card->txtFields[2], "Demetra");
    typeOver(other.boxes["Telefono"], "06 888");
    QVERIFY(other.set->UpdateRecord());
    QTRY_COMPARE_WITH_TIMEOUT(fx.platform.boxes.size(), 1, 1000);
    QVERIFY2(fx.platform.boxes[0].text.contains("Un'altra postazione ha appena salvato"),
             qPrintable(fx.platform.boxes[0].text));
    QCOMPARE(card->txtFields[2]->text(), QString("Demetra"));
    QCOMPARE(card->txtFields[5]->text(), QString("06 999"));
}

// The server stops while a card has values typed: the save says so in
// Italian and the values stay; once the server is back, the same save
// succeeds on a new connection, nothing was half-written, and the chairs
// hear each other again without anybody saving first.
void TestServer::serverStoppedMidSession() {
    OwnCluster cluster;
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    frmScheda* card = forms().show<frmScheda>();
    typeOver(card->txtFields[2], "Demetra");
    typeOver(card->txtFields[5], "06 444");

    cluster.pause();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY(!card->Data1->UpdateRecord());
        QCOMPARE(fx.platform.boxes.size(), attempt);
        const QString said = fx.platform.boxes.last().text;
        QVERIFY2(said.contains("Il collegamento con l'archivio condiviso si è interrotto") &&
                     said.contains("restano scritti qui"),
                 qPrintable(said));
        QCOMPARE(card->txtFields[2]->text(), QString("Demetra"));
        QCOMPARE(card->txtFields[5]->text(), QString("06 444"));
    }
    cluster.resume();
    QVERIFY(card->Data1->UpdateRecord());
    QCOMPARE(fx.platform.boxes.size(), 2);
    QCOMPARE(fx.scalar("SELECT nome || '/' || telefono FROM pazienti WHERE id = 1").toString(),
             QString("Demetra/06 444"));

    // Restarted while nobody was typing: the next save is made on a new
    // connection without a word, and the card goes on reading.
    cluster.pause();
    cluster.resume();
    typeOver(card->txtFields[5], "06 445");
    QVERIFY(card->Data1->UpdateRecord());
    QCOMPARE(fx.platform.boxes.size(), 2);
    QCOMPARE(fx.scalar("SELECT telefono FROM pazienti WHERE id = 1").toString(), QString("06 445"));
    addPatient(fx.db(), 2, "Secondo");
    card->Data1->Refresh();
    card->Data1->MoveLast();
    QCOMPARE(card->txtFields[1]->text(), QString("Secondo"));
    QCOMPARE(fx.platform.boxes.size(), 2);

    // Restarted while the program only listens: it finds the server again
    // by itself, and another chair's save reaches the card.
    card->Data1->MoveFirst();
    cluster.pause();
    cluster.resume();
    OtherChair other(fx.path());
    QTest::qWait(3000);
    typeOver(other.boxes["Telefono"], "06 446");
    QVERIFY(other.set->UpdateRecord());
    QTRY_COMPARE_WITH_TIMEOUT(card->txtFields[5]->text(), QString("06 446"), 1000);
    QCOMPARE(fx.platform.boxes.size(), 2);

    // Another chair saves while this one has not yet found the server again
    // (its event loop has not turned since the restart): what was saved
    // meanwhile was never heard, so the card reads its row again once the
    // connection is back.
    cluster.pause();
    cluster.resume();
    {
        OtherChair meanwhile(fx.path());
        typeOver(meanwhile.boxes["Telefono"], "06 447");
        QVERIFY(meanwhile.set->UpdateRecord());
    }
    QTRY_COMPARE_WITH_TIMEOUT(card->txtFields[5]->text(), QString("06 447"), 8000);
    QCOMPARE(fx.platform.boxes.size(), 2);
}

// A server that stops answering without closing the connection (its
// process paused, as a server swapping or a half-dead network does) holds
// no window: the chair that only listens keeps its event loop turning.
void TestServer::silentServerHoldsNoWindow() {
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    frmScheda* card = forms().show<frmScheda>();
    // Every server process of this chair's archive falls silent.
    QList<pid_t> silent;
    const QString pids = fx.scalar(
                               "SELECT string_agg(pid::text, ' ') FROM pg_stat_activity "
                               "WHERE datname = current_database() AND pid <> pg_backend_pid()")
                             .toString();
    for (const QString& pid : pids.split(' ', Qt::SkipEmptyParts))
        silent << pid_t(pid.toLongLong());
    QVERIFY2(silent.size() >= 1, qPrintable(pids));
    for (pid_t pid : silent)
        QCOMPARE(::kill(pid, SIGSTOP), 0);
    // Woken whatever happens, so that a window held by them ends the test
    // as a failure, not as a hang.
    std::thread wake([silent] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        for (pid_t pid : silent)
            ::kill(pid, SIGCONT);
    });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = qMax(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start();
    while (clock.elapsed() < 3000)
        QTest::qWait(10);
    tick.stop();
    wake.join();
    QVERIFY2(longest < 400, qPrintable(QString("the window waited %1 ms").arg(longest)));
    // Woken, the server is the same: the card saves as before.
    typeOver(card->txtFields[5], "06 500");
    QVERIFY(card->Data1->UpdateRecord());
    QCOMPARE(fx.scalar("SELECT telefono FROM pazienti WHERE id = 1").toString(), QString("06 500"));
    QVERIFY(fx.platform.boxes.isEmpty());
}

namespace {

// "Aggiungi nuovo paziente" from the main menu, and a patient typed on the
// card it opens (not yet saved); nothing when the card did not open.
frmScheda* newPatientFromTheMenu(const QString& surname) {
    QTest::mouseClick(forms().show<frmInizio>()->lblNuovo, Qt::LeftButton);
    frmScheda* card = forms().find<frmScheda>();
    if (!card || !card->isVisible())
        return nullptr;
    typeOver(card->txtFields[1], surname);
    typeOver(card->txtFields[2], "Anna");
    typeOver(card->txtFields[6], "1 1 80");
    typeOver(card->txtFields[7], "1 1 20");
    return card;
}

// The program run without a display; its exit code, and what it said.
int runWithoutDisplay(const QStringList& arguments, QString* said) {
    return runProgramWithoutDisplay(DENTARC_EXECUTABLE, arguments, said);
}

// A relay between the program (on a TCP port of this computer) and the
// cluster's socket that, once armed, passes the next COMMIT on, waits for
// the server's answer and then cuts both connections without passing the
// answer back: the server committed, the program never heard it. Armed to
// drop, it never passes the COMMIT on and cuts at once: the server rolls
// back. While refusing, it cuts every new connection (a network that is
// down).
class CommitCutter {
public:
    explicit CommitCutter(const QString& socketPath) : m_socketPath(socketPath.toUtf8()) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            qFatal("the relay cannot listen");
        m_port = ntohs(at.sin_port);
        m_acceptor = std::thread([this] { accepting(); });
    }
    ~CommitCutter() {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_relays)
            t.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    void arm() { m_armed = true; }
    void armToDrop() {
        m_dropping = true;
        m_armed = true;
    }
    void refuse(bool refusing) { m_refusing = refusing; }
    bool cut() const { return m_cut; }

private:
    void accepting() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client >= 0 && m_refusing)
                ::close(client);
            else if (client >= 0)
                m_relays.emplace_back([this, client] { relay(client); });
        }
    }

    void relay(int client) {
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        qstrncpy(to.sun_path, m_socketPath.constData(), sizeof to.sun_path);
        if (::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        QByteArray pending;  // the program's bytes not yet a whole message
        bool started = false, cutting = false, dropped = false;
        const auto be32 = [](const char* b) {
            return int(quint32(uchar(b[0])) << 24 | quint32(uchar(b[1])) << 16 |
                       quint32(uchar(b[2])) << 8 | quint32(uchar(b[3])));
        };
        char buffer[65536];
        while (!m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0)
                continue;
            if (p[1].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                if (n <= 0 || cutting) {
                    m_cut = m_cut || cutting;
                    break;
                }
                if (::write(client, buffer, size_t(n)) != n)
                    break;
            }
            if (p[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                pending.append(buffer, int(n));
                // Whole messages only: the start-up ones have no type byte.
                for (;;) {
                    const int head = started ? 5 : 4;
                    if (pending.size() < head)
                        break;
                    const int length = be32(pending.constData() + head - 4) + (started ? 1 : 0);
                    if (pending.size() < length)
                        break;
                    const QByteArray message = pending.left(length);
                    pending.remove(0, length);
                    if (!started) {
                        const int code = be32(message.constData() + 4);
                        started = code != 80877103 && code != 80877104;  // SSL, GSS requests
                    } else if (m_armed && message[0] == 'Q' &&
                               message.mid(5).startsWith("COMMIT")) {
                        m_armed = false;
                        cutting = true;
                        if (m_dropping) {
                            m_dropping = false;
                            m_cut = true;
                            dropped = true;
                            break;
                        }
                    }
                    if (::write(server, message.constData(), size_t(message.size())) !=
                        message.size())
                        break;
                }
                if (dropped)
                    break;
            }
        }
        ::close(server);
        ::close(client);
    }

    QByteArray m_socketPath;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_armed{false}, m_dropping{false}, m_refusing{false}, m_cut{false},
        m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
};

}  // namespace

// The server commits a new patient and its answer is lost on the way (the
// connection cut right after the COMMIT): the program saves again on a new
// connection, finds the row its first attempt wrote, and adds no twin.
void TestServer::lostCommitAnswerMakesNoTwin() {
    ServerDatabase server;
    CommitCutter relay(ServerDatabase::socketFolder() + "/.s.PGSQL.5432");
    Fixture fx(
        QString("postgresql://postgres@127.0.0.1:%1/%2").arg(relay.port()).arg(server.name()));
    frmScheda* card = newPatientFromTheMenu("Gemello");
    QVERIFY(card);
    relay.arm();
    QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
    QVERIFY(relay.cut());
    QCOMPARE(server.exec({"SELECT count(*) FROM pazienti WHERE cognome = 'Gemello'"}).toInt(), 1);
    QCOMPARE(card->txtFields[0]->text(),
             server.exec({"SELECT id FROM pazienti WHERE cognome = 'Gemello'"}).toString());
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));
    // The next change of the same patient is an update of that row.
    typeOver(card->txtFields[5], "06 777");
    QVERIFY(card->Data1->UpdateRecord());
    QCOMPARE(server.exec({"SELECT count(*) FROM pazienti WHERE telefono = '06 777'"}).toInt(), 1);
    QCOMPARE(server.exec({"SELECT count(*) FROM pazienti"}).toInt(), 2);
}

namespace {

// The relayed archive of a test, on a database of its own.
QString throughRelay(const CommitCutter& relay, const ServerDatabase& server) {
    return QString("postgresql://postgres@127.0.0.1:%1/%2").arg(relay.port()).arg(server.name());
}

QStringList boxTexts(const TestPlatform& platform) {
    QStringList texts;
    for (const auto& box : platform.boxes)
        texts << box.text;
    return texts;
}

}  // namespace

// A change of a patient whose COMMIT answer is lost: the server, asked on a
// new connection, says it committed; the change is written once, recorded
// once, and the next save of the same row is no conflict with itself.
void TestServer::lostCommitAnswerOfAnUpdate() {
    ServerDatabase server;
    CommitCutter relay(ServerDatabase::socketFolder() + "/.s.PGSQL.5432");
    Fixture fx(throughRelay(relay, server));
    frmScheda* card = forms().show<frmScheda>();
    QCOMPARE(card->txtFields[0]->text(), QString("1"));
    typeOver(card->txtFields[5], "06 777");
    relay.arm();
    QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
    QVERIFY(relay.cut());
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));
    QCOMPARE(server.exec({"SELECT telefono FROM pazienti WHERE id = 1"}).toString(),
             QString("06 777"));
    QCOMPARE(
        server.exec({"SELECT count(*) FROM storia WHERE campo = 'Telefono' AND dopo = '06 777'"})
            .toInt(),
        1);
    typeOver(card->txtFields[5], "06 778");
    QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
    QVERIFY2(fx.platform.offers.isEmpty() && fx.platform.boxes.isEmpty(),
             qPrintable(fx.platform.lastText()));
    QCOMPARE(server.exec({"SELECT telefono FROM pazienti WHERE id = 1"}).toString(),
             QString("06 778"));
}

// A deletion whose COMMIT answer is lost is done on the server: the card
// says nothing of a lost link, waits for a new patient as after any
// deletion, and the user goes on from it.
void TestServer::lostCommitAnswerOfADeletion() {
    ServerDatabase server;
    CommitCutter relay(ServerDatabase::socketFolder() + "/.s.PGSQL.5432");
    Fixture fx(throughRelay(relay, server));
    addPatient(fx.db(), 2, "Bianchi");
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(card->Data1->Refresh());
    QVERIFY(SeekPatient(*card->Data1, "2"));
    QCOMPARE(card->txtFields[1]->text(), QString("Bianchi"));
    relay.arm();
    fx.platform.answers << Mb::Yes;
    card->toolbarButton(3)->trigger();
    QVERIFY(relay.cut());
    QCOMPARE(boxTexts(fx.platform), QStringList{"Cancellare tutti i dati in questa scheda?"});
    QCOMPARE(server.exec({"SELECT count(*) FROM pazienti WHERE id = 2"}).toInt(), 0);
    QVERIFY(card->Data1->isNewRow());
    QCOMPARE(card->txtFields[1]->text(), QString());
    typeOver(card->txtFields[1], "Nuovi");
    typeOver(card->txtFields[2], "Anna");
    typeOver(card->txtFields[6], "1 1 80");
    typeOver(card->txtFields[7], "1 1 20");
    QTest::mouseClick(card->lblLista, Qt::LeftButton);
    frmElenco* list = forms().find<frmElenco>();
    QVERIFY2(list && list->isVisible(), qPrintable(fx.platform.lastText()));
    QCOMPARE(boxTexts(fx.platform), QStringList{"Cancellare tutti i dati in questa scheda?"});
    QCOMPARE(server.exec({"SELECT count(*) FROM pazienti WHERE cognome = 'Nuovi'"}).toInt(), 1);
}

// The COMMIT of a save never reaches the server (which rolls back) and the
// network stays down: the chair says that nothing was saved. The other
// chair then saves the same patient; this chair's next save asks which
// value to keep, and nothing is overwritten unseen.
void TestServer::droppedCommitLeavesNoVersionBehind() {
    ServerDatabase server;
    CommitCutter relay(ServerDatabase::socketFolder() + "/.s.PGSQL.5432");
    Fixture fx(throughRelay(relay, server));
    frmScheda* card = forms().show<frmScheda>();
    QCOMPARE(card->txtFields[0]->text(), QString("1"));
    const QString before = server.exec({"SELECT telefono FROM pazienti WHERE id = 1"}).toString();
    typeOver(card->txtFields[5], "06 111");
    relay.armToDrop();
    relay.refuse(true);
    QVERIFY(!card->Data1->UpdateRecord());
    QVERIFY(relay.cut());
    QVERIFY2(fx.platform.lastText().contains("non sono stati salvati"),
             qPrintable(fx.platform.lastText()));
    QCOMPARE(card->txtFields[5]->text(), QString("06 111"));
    QCOMPARE(server.exec({"SELECT telefono FROM pazienti WHERE id = 1"}).toString(), before);
    relay.refuse(false);
    {
        OtherChair other(server.url());
        typeOver(other.boxes["Telefono"], "06 222");
        QVERIFY(other.set->UpdateRecord());
    }
    fx.platform.clear();
    fx.platform.picked = {std::optional<QList<int>>()};
    QVERIFY(!card->Data1->UpdateRecord());
    QCOMPARE(fx.platform.offers.size(), 1);
    QCOMPARE(fx.platform.offers[0].picks.size(), 1);
    QCOMPARE(fx.platform.offers[0].picks[0].options,
             QStringList({"Scritto qui: \u00AB06 111\u00BB",
                          "Salvato sull'altra postazione: \u00AB06 222\u00BB"}));
    QCOMPARE(server.exec({"SELECT telefono FROM pazienti WHERE id = 1"}).toString(),
             QString("06 222"));
    QCOMPARE(card->txtFields[5]->text(), QString("06 111"));
    // The user keeps what was typed here: written over the other chair's,
    // with both in the history.
    fx.platform.clear();
    fx.platform.picked = {QList<int>{0}};
    QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
    QCOMPARE(server.exec({"SELECT telefono FROM pazienti WHERE id = 1"}).toString(),
             QString("06 111"));
    QCOMPARE(server
                 .exec({"SELECT string_agg(prima || ' / ' || dopo, '; ') FROM storia "
                        "WHERE cosa = 'conflitto'"})
                 .toString(),
             QString("06 222 / 06 111"));
}

// The list follows the other chairs: a patient added, changed or deleted
// there shows up here within a second, the selected patient staying
// selected; a card showing a patient another chair deletes says so, and its
// later save names the other chair.
void TestServer::listFollowsOtherChairs() {
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    addPatient(fx.db(), 2, "Bianchi");
    addPatient(fx.db(), 3, "Verdi");
    frmInizio* menu = forms().show<frmInizio>();
    QTest::mouseClick(menu->lblElenco, Qt::LeftButton);
    frmElenco* list = forms().find<frmElenco>();
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->Label2->text(), QString("3"));
    const auto rowOf = [list](const QString& id) {
        for (int r = 0; r < list->grid->rowCount(); ++r)
            if (list->grid->text(r, 0) == id)
                return r;
        return -1;
    };
    const auto selected = [list] {
        return list->grid->text(list->MSFlexGrid1->currentIndex().row(), 0);
    };
    list->MSFlexGrid1->setCurrentIndex(list->grid->index(rowOf("3"), 2));
    OtherChair other(fx.path());
    // Added there.
    QVERIFY(other.set->AddNew());
    typeOver(other.boxes["Nome"], "Zeno");
    QVERIFY(other.set->UpdateRecord());
    QTRY_COMPARE_WITH_TIMEOUT(list->Label2->text(), QString("4"), 1500);
    QCOMPARE(selected(), QString("3"));
    // Changed there.
    QVERIFY(SeekPatient(*other.set, "3"));
    typeOver(other.boxes["Telefono"], "06 321");
    QVERIFY(other.set->UpdateRecord());
    QTRY_COMPARE_WITH_TIMEOUT(list->grid->text(rowOf("3"), 4), QString("06 321"), 1500);
    QCOMPARE(selected(), QString("3"));
    QCOMPARE(list->MSFlexGrid1->currentIndex().column(), 2);
    // Deleted there.
    QVERIFY(SeekPatient(*other.set, "2"));
    QVERIFY(other.set->Delete());
    QTRY_COMPARE_WITH_TIMEOUT(list->Label2->text(), QString("3"), 1500);
    QCOMPARE(rowOf("2"), -1);
    QCOMPARE(selected(), QString("3"));
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));

    // A card on a patient another chair deletes.
    list->openCardAt(list->grid->index(rowOf("3"), 0));
    frmScheda* card = forms().find<frmScheda>();
    QVERIFY(card && card->isVisible());
    QCOMPARE(card->txtFields[0]->text(), QString("3"));
    QVERIFY(SeekPatient(*other.set, "3"));
    QVERIFY(other.set->Delete());
    QTRY_COMPARE_WITH_TIMEOUT(fx.platform.boxes.size(), 1, 1500);
    QCOMPARE(fx.platform.boxes[0].text,
             QString("Il paziente con ID 3 è stato eliminato su un'altra postazione: la sua "
                     "scheda non esiste più."));
    typeOver(card->txtFields[5], "06 999");
    fx.platform.answers << Mb::Cancel;
    QVERIFY(!card->Data1->UpdateRecord());
    QVERIFY2(fx.platform.lastText().contains("è stata eliminata su un'altra postazione") &&
                 fx.platform.lastText().startsWith("Intercettato errore dei dati: La scheda"),
             qPrintable(fx.platform.lastText()));
    QCOMPARE(card->txtFields[5]->text(), QString("06 999"));
}

// The choice of a save refused because another chair saved first reads: a
// date as the card shows it, a long diary as its words on one short line,
// and "Annulla" to it is the only question, also when a command asked the
// save.
void TestServer::conflictBoxReads() {
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    frmScheda* card = forms().show<frmScheda>();
    typeOver(card->txtFields[6], "3 3 80");
    fx.scalar(
        "UPDATE pazienti SET \"data di nascita\" = '1975-03-03', versione = versione + 1 "
        "WHERE id = 1");
    QTest::mouseClick(card->lblLista, Qt::LeftButton);
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.platform.offers.size(), 1);
    QCOMPARE(fx.platform.offers[0].picks.size(), 1);
    QCOMPARE(fx.platform.offers[0].picks[0].options,
             QStringList({"Scritto qui: \u00AB03/03/1980\u00BB",
                          "Salvato sull'altra postazione: \u00AB03/03/1975\u00BB"}));
    QVERIFY(card->isVisible());
    QCOMPARE(card->txtFields[6]->text(), QString("3 3 80"));
    fx.platform.clear();
    fx.platform.picked = {QList<int>{1}};
    QVERIFY(card->Data1->UpdateRecord());
    QCOMPARE(card->txtFields[6]->text(), QString("03/03/1975"));

    // The diary of the chart, long here, formatted there.
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    QVERIFY(SeekPatient(*chart->Data1, "1"));
    forms().show(chart);
    auto* diary = chart->findChild<QTextEdit*>("RichTextBox2");
    QVERIFY(diary);
    diary->setFocus();
    diary->selectAll();
    const QString longDiary = QString("Visita di controllo, tutto bene. ").repeated(200);
    QTest::keyClicks(diary, longDiary.left(400));
    diary->insertPlainText(longDiary);
    fx.scalar(
        "UPDATE pazienti SET \"diario clinico\" = '<html><body><p><b>Controllo</b> "
        "fatto &amp; annotato</p></body></html>', versione = versione + 1 WHERE id = 1");
    fx.platform.clear();
    QVERIFY(!chart->Data1->UpdateRecord());
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.platform.offers.size(), 1);
    const Platform::Pick pick = fx.platform.offers[0].picks.value(0);
    QCOMPARE(pick.options.value(1),
             QString("Salvato sull'altra postazione: \u00ABControllo fatto & annotato\u00BB"));
    QVERIFY2(pick.options.value(0).startsWith("Scritto qui: \u00ABVisita di controllo") &&
                 pick.options.value(0).size() < 160 && !pick.options.value(0).contains('\n'),
             qPrintable(pick.options.value(0)));
    // Kept here: the whole diary is saved, not the line shown.
    fx.platform.picked = {QList<int>{0}};
    QVERIFY(chart->Data1->UpdateRecord());
    QVERIFY(fx.scalar("SELECT \"diario clinico\" FROM pazienti WHERE id = 1")
                .toString()
                .contains(longDiary.trimmed()));
}

// The roles of a practice as the shared-archive window gives them: the
// owner's first start creates the archive; a member of the group adds,
// edits and deletes patients from the card; a role outside the group is
// told which rights it lacks, at start and by --check, and a database
// holding only another owner's table is not taken for an empty one.
void TestServer::practiceRolesWork() {
    OwnCluster cluster;
    ServerDatabase admin;
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString database = "ruoli_" + tag, owner = "titolare_" + tag, group = "studio_" + tag,
                  member = "anna_" + tag, outsider = "ospite_" + tag;
    const auto url = [&](const QString& role, const QString& db) {
        return QString("postgresql://%1@/%2?host=%3").arg(role, db, ServerDatabase::socketFolder());
    };
    const auto asRole = [&](const QString& role, const QString& db, const QString& sql) {
        QVariant value;
        {
            QSqlDatabase c = QSqlDatabase::addDatabase("QPSQL", "ruoli");
            c.setHostName(ServerDatabase::socketFolder());
            c.setUserName(role);
            c.setDatabaseName(db);
            if (c.open()) {
                QSqlQuery q(c);
                if (q.exec(sql))
                    value = q.isSelect() ? (q.next() ? q.value(0) : QVariant()) : QVariant(true);
                else
                    qWarning("%s", qPrintable(q.lastError().text()));
            }
        }
        QSqlDatabase::removeDatabase("ruoli");
        return value;
    };
    QVERIFY(
        admin.exec(ServerRoles::administratorStatements(database, owner, group, member)).isValid());
    QVERIFY(admin.exec({QString("CREATE ROLE %1 LOGIN").arg(outsider)}).isValid());
    {
        Database first;
        QString error;
        QVERIFY2(first.open(url(owner, database), &error), qPrintable(error));
    }
    for (const QString& statement : ServerRoles::ownerStatements(group))
        QVERIFY2(asRole(owner, database, statement).isValid(), qPrintable(statement));
    // The group reads the history and adds to it, and may not change it.
    for (const auto& [right, granted] :
         {std::pair{"SELECT", true}, std::pair{"INSERT", true}, std::pair{"UPDATE", false},
          std::pair{"DELETE", false}, std::pair{"TRUNCATE", false}})
        QCOMPARE(
            asRole(owner, database,
                   QString("SELECT has_table_privilege('%1', 'storia', '%2')").arg(member, right))
                .toBool(),
            granted);
    QVERIFY(!asRole(member, database, "UPDATE storia SET nota = 'x'").isValid());
    QVERIFY(!asRole(member, database, "DELETE FROM storia").isValid());
    // The README gives the same statements.
    QFile readme(QStringLiteral(DENTARC_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString readmeText = QString::fromUtf8(readme.readAll());
    for (const QString& statement : ServerRoles::administratorStatements(
                                        "dentarc", "dentarc_titolare", "dentarc_studio", "anna") +
                                        ServerRoles::ownerStatements("dentarc_studio"))
        QVERIFY2(readmeText.contains(statement + ";"), qPrintable(statement));

    // A chair needs no more than USAGE on the counters (reading them is for
    // the copies): the numbering runs with the owner's rights.
    QVERIFY(asRole(owner, database,
                   QString("REVOKE SELECT ON ALL SEQUENCES IN SCHEMA public FROM %1").arg(group))
                .isValid());
    // An archive of an earlier version numbers with the user's rights: a
    // chair is told the owner must start it once, which brings it up to date.
    QVERIFY(
        asRole(owner, database, "ALTER FUNCTION dentarc_id_seguente() SECURITY INVOKER").isValid());
    {
        Database chair;
        QString error;
        QVERIFY(!chair.open(url(member, database), &error));
        QVERIFY2(error.contains("dal proprietario dell'archivio"), qPrintable(error));
        Database byOwner;
        QVERIFY2(byOwner.open(url(owner, database), &error), qPrintable(error));
    }
    {
        Fixture fx(url(member, database));
        frmScheda* card = newPatientFromTheMenu("Nuovi");
        QVERIFY(card);
        QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
        const qint64 id = card->txtFields[0]->text().toLongLong();
        QVERIFY(id > 1);
        typeOver(card->txtFields[5], "06 1234");
        QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
        QCOMPARE(
            asRole(owner, database,
                   QString("SELECT cognome || '/' || telefono FROM pazienti WHERE id = %1").arg(id))
                .toString(),
            QString("Nuovi/06 1234"));
        // Deleted from a card opened on it (a card opened by "Nuovo" has
        // no Cancella).
        forms().unload(card);
        processDeletes();
        card = forms().show<frmScheda>();
        QVERIFY(SeekPatient(*card->Data1, QString::number(id)));
        fx.platform.answers << Mb::Yes;
        card->toolbarButton(3)->trigger();
        QCOMPARE(
            asRole(owner, database, QString("SELECT count(*) FROM pazienti WHERE id = %1").arg(id))
                .toInt(),
            0);
        QVERIFY2(fx.platform.boxes.size() == 1, qPrintable(fx.platform.lastText()));
        // Every change of the chair is recorded under its own role.
        QCOMPARE(asRole(owner, database,
                        QString("SELECT string_agg(DISTINCT chi, ',') FROM storia WHERE "
                                "paziente = %1")
                            .arg(id))
                     .toString(),
                 member);
        QCOMPARE(asRole(owner, database,
                        QString("SELECT cosa FROM storia WHERE paziente = %1 ORDER BY id DESC "
                                "LIMIT 1")
                            .arg(id))
                     .toString(),
                 QString("eliminato"));
    }

    // Outside the group: the rights it lacks, named.
    Database refused;
    QString error;
    QVERIFY(!refused.open(url(outsider, database), &error));
    QVERIFY2(error.contains("mancano questi permessi") &&
                 error.contains("SELECT, INSERT, UPDATE, DELETE sulla tabella \"pazienti\"") &&
                 error.contains("USAGE sulla sequenza"),
             qPrintable(error));
    QVERIFY2(!error.contains("bloccato") && !error.contains("non è un archivio"),
             qPrintable(error));
    QString said;
    QVERIFY(runWithoutDisplay({"--database", url(outsider, database), "--check"}, &said) != 0);
    QVERIFY2(said.contains("mancano questi permessi") && !said.contains("non è un archivio"),
             qPrintable(said));

    // Another owner's table the user cannot see in information_schema.
    QVERIFY(admin.exec({"CREATE TABLE estranea (x INTEGER)", "REVOKE ALL ON estranea FROM PUBLIC"})
                .isValid());
    QVERIFY(!refused.open(url(outsider, admin.name()), &error));
    QVERIFY2(error.contains("non è vuoto e non è un archivio"), qPrintable(error));
    QCOMPARE(admin.exec({"SELECT count(*) FROM pg_class WHERE relname = 'dentarc'"}).toInt(), 0);

    // The owner's copy restored into a new empty database: the copy brings
    // no rights, so the group is given its own again, and a chair starts.
    QTemporaryDir copies;
    const Backup::Result made = ServerBackup::make(url(owner, database), copies.path());
    QVERIFY2(made.ok, qPrintable(made.message));
    const QString second = database + "_bis";
    QVERIFY(admin.exec({QString("CREATE DATABASE %1 OWNER %2").arg(second, owner)}).isValid());
    QString message;
    QVERIFY2(ServerBackup::restore(made.path, url(owner, second), &message), qPrintable(message));
    QVERIFY2(
        message.contains(QString("Al gruppo \"%1\" delle postazioni sono stati ridati i permessi.")
                             .arg(group)) &&
            !message.contains("Attenzione"),
        qPrintable(message));
    {
        Database chair;
        QVERIFY2(chair.open(url(member, second), &error), qPrintable(error));
    }
    QVERIFY(asRole(member, second, "SELECT count(*) FROM storia").toInt() > 0);
    QVERIFY(!asRole(member, second, "DELETE FROM storia").isValid());
    // A server without the copy's group: the statements to run are said.
    const QString third = database + "_ter";
    QVERIFY(admin
                .exec({QString("CREATE DATABASE %1 OWNER %2").arg(third, owner),
                       QString("ALTER ROLE %1 RENAME TO %1_altro").arg(group)})
                .isValid());
    const bool restoredWithout = ServerBackup::restore(made.path, url(owner, third), &message);
    QVERIFY(admin.exec({QString("ALTER ROLE %1_altro RENAME TO %1").arg(group)}).isValid());
    QVERIFY2(restoredWithout, qPrintable(message));
    QVERIFY2(message.contains(QString("il gruppo \"%1\" delle postazioni non esiste su questo "
                                      "server")
                                  .arg(group)) &&
                 message.contains(ServerRoles::ownerStatements(group).join(";\n") + ";"),
             qPrintable(message));
}

// The commands without a display on a server archive: the check makes
// nothing, --create makes the archive, the copies are the server's.
void TestServer::commandLineOnTheServer() {
    ServerDatabase server;
    auto run = [&server](const QStringList& args, QString* out) {
        return runWithoutDisplay(QStringList{"--database", server.url()} + args, out);
    };
    QString out;
    QCOMPARE(run({"--check"}, &out), 1);
    QVERIFY2(out.contains("non è un archivio dei pazienti di Dentarc"), qPrintable(out));
    QCOMPARE(server
                 .exec({"SELECT count(*) FROM information_schema.tables WHERE "
                        "table_schema = 'public'"})
                 .toInt(),
             0);
    QCOMPARE(run({"--create"}, &out), 0);
    QCOMPARE(run({"--check"}, &out), 0);
    QVERIFY2(out.contains("è integro: 1 paziente"), qPrintable(out));
    // --backup DIR: a copy with pg_dump, checked, in the folder given.
    QTemporaryDir copies;
    QCOMPARE(run({"--backup", copies.path()}, &out), 0);
    QVERIFY2(out.contains("Copia di sicurezza dell'archivio condiviso creata"), qPrintable(out));
    const QList<Backup::Copy> made = Backup::list(copies.path());
    QCOMPARE(made.size(), 1);
    // A refusal of the server is said by its code before pg_dump runs.
    QCOMPARE(
        runWithoutDisplay({"--database", QString(server.url()).replace(server.name(), "nessuno"),
                           "--backup", copies.path()},
                          &out),
        1);
    QVERIFY2(out.contains("il database non esiste sul server"), qPrintable(out));
    QCOMPARE(Backup::list(copies.path()).size(), 1);
    QCOMPARE(run({"--backup", copies.path() + "/manca"}, &out), 2);
    QVERIFY2(out.contains("non esiste"), qPrintable(out));
    // --restore COPY: only into an empty database, all of it.
    QCOMPARE(run({"--restore", made[0].path}, &out), 2);
    QVERIFY2(out.contains("non è vuoto"), qPrintable(out));
    ServerDatabase empty;
    auto runOn = [](const ServerDatabase& db, const QStringList& args, QString* out) {
        QProcess p;
        p.start(DENTARC_EXECUTABLE, QStringList{"--database", db.url()} + args);
        p.waitForFinished(60000);
        *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    // A copy cut short is refused, and the database stays empty.
    const QString cut = copies.filePath("Dentarc-2026-01-01-000000.dump");
    QVERIFY(QFile::copy(made[0].path, cut));
    QVERIFY(QFile::resize(cut, QFileInfo(cut).size() / 2));
    QCOMPARE(runOn(empty, {"--restore", cut}, &out), 2);
    QVERIFY2(out.contains("non può essere ripristinata") || out.contains("è rimasto vuoto"),
             qPrintable(out));
    QCOMPARE(tablesOf(empty), 0);
    QCOMPARE(runOn(empty, {"--restore", made[0].path}, &out), 0);
    QVERIFY2(out.contains("Ripristinata la copia") && out.contains("1 paziente"), qPrintable(out));
    QCOMPARE(empty.exec({"SELECT cognome FROM pazienti WHERE id = 1"}).toString(),
             QString("Paziente"));
    QCOMPARE(runOn(empty, {"--check"}, &out), 0);
    // The restored archive goes on giving new IDs after the highest.
    QCOMPARE(
        empty.exec({"INSERT INTO pazienti (cognome) VALUES ('Nuovo') RETURNING id"}).toLongLong(),
        2);
}

// "Archivio condiviso...": the boxes give the address, the test says what
// is there, the choice is kept for the next start, and an address that does
// not work is never chosen.
// Started on a server given on the command line, the shared archive window
// shows that server, and gives the statements for a practice's roles with
// the database's name.
void TestServer::sharedArchiveWindowOnTheArchiveInUse() {
    QTemporaryDir config;
    LocalSettings::useFile(config.filePath("Dentarc.ini"));
    qputenv("DENTARC_TEST_ON_SERVER", "1");
    Fixture fx;
    qunsetenv("DENTARC_TEST_ON_SERVER");
    QCOMPARE(LocalSettings::archivePath(), QString());
    forms().show<frmInizio>()->mnuCondiviso->trigger();
    auto* w = forms().find<frmArchivioCondiviso>();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->lblEsito->text(), QString("In uso: archivio condiviso."));
    QCOMPARE(w->txtServer->text(), ServerDatabase::socketFolder());
    QCOMPARE(w->txtUtente->text(), QString("postgres"));
    const QString database = w->txtDatabase->text();
    QVERIFY2(fx.path().contains("/" + database + "?"), qPrintable(database));
    QTest::mouseClick(w->cmdUtenti, Qt::LeftButton);
    QCOMPARE(fx.platform.boxes.size(), 1);
    const QString said = fx.platform.lastText();
    QVERIFY2(
        said.contains(QString("CREATE DATABASE \"%1\" OWNER \"dentarc_titolare\"").arg(database)) &&
            said.contains("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO "
                          "\"dentarc_studio\""),
        qPrintable(said));
    LocalSettings::useFile(QString());
}

void TestServer::sharedArchiveIsChosenFromTheMenu() {
    ServerDatabase server;
    QTemporaryDir config;
    LocalSettings::useFile(config.filePath("Dentarc.ini"));
    Fixture fx;
    forms().show<frmInizio>()->mnuCondiviso->trigger();
    auto* w = forms().find<frmArchivioCondiviso>();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->lblEsito->text(), QString("In uso: l'archivio di questo computer."));
    auto typeIn = [](QLineEdit* box, const QString& text) {
        box->selectAll();
        QTest::keyClicks(box, text);
    };
    typeIn(w->txtServer, ServerDatabase::socketFolder());
    typeIn(w->txtDatabase, "manca_" + server.name());
    typeIn(w->txtUtente, "postgres");
    // A database that is not there: said, and nothing chosen.
    QTest::mouseClick(w->cmdUsa, Qt::LeftButton);
    QVERIFY2(fx.platform.lastText().startsWith("Collegamento non riuscito"),
             qPrintable(fx.platform.lastText()));
    QVERIFY(fx.platform.lastText().endsWith("L'archivio in uso non è cambiato."));
    QCOMPARE(LocalSettings::archivePath(), QString());
    // The empty database: ready to become the archive.
    typeIn(w->txtDatabase, server.name());
    QTest::mouseClick(w->cmdProva, Qt::LeftButton);
    QVERIFY2(fx.platform.lastText().contains("il database è vuoto"),
             qPrintable(fx.platform.lastText()));
    QTest::mouseClick(w->cmdUsa, Qt::LeftButton);
    QVERIFY(
        fx.platform.lastText().contains("Dal prossimo avvio questo computer userà "
                                        "l'archivio condiviso."));
    QString refusal;
    const auto kept = ServerAddress::parse(LocalSettings::archivePath(), &refusal);
    QVERIFY2(kept && refusal.isEmpty(), qPrintable(LocalSettings::archivePath() + refusal));
    QCOMPARE(kept->host, ServerDatabase::socketFolder());
    QCOMPARE(kept->database, server.name());
    QCOMPARE(kept->user, QString("postgres"));
    QCOMPARE(kept->sslmode, QString("prefer"));
    Database chosen;
    QString error;
    QVERIFY2(chosen.open(LocalSettings::archivePath(), &error), qPrintable(error));
    // Shown again, the window shows the choice; TLS may be required.
    forms().unload(w);
    forms().show<frmArchivioCondiviso>();
    w = forms().find<frmArchivioCondiviso>();
    QCOMPARE(w->txtDatabase->text(), server.name());
    QCOMPARE(w->lblEsito->text(), QString("In uso: archivio condiviso."));
    QTest::mouseClick(w->chkCifrata, Qt::LeftButton);
    QVERIFY(w->address().contains("sslmode=require"));
    // Back to the computer's own archive.
    QTest::mouseClick(w->cmdLocale, Qt::LeftButton);
    QCOMPARE(LocalSettings::archivePath(), QString());
    LocalSettings::useFile(QString());
}

namespace {

// A local archive worth copying: patients with gaps between their IDs,
// pictures in the pictures' table and one where an earlier version kept
// it, in the patient's own column, and typed values a crash left behind.
void fillLocalArchive(Fixture& fx) {
    addPatient(fx.db(), 7, "Settimi");
    addPatient(fx.db(), 42, "Quarantotti");
    QSqlQuery q(fx.db().connection());
    QVERIFY(q.prepare("INSERT INTO Immagini (Paziente, Colonna, Dati) VALUES (?, ?, ?)"));
    for (const auto& [id, column, fill] :
         {std::tuple{7, "DTfoto", 'a'}, std::tuple{42, "Foto2", 'b'},
          std::tuple{42, "Imm3", 'c'}}) {
        q.addBindValue(id);
        q.addBindValue(QString(column));
        q.addBindValue(QByteArray(300000, fill) + QByteArray::number(id));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QVERIFY(q.exec("UPDATE Pazienti SET TeleRX = x'0102030405' WHERE ID = 7"));
    QVERIFY(
        q.exec("INSERT INTO Recupero (Finestra, Paziente, Nome, Valori, Quando) VALUES "
               "('frmScheda.Data1', 42, 'Quarantotti Anna', '{}', '2026-12-01T10:00:00')"));
}

frmArchivioCondiviso* openSharedArchiveWindow(const QString& database) {
    forms().show<frmInizio>()->mnuCondiviso->trigger();
    auto* w = forms().find<frmArchivioCondiviso>();
    for (const auto& [box, text] :
         {std::pair{w->txtServer, ServerDatabase::socketFolder()},
          std::pair{w->txtDatabase, database}, std::pair{w->txtUtente, QString("postgres")}}) {
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    return w;
}

}  // namespace

// "Copia l'archivio locale sul server…": every patient with its ID, every
// picture wherever the file keeps it, the typed values to recover; checked,
// then new IDs follow the highest. A database that is not empty is refused.
void TestServer::localArchiveIsCopiedToTheServer() {
    ServerDatabase server;
    QTemporaryDir config;
    LocalSettings::useFile(config.filePath("Dentarc.ini"));
    Fixture fx;
    fillLocalArchive(fx);
    frmScheda* card = forms().show<frmScheda>();
    typeOver(card->txtFields[5], "06 777");  // typed, not yet saved: saved before the copy
    frmArchivioCondiviso* w = openSharedArchiveWindow(server.name());
    fx.platform.answers = {Mb::Yes, Mb::No};
    QTest::mouseClick(w->cmdCopia, Qt::LeftButton);
    QCOMPARE(fx.platform.boxes.size(), 2);
    QVERIFY2(fx.platform.boxes[0].text.startsWith("Copiare l'archivio di questo computer"),
             qPrintable(fx.platform.boxes[0].text));
    const QString said = fx.platform.boxes[1].text;
    QVERIFY2(
        said.contains("è stato copiato sul server") && said.contains("3 pazienti e 5 immagini"),
        qPrintable(said));
    QCOMPARE(LocalSettings::archivePath(), QString());  // the user said No
    QVERIFY(!fx.platform.progressShown.isEmpty());
    QCOMPARE(fx.platform.progressShown.last().done, fx.platform.progressShown.last().total);

    QCOMPARE(server.exec({"SELECT string_agg(id || ' ' || cognome, ',' ORDER BY id) FROM pazienti"})
                 .toString(),
             QString("1 Paziente,7 Settimi,42 Quarantotti"));
    QCOMPARE(server.exec({"SELECT telefono FROM pazienti WHERE id = 1"}).toString(),
             QString("06 777"));
    QCOMPARE(server.exec({"SELECT \"data di nascita\" FROM pazienti WHERE id = 7"}).toDate(),
             QDate(1980, 5, 1));
    for (const auto& [id, column] : {std::pair{7, "DTfoto"}, std::pair{7, "TeleRX"},
                                     std::pair{42, "Foto2"}, std::pair{42, "Imm3"}}) {
        const QByteArray there =
            server
                .exec({QString("SELECT dati FROM immagini WHERE paziente = %1 AND colonna = '%2'")
                           .arg(id)
                           .arg(column)})
                .toByteArray();
        QVERIFY2(!there.isEmpty() &&
                     there == fx.scalar(QString("SELECT COALESCE((SELECT Dati FROM Immagini WHERE "
                                                "Paziente = %1 AND Colonna = '%2'), %2) FROM "
                                                "Pazienti WHERE ID = %1")
                                            .arg(id)
                                            .arg(column))
                                  .toByteArray(),
                 column);
    }
    // The recovery record is this workstation's on the server.
    QVERIFY(server.exec({"SELECT finestra FROM recupero"}).toString().endsWith("|frmScheda.Data1"));
    // New IDs follow the highest.
    QCOMPARE(
        server.exec({"INSERT INTO pazienti (cognome) VALUES ('Nuovo') RETURNING id"}).toLongLong(),
        43);
    // The copied archive opens as any server archive; its history came as
    // it was, and the server's entries go on from it.
    {
        Database copied;
        QString error;
        QVERIFY2(copied.open(server.url(), &error), qPrintable(error));
        const qint64 local = fx.scalar("SELECT count(*) FROM Storia").toLongLong();
        QVERIFY(local > 0);
        QCOMPARE(server
                     .exec({QString("SELECT impronta FROM storia ORDER BY id OFFSET %1 LIMIT 1")
                                .arg(local - 1)})
                     .toString(),
                 fx.scalar("SELECT Impronta FROM Storia ORDER BY ID DESC LIMIT 1").toString());
        const History::Verdict verdict = History::verify(copied.connection());
        QVERIFY(verdict.chainHolds());
        QVERIFY(verdict.entries > local);
    }

    // Once more into the same database: refused, nothing changed.
    fx.platform.answers = {Mb::Yes};
    QTest::mouseClick(w->cmdCopia, Qt::LeftButton);
    QVERIFY2(fx.platform.lastText().contains("non è vuoto") &&
                 fx.platform.lastText().contains("Sul server non è stato scritto nulla"),
             qPrintable(fx.platform.lastText()));
    QCOMPARE(server.exec({"SELECT count(*) FROM pazienti"}).toLongLong(), 4);
    // Copied and chosen for the next start.
    ServerDatabase second;
    typeOver(w->txtDatabase, second.name());
    fx.platform.answers = {Mb::Yes, Mb::Yes};
    QTest::mouseClick(w->cmdCopia, Qt::LeftButton);
    QCOMPARE(second.exec({"SELECT count(*) FROM pazienti"}).toLongLong(), 3);
    QString refusal;
    QCOMPARE(ServerAddress::parse(LocalSettings::archivePath(), &refusal)->database, second.name());
    LocalSettings::useFile(QString());
}

void TestServer::copyThatDiffersLeavesTheServerEmpty_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("a picture arrives damaged") << "picture";
    QTest::newRow("the server stops half-way") << "stopped";
}

// Whatever goes wrong during the copy, the server keeps nothing of it.
void TestServer::copyThatDiffersLeavesTheServerEmpty() {
    QFETCH(QString, fault);
    std::unique_ptr<OwnCluster> cluster;
    if (fault == "stopped")
        cluster = std::make_unique<OwnCluster>();
    ServerDatabase server;
    if (fault == "picture") {
        // The server changes a picture as it stores it: only the checksums
        // can tell.
        QVERIFY(server
                    .exec({"CREATE FUNCTION guasta() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "NEW.dati := overlay(NEW.dati PLACING '\\x00'::bytea FROM 1000); RETURN "
                           "NEW; END $$",
                           "CREATE FUNCTION guasta_immagini() RETURNS event_trigger LANGUAGE "
                           "plpgsql AS $$ "
                           "BEGIN IF EXISTS (SELECT 1 FROM pg_tables WHERE tablename = 'immagini') "
                           "AND NOT "
                           "EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'guasta') THEN CREATE "
                           "TRIGGER "
                           "guasta BEFORE INSERT ON immagini FOR EACH ROW EXECUTE FUNCTION "
                           "guasta(); END IF; "
                           "END $$",
                           "CREATE EVENT TRIGGER guasta_immagini ON ddl_command_end "
                           "EXECUTE FUNCTION guasta_immagini()"})
                    .isValid());
    }
    QTemporaryDir config;
    LocalSettings::useFile(config.filePath("Dentarc.ini"));
    Fixture fx;
    fillLocalArchive(fx);
    for (int i = 100; i < 400; ++i)
        addPatient(fx.db(), i, QString("Paziente%1").arg(i));
    const QByteArray before = fileBytes(fx.path());
    bool paused = false;
    if (cluster) {
        fx.platform.onProgress = [&](qint64 done, qint64 total) {
            if (!paused && done > 0 && done < total / 2) {
                cluster->pause();
                paused = true;
            }
        };
    }
    frmArchivioCondiviso* w = openSharedArchiveWindow(server.name());
    fx.platform.answers = {Mb::Yes};
    QTest::mouseClick(w->cmdCopia, Qt::LeftButton);
    const QString said = fx.platform.lastText();
    QVERIFY2(said.startsWith("La copia sul server non è riuscita") &&
                 said.contains("Sul server non è stato scritto nulla"),
             qPrintable(said));
    if (fault == "picture")
        QVERIFY2(said.contains("sul server è diversa da quella di questo computer"),
                 qPrintable(said));
    if (cluster) {
        QVERIFY(paused);
        cluster->resume();
    }
    QCOMPARE(tablesOf(server), 0);
    QCOMPARE(LocalSettings::archivePath(), QString());
    QCOMPARE(fileBytes(fx.path()), before);
    fx.platform.onProgress = nullptr;
    LocalSettings::useFile(QString());
}

// "Ripristina una copia in questo database…": a copy made with pg_dump goes
// into the empty database of the boxes once the user confirms, and may be
// chosen for the next start.
void TestServer::copyIsRestoredFromTheWindow() {
    ServerDatabase source;
    {
        Database db;
        QString error;
        QVERIFY2(db.open(source.url(), &error), qPrintable(error));
        addPatient(db, 5, "Quinti");
    }
    QTemporaryDir copies;
    const Backup::Result made = ServerBackup::make(source.url(), copies.path());
    QVERIFY2(made.ok, qPrintable(made.message));
    ServerDatabase empty;
    QTemporaryDir config;
    LocalSettings::useFile(config.filePath("Dentarc.ini"));
    Fixture fx;
    frmArchivioCondiviso* w = openSharedArchiveWindow(empty.name());
    // Not confirmed: nothing happens.
    fx.platform.files = {made.path};
    fx.platform.answers = {Mb::No};
    QTest::mouseClick(w->cmdRipristina, Qt::LeftButton);
    QCOMPARE(fx.platform.boxes.size(), 1);
    QCOMPARE(fx.platform.boxes[0].style, Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2);
    QCOMPARE(tablesOf(empty), 0);
    // Confirmed, and chosen for the next start.
    fx.platform.files = {made.path};
    fx.platform.answers = {Mb::Yes, Mb::Yes};
    QTest::mouseClick(w->cmdRipristina, Qt::LeftButton);
    QVERIFY2(fx.platform.boxes.last().text.startsWith("Ripristinata la copia") &&
                 fx.platform.boxes.last().text.contains("2 pazienti"),
             qPrintable(fx.platform.boxes.last().text));
    QCOMPARE(empty.exec({"SELECT cognome FROM pazienti WHERE id = 5"}).toString(),
             QString("Quinti"));
    QString refusal;
    QCOMPARE(ServerAddress::parse(LocalSettings::archivePath(), &refusal)->database, empty.name());
    // Once more: the database is no longer empty, and stays as it is.
    fx.platform.files = {made.path};
    fx.platform.answers = {Mb::Yes};
    QTest::mouseClick(w->cmdRipristina, Qt::LeftButton);
    QVERIFY2(fx.platform.lastText().contains("non è vuoto"), qPrintable(fx.platform.lastText()));
    QCOMPARE(empty.exec({"SELECT count(*) FROM pazienti"}).toLongLong(), 2);
    LocalSettings::useFile(QString());
}

// On the server the history is written by its triggers, whoever changes a
// row: an edit made with psql is recorded with its role and client, and the
// chain holds. An entry changed or a row changed behind the triggers' back
// is found by --check; a copy made with pg_dump carries the history and
// its chain.
void TestServer::historyIsTheServers() {
    ServerDatabase server;
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
        addPatient(db, 5, "Quinti");
    }
    QProcess psql;
    psql.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", ServerDatabase::socketFolder(),
                        "-U", "postgres", "-d", server.name(), "-c",
                        "UPDATE pazienti SET nome = 'Bice', telefono = NULL WHERE id = 5"});
    QVERIFY(psql.waitForFinished(30000));
    QCOMPARE(psql.exitCode(), 0);
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
        QSqlError failure;
        const auto entries = History::of(db.connection(), 5, &failure);
        QVERIFY2(entries && entries->size() >= 2, qPrintable(failure.text()));
        const History::Entry& e = entries->first();
        QCOMPARE(e.kind, History::Kind::Field);
        QCOMPARE(e.field, QString("Nome"));
        QCOMPARE(History::shownValue(e, true), QString("Bice"));
        QCOMPARE(e.who, QString("postgres"));
        QVERIFY2(e.where.startsWith("psql "), qPrintable(e.where));
        QVERIFY(e.when.endsWith('Z'));
        // A field emptied from a value not set is no change.
        for (const History::Entry& other : *entries)
            QVERIFY(other.field != "Telefono");
        const History::Verdict verdict = History::verify(db.connection());
        QVERIFY(verdict.chainHolds());
        QVERIFY(verdict.differing.isEmpty());
        // The program's own connection says where it is.
        QSqlQuery q(db.connection());
        QVERIFY(q.exec("INSERT INTO storia (paziente, cosa, chi, impronta) VALUES (5, 'campo', "
                       "'falso', 'falsa') RETURNING chi, dove, impronta") &&
                q.next());
        QCOMPARE(q.value(0).toString(), QString("postgres"));
        QCOMPARE(q.value(1).toString(), History::localWhere());
        QVERIFY(q.value(2).toString() != "falsa");
        // Never changed nor removed, not even by its owner.
        for (const char* sql :
             {"UPDATE storia SET dopo = 'x'", "DELETE FROM storia", "TRUNCATE storia"}) {
            QVERIFY(!q.exec(sql));
            QCOMPARE(q.lastError().nativeErrorCode(), QString("42501"));
        }
    }
    QString said;
    QCOMPARE(runWithoutDisplay({"--database", server.url(), "--check"}, &said), 0);
    QVERIFY2(said.contains("La storia delle modifiche è integra"), qPrintable(said));
    QCOMPARE(runWithoutDisplay({"--database", server.url(), "--storia", "5"}, &said), 0);
    QVERIFY2(said.contains("Nome: «N» → «Bice»") || said.contains("→ «Bice»"), qPrintable(said));

    // A copy with pg_dump, restored into an empty database: the same chain.
    QTemporaryDir copies;
    const Backup::Result made = ServerBackup::make(server.url(), copies.path());
    QVERIFY2(made.ok, qPrintable(made.message));
    ServerDatabase restored;
    QString message;
    QVERIFY2(ServerBackup::restore(made.path, restored.url(), &message), qPrintable(message));
    QCOMPARE(restored.exec({"SELECT string_agg(impronta, ',' ORDER BY id) FROM storia"}),
             server.exec({"SELECT string_agg(impronta, ',' ORDER BY id) FROM storia"}));
    QCOMPARE(runWithoutDisplay({"--database", restored.url(), "--check"}, &said), 0);

    // Behind the triggers' back (a superuser who turns them off).
    QVERIFY(server
                .exec({"ALTER TABLE pazienti DISABLE TRIGGER pazienti_storia",
                       "UPDATE pazienti SET cognome = 'Altri' WHERE id = 5",
                       "ALTER TABLE pazienti ENABLE TRIGGER pazienti_storia", "SELECT 1"})
                .isValid());
    QCOMPARE(runWithoutDisplay({"--database", server.url(), "--check"}, &said), 6);
    QVERIFY2(said.contains("paziente n. 5, campo Cognome"), qPrintable(said));
    const qint64 second =
        server.exec({"SELECT id FROM storia ORDER BY id OFFSET 1 LIMIT 1"}).toLongLong();
    QVERIFY(server
                .exec({"ALTER TABLE storia DISABLE TRIGGER storia_immutabile",
                       QString("UPDATE storia SET nota = 'x' WHERE id = %1").arg(second),
                       "ALTER TABLE storia ENABLE TRIGGER storia_immutabile", "SELECT 1"})
                .isValid());
    QCOMPARE(runWithoutDisplay({"--database", server.url(), "--check"}, &said), 5);
    QVERIFY2(said.contains(QString("la voce n. %1 non segue").arg(second)), qPrintable(said));
}

// The owner turns the triggers off, removes the last entry and puts the row
// back as it was before it: the chain and the rows agree, but the head this
// workstation wrote down at its orderly end is no longer there.
void TestServer::historyCutShortBehindTheTriggersIsWitnessed() {
    ServerDatabase server;
    QTemporaryDir config;
    LocalSettings::useFile(config.filePath("Dentarc/Dentarc.ini"));
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
        addPatient(db, 5, "Quinti");
        addPatient(db, 6, "Sesti");
        ArchiveCommands::witnessHistory(db);  // what the orderly end writes down
    }
    const qint64 entries = server.exec({"SELECT count(*) FROM storia"}).toLongLong();
    const QString field =
        server.exec({"SELECT campo FROM storia ORDER BY id DESC LIMIT 1"}).toString();
    QVERIFY(
        server
            .exec({"ALTER TABLE storia DISABLE TRIGGER USER",
                   "ALTER TABLE pazienti DISABLE TRIGGER USER",
                   "DELETE FROM storia WHERE id = (SELECT max(id) FROM storia)",
                   QString("UPDATE pazienti SET %1 = NULL WHERE id = 6").arg(Schema::quoted(field)),
                   "ALTER TABLE pazienti ENABLE TRIGGER USER",
                   "ALTER TABLE storia ENABLE TRIGGER USER", "SELECT 1"})
            .isValid());
    QString said;
    // Without the witness the archive reads as sound...
    QCOMPARE(runWithoutDisplay({"--database", server.url(), "--check"}, &said), 0);
    // ...this workstation saw more.
    QCOMPARE(runProgramWithoutDisplay(DENTARC_EXECUTABLE, {"--database", server.url(), "--check"},
                                      &said, config.path()),
             5);
    QVERIFY2(
        said.contains(QString("questa postazione (il ")) &&
            said.contains(QString("ha visto %1 voci della storia delle modifiche").arg(entries)) &&
            said.contains(QString("l'archivio ne ha %1").arg(entries - 1)),
        qPrintable(said));
    LocalSettings::useFile(QString());
}

// A pg_dump copy witnesses the history its server had when it began: an
// entry removed afterwards behind the triggers is named by that copy, on a
// workstation whose settings never saw the history.
void TestServer::serverCopyWitnessesItsHistory() {
    ServerDatabase server;
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
        addPatient(db, 5, "Quinti");
    }
    const QString folder = ServerBackup::folderFor(server.url());
    const Backup::Result made = ServerBackup::make(server.url(), folder);
    QVERIFY2(made.ok, qPrintable(made.message));
    QVERIFY(QFileInfo::exists(made.path + ".storia"));
    const qint64 entries = server.exec({"SELECT count(*) FROM storia"}).toLongLong();
    QString said;
    QCOMPARE(runWithoutDisplay({"--database", server.url(), "--check"}, &said), 0);
    QVERIFY(server
                .exec({"ALTER TABLE storia DISABLE TRIGGER USER",
                       "DELETE FROM storia WHERE id = (SELECT max(id) FROM storia)",
                       "ALTER TABLE storia ENABLE TRIGGER USER", "SELECT 1"})
                .isValid());
    QTemporaryDir config;  // a workstation that never saw this archive
    QCOMPARE(runProgramWithoutDisplay(DENTARC_EXECUTABLE, {"--database", server.url(), "--check"},
                                      &said, config.path()),
             5);
    QVERIFY2(
        said.contains("la copia del ") &&
            said.contains(QString("ha visto %1 voci della storia delle modifiche").arg(entries)),
        qPrintable(said));
    QVERIFY(QDir(folder).removeRecursively());
}

// An archive of the version before the history: its owner's next start
// makes the history, one entry per patient with its values, and its group
// may read it and add to it.
void TestServer::olderServerArchiveStartsItsHistory() {
    ServerDatabase server;
    const QString group = "studio_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
        addPatient(db, 5, "Quinti");
    }
    QVERIFY(server
                .exec({"DROP TRIGGER pazienti_storia ON pazienti",
                       "DROP TRIGGER immagini_storia ON immagini", "DROP TABLE storia",
                       "DROP TABLE storiaimmagini", "UPDATE dentarc SET versione = 4",
                       "CREATE ROLE " + group + " NOLOGIN",
                       "GRANT SELECT, INSERT, UPDATE, DELETE ON pazienti TO " + group,
                       "UPDATE pazienti SET telefono = '06 5' WHERE id = 5", "SELECT 1"})
                .isValid());
    QString said;
    QCOMPARE(runWithoutDisplay({"--database", server.url(), "--check"}, &said), 0);
    QVERIFY2(!said.contains("storia"), qPrintable(said));
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
    }
    QCOMPARE(server.exec({"SELECT versione FROM dentarc"}).toInt(), Schema::kSchemaVersion);
    QCOMPARE(
        server.exec({"SELECT string_agg(paziente || ' ' || cosa, ',' ORDER BY id) FROM storia"})
            .toString(),
        QString("1 inizio,5 inizio,1 immagine"));  // the demonstration radiograph's facts
    QVERIFY(server.exec({"SELECT dopo FROM storia WHERE paziente = 5"})
                .toString()
                .contains("\"Telefono\": \"06 5\""));
    for (const char* table : {"storia", "storiaimmagini"})
        for (const auto& [right, granted] :
             {std::pair{"SELECT", true}, std::pair{"INSERT", true}, std::pair{"UPDATE", false}})
            QCOMPARE(server
                         .exec({QString("SELECT has_table_privilege('%1', '%2', '%3')")
                                    .arg(group, table, right)})
                         .toBool(),
                     granted);
    QCOMPARE(runWithoutDisplay({"--database", server.url(), "--check"}, &said), 0);
    QVERIFY2(said.contains("La storia delle modifiche è integra (3 voci)"), qPrintable(said));
    server.exec({"DROP OWNED BY " + group, "DROP ROLE " + group});
}

// An archive whose history began before the pictures replaced or removed
// were kept: the owner's next start adds their table, and the roles that
// add to the history may add to it too, never change it.
void TestServer::pastPicturesTableComesWithTheOwnersStart() {
    ServerDatabase server;
    const QString group = "studio_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
    }
    QVERIFY(server
                .exec({"DROP TABLE storiaimmagini", "CREATE ROLE " + group + " NOLOGIN",
                       "GRANT SELECT, INSERT ON storia TO " + group, "SELECT 1"})
                .isValid());
    {
        Database db;
        QString error;
        QVERIFY2(db.open(server.url(), &error), qPrintable(error));
    }
    QVERIFY(server.exec({"SELECT to_regclass('storiaimmagini') IS NOT NULL"}).toBool());
    for (const auto& [right, granted] :
         {std::pair{"SELECT", true}, std::pair{"INSERT", true}, std::pair{"DELETE", false}})
        QCOMPARE(server
                     .exec({QString("SELECT has_table_privilege('%1', 'storiaimmagini', '%2')")
                                .arg(group, right)})
                     .toBool(),
                 granted);
    server.exec({"DROP OWNED BY " + group, "DROP ROLE " + group});
}

QTEST_MAIN(TestServer)
#include "tst_server.moc"
