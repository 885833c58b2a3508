#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include "backup.h"
#include "database.h"
#include "fixture.h"
#include "schema.h"

namespace {

// The columns of Pazienti as the windows bind them, written out here on their
// own so that a slip in the schema's list shows.
const QStringList kExpectedColumns = {
    // identity
    "ID", "cognome", "Nome", "Maschile", "Femminile", "IndirIZZO", "Telefono", "Data di nascita",
    "Data RX", "Data tracciato", "Operatore",
    // clinical chart
    "esanamngener", "esanamnstom", "ansia", "pregr", "esitorxmano", "spee", "microd", "macrod",
    "asimm", "devlineamed", "cbant", "cbdx", "cbsx", "clmoldx", "clmolsx", "clcandx", "ipert",
    "ipot", "compet", "respor", "deglutat", "fonesi", "incoord", "click", "dolore", "aden",
    "disloc", "postlingbass", "precont", "limitaz", "ipermob", "posizrip", "occlabituale",
    "daapplteo", "sospteo", "inusoteo", "DTfoto2", "estreseg", "estrdaeseg", "collab", "igiene",
    "motiv", "tfsost", "tfdaatt", "leeway", "remember", "conclus", "Diario clinico", "Inf",
    "Piano di tratt", "Disg", "ganciocan", "ganprem", "cleat", "tipologia", "Note1", "Note2",
    "note3", "note4", "Note5", "note6", "Note7", "n0te8", "note9", "note10", "DTfoto1", "DTfoto",
    "Disegno1", "Foto2", "TeleRX", "Foto3", "Sovrapp", "imm1", "Modgesso", "Imm3", "conten",
    // landmark sheet
    "N", "EN", "NM", "SNA", "A", "LS", "LI", "B", "PM", "PG", "GN", "ME", "D", "GO", "XI", "BA",
    "PC", "DC", "PO", "S", "PT", "OR", "SNP", "PGC", "AIS", "IS", "II", "AII", "6S", "OCLP", "NY",
    "ENY", "NMY", "SNAY", "AY", "LSY", "LIY", "BY", "PMY", "PGY", "GNY", "MEY", "DY", "GOY", "XIY",
    "BAY", "PCY", "DCY", "POY", "SY", "PTY", "ORY", "SNPY", "PGCY", "AISY", "ISY", "IIY", "AIIY",
    "6SY", "OCLPY", "cfx", "CCX", "OCLAX", "TmjX", "cfy", "CCY", "OCLAY", "TmjY", "prima",
    "seconda", "terza", "BL1_2", "BL1_3", "Ipermax", "Normomax", "Ipomax", "ipermand", "normomand",
    "ipomand", "Eta",
    // settings
    "int1", "int2", "int3", "int4", "Colore", "Taratura", "screen", "Fisso", "nomilunghi",
    // added by schema version 2
    "CodiceNote",
    // added by schema version 4
    "clcansx", "incompet", "aperturarid", "aperturanorm", "aperturaaum"};

const QStringList kPictureColumns = {"DTfoto2", "DTfoto1", "DTfoto", "Disegno1", "Foto2", "TeleRX",
                                     "Foto3",   "Sovrapp", "imm1",   "Modgesso", "Imm3"};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

class TestSchema : public QObject {
    Q_OBJECT
private slots:
    void tableHasEveryColumnPicturesLast();
    void indexAndView();
    void newDatabaseHoldsDemoPatientAndSettings();
    void newFileIsPrivate();
    void secondStartReusesFile();
    void olderArchiveIsUpgraded();
    void newerArchiveIsRefusedUntouched();
    void columnKindsAndLengths_data();
    void columnKindsAndLengths();
    void refusedFileIsLeftUntouched_data();
    void refusedFileIsLeftUntouched();
};

void TestSchema::tableHasEveryColumnPicturesLast() {
    QCOMPARE(kExpectedColumns.size(), 182);
    Fixture fx;
    QSqlQuery q(fx.db().connection());
    QVERIFY(q.exec("PRAGMA table_info(Pazienti)"));
    QStringList names;
    while (q.next())
        names << q.value(1).toString();
    QCOMPARE(names.size(), 182);
    QStringList expectedSorted = kExpectedColumns;
    QStringList actualSorted = names;
    expectedSorted.sort();
    actualSorted.sort();
    QCOMPARE(actualSorted, expectedSorted);
    // Every picture column stands after every other column.
    QCOMPARE(names.mid(182 - kPictureColumns.size()), kPictureColumns);
    QVERIFY(Schema::find("COGNOME"));
    QCOMPARE(Schema::find("COGNOME")->name, QString("cognome"));
}

void TestSchema::columnKindsAndLengths_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("notNull");
    QTest::addColumn<bool>("key");
    QTest::newRow("ID") << "ID"
                        << "INTEGER" << false << true;
    QTest::newRow("cognome") << "cognome"
                             << "VARCHAR(30)" << false << false;
    QTest::newRow("Nome") << "Nome"
                          << "VARCHAR(30)" << false << false;
    QTest::newRow("IndirIZZO") << "IndirIZZO"
                               << "VARCHAR(50)" << false << false;
    QTest::newRow("Telefono") << "Telefono"
                              << "VARCHAR(20)" << false << false;
    QTest::newRow("Operatore") << "Operatore"
                               << "VARCHAR(20)" << false << false;
    QTest::newRow("Data di nascita") << "Data di nascita"
                                     << "DATE" << false << false;
    QTest::newRow("Maschile") << "Maschile"
                              << "INTEGER" << true << false;
    QTest::newRow("esanamngener") << "esanamngener"
                                  << "TEXT" << false << false;
    QTest::newRow("clmoldx") << "clmoldx"
                             << "VARCHAR(50)" << false << false;
    QTest::newRow("Note1") << "Note1"
                           << "VARCHAR(50)" << false << false;
    QTest::newRow("SNAY") << "SNAY"
                          << "VARCHAR(50)" << false << false;
    QTest::newRow("int1") << "int1"
                          << "VARCHAR(255)" << false << false;
    QTest::newRow("Colore") << "Colore"
                            << "VARCHAR(20)" << false << false;
    QTest::newRow("Taratura") << "Taratura"
                              << "REAL" << false << false;
    QTest::newRow("CodiceNote") << "CodiceNote"
                                << "VARCHAR(200)" << false << false;
    QTest::newRow("DTfoto2") << "DTfoto2"
                             << "BLOB" << false << false;
}

// The stored kind and length of columns, as the table of columns gives them.
void TestSchema::columnKindsAndLengths() {
    QFETCH(QString, column);
    QFETCH(QString, type);
    QFETCH(bool, notNull);
    QFETCH(bool, key);
    Fixture fx;
    QSqlQuery q(fx.db().connection());
    QVERIFY(q.exec("PRAGMA table_info(Pazienti)"));
    bool found = false;
    while (q.next()) {
        if (q.value(1).toString() != column)
            continue;
        found = true;
        QCOMPARE(q.value(2).toString().toUpper(), type);
        QCOMPARE(q.value(3).toInt() == 1, notNull);
        QCOMPARE(q.value(5).toInt() == 1, key);
        if (notNull)
            QCOMPARE(q.value(4).toString(), QString("0"));
    }
    QVERIFY(found);
    // Every column: the type of its kind, with its length.
    QVERIFY(q.exec("PRAGMA table_info(Pazienti)"));
    while (q.next()) {
        const ColumnDef* def = Schema::find(q.value(1).toString());
        QVERIFY(def);
        QString want;
        switch (def->kind) {
            case ColumnKind::Counter:
            case ColumnKind::YesNo:
                want = "INTEGER";
                break;
            case ColumnKind::Text:
            case ColumnKind::ListText:
                want = def->maxLength > 0 ? QString("VARCHAR(%1)").arg(def->maxLength) : "TEXT";
                break;
            case ColumnKind::DateText:
                want = "DATE";
                break;
            case ColumnKind::RichText:
                want = "TEXT";
                break;
            case ColumnKind::Decimal:
                want = "REAL";
                break;
            case ColumnKind::Picture:
                want = "BLOB";
                break;
        }
        QCOMPARE(q.value(2).toString().toUpper(), want);
    }
}

void TestSchema::indexAndView() {
    Fixture fx;
    QSqlQuery q(fx.db().connection());
    QVERIFY(q.exec("PRAGMA index_list(Pazienti)"));
    bool found = false;
    while (q.next()) {
        if (q.value(1).toString() == "PrimaryKey") {
            found = true;
            QCOMPARE(q.value(2).toInt(), 1);  // unique
        }
    }
    QVERIFY(found);
    QVERIFY(q.exec("PRAGMA index_info(PrimaryKey)"));
    QVERIFY(q.next());
    QCOMPARE(q.value(2).toString(), QString("ID"));
    QVERIFY(!q.next());

    QVERIFY(q.exec("SELECT * FROM IDFirst"));
    const QSqlRecord rec = q.record();
    QCOMPARE(rec.count(), 5);
    QCOMPARE(rec.fieldName(0), QString("ID"));
    QStringList rest;
    for (int i = 1; i < 5; ++i)
        rest << rec.fieldName(i);
    QCOMPARE(rest, QStringList({"Cognome", "Nome", "Data di nascita", "Telefono"}));
    // One row per patient.
    QVERIFY(q.exec("INSERT INTO Pazienti (cognome) VALUES ('Rossi')"));
    QVERIFY(q.exec("SELECT (SELECT count(*) FROM IDFirst), (SELECT count(*) FROM Pazienti)"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    QCOMPARE(q.value(1).toInt(), 2);
}

void TestSchema::newDatabaseHoldsDemoPatientAndSettings() {
    Fixture fx;
    QSqlQuery q(fx.db().connection());
    QVERIFY(
        q.exec("SELECT ID, cognome, Nome, \"Data di nascita\", \"Data RX\", Taratura, int1, "
               "int2, int3, int4, Colore FROM Pazienti"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QString("Paziente"));
    QCOMPARE(q.value(2).toString(), QString("Demo"));
    QVERIFY(QDate::fromString(q.value(3).toString(), Qt::ISODate).isValid());
    QVERIFY(QDate::fromString(q.value(4).toString(), Qt::ISODate).isValid());
    QCOMPARE(q.value(5).toDouble(), 0.478);
    QCOMPARE(q.value(6).toString(), QString("Studio dentistico"));
    for (int i = 7; i <= 9; ++i)
        QVERIFY(!q.value(i).toString().isEmpty());
    QVERIFY(q.value(10).isNull());
    QVERIFY(!q.next());
    // Its first image is the sample radiograph, in the pictures' table.
    QVERIFY(q.exec("SELECT Dati FROM Immagini WHERE Paziente = 1 AND Colonna = 'Disegno1'"));
    QVERIFY(q.next());
    QCOMPARE(QImage::fromData(q.value(0).toByteArray()).size(), QSize(2400, 1200));
}

void TestSchema::newFileIsPrivate() {
    Fixture fx;
    const auto perms = QFileInfo(fx.path()).permissions();
    QVERIFY(perms & QFileDevice::ReadOwner);
    QVERIFY(perms & QFileDevice::WriteOwner);
    QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                       QFileDevice::WriteOther)));
    QVERIFY(!QFile::exists(fx.path() + ".new"));
}

void TestSchema::secondStartReusesFile() {
    Fixture fx;
    {
        QSqlQuery q(fx.db().connection());
        QVERIFY(q.exec("INSERT INTO Pazienti (cognome, Nome) VALUES ('Bianchi', 'Anna')"));
    }
    fx.reopen();
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti").toInt(), 2);
    QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE cognome = 'Bianchi'").toString(),
             QString("Anna"));
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti WHERE cognome = 'Paziente'").toInt(), 1);
}

void TestSchema::olderArchiveIsUpgraded() {
    Fixture fx;
    // An archive as the first version made it: no access code column.
    {
        QSqlQuery q(fx.db().connection());
        QVERIFY(q.exec("ALTER TABLE Pazienti DROP COLUMN CodiceNote"));
        QVERIFY(q.exec("PRAGMA user_version = 1"));
        QVERIFY(q.exec("INSERT INTO Pazienti (cognome) VALUES ('Bianchi')"));
    }
    fx.reopen();
    QCOMPARE(fx.scalar("PRAGMA user_version").toInt(), Schema::kSchemaVersion);
    // The settings row gets the default code as a hash; the others nothing.
    const QString setting = fx.scalar("SELECT CodiceNote FROM Pazienti WHERE ID = 1").toString();
    QVERIFY(setting.startsWith("pbkdf2-sha256$"));
    QVERIFY(!setting.contains("947"));
    QVERIFY(fx.scalar("SELECT CodiceNote FROM Pazienti WHERE ID = 2").isNull());
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti").toInt(), 2);
    // The archive as it was found stays as a checked copy.
    const QList<Backup::Copy> copies = Backup::list(Backup::folderFor(fx.path()));
    QCOMPARE(copies.size(), 1);
    QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "upgrade-copy");
    copy.setDatabaseName(copies[0].path);
    QVERIFY(copy.open());
    QSqlQuery version(copy);
    QVERIFY(version.exec("PRAGMA user_version") && version.next());
    QCOMPARE(version.value(0).toInt(), 1);
    version.finish();
    copy.close();
    copy = QSqlDatabase();
    QSqlDatabase::removeDatabase("upgrade-copy");
}

// An archive written by a newer version of the program is refused with its
// version named, and left byte for byte as it was.
void TestSchema::newerArchiveIsRefusedUntouched() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    {
        Database db;
        QVERIFY(db.open(path, nullptr));
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(QString("PRAGMA user_version = %1").arg(Schema::kSchemaVersion + 1)));
    }
    const QByteArray before = fileBytes(path);
    Database db;
    QString error;
    QVERIFY(!db.open(path, &error));
    QCOMPARE(db.problem(), Database::Problem::Newer);
    QVERIFY2(error.contains("versione più recente di Dentarc") &&
                 error.contains(QString("archivio di versione %1").arg(Schema::kSchemaVersion + 1)),
             qPrintable(error));
    QCOMPARE(fileBytes(path), before);
    QVERIFY(!QFileInfo::exists(Backup::folderFor(path)));
}

void TestSchema::refusedFileIsLeftUntouched_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text file") << "text"
                               << "non è un archivio dei pazienti di Dentarc";
    QTest::newRow("other program's database") << "foreign"
                                              << "non è un archivio dei pazienti";
    QTest::newRow("garbled after the header") << "garbled"
                                              << "danneggiato";
    QTest::newRow("missing column") << "oldschema"
                                    << "danneggiato";
    QTest::newRow("empty file") << "empty"
                                << "non è un archivio dei pazienti";
    QTest::newRow("a folder") << "folder"
                              << "c'è una cartella";
}

void TestSchema::refusedFileIsLeftUntouched() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("Dentarc.db");
    if (kind == "text") {
        writeFile(path, "Elenco pazienti dello studio\nRossi;Mario\n");
    } else if (kind == "empty") {
        writeFile(path, QByteArray());
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "foreign" || kind == "oldschema") {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            if (kind == "oldschema")
                QVERIFY(q.exec(QString("PRAGMA application_id = %1").arg(Schema::kApplicationId)));
            QVERIFY(q.exec("CREATE TABLE Pazienti (ID INTEGER PRIMARY KEY, cognome TEXT)"));
            QVERIFY(q.exec("INSERT INTO Pazienti VALUES (1, 'Rossi')"));
            db.close();
        }
        QSqlDatabase::removeDatabase("make");
    } else if (kind == "garbled") {
        {
            Database made;
            QVERIFY(made.open(path, nullptr));
        }
        QByteArray bytes = fileBytes(path);
        for (int i = 100; i < bytes.size(); ++i)
            bytes[i] = char((i * 131) & 0xff);
        writeFile(path, bytes);
    }
    const QByteArray before = kind == "folder" ? QByteArray() : fileBytes(path);

    Database db;
    QString message;
    QVERIFY(!db.open(path, &message));
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY(!db.isOpen());
    if (kind != "folder") {
        QCOMPARE(fileBytes(path), before);
        QVERIFY(message.contains("non è stato modificato"));
    }
    QVERIFY(!QFile::exists(path + ".new"));
}

QTEST_MAIN(TestSchema)
#include "tst_schema.moc"
