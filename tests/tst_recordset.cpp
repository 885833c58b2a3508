/*
 * Exercises the record set and its bound controls from the user's side: text goes into a box, a
 * move or UpdateRecord saves it, and plain SQL on the same database shows what was stored. Below
 * that, separate tables of cases feed date reading, value conversion and the row writer directly.
 * The database tests build their own Fixture, which starts with one patient (ID 1, "Paziente",
 * "Demo"), so the first one a test adds has ID 2. Refused saves arrive through the Error signal,
 * and the tests then check that the edits are still in the controls. Where file and server differ,
 * Fixture::onServer() picks the expectation or skips the test.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTextEdit>
#include <QtTest>

#include "boundcontrols.h"
#include "datetext.h"
#include "fixture.h"
#include "picturebox.h"
#include "recordset.h"
#include "regional.h"
#include "rowwriter.h"
#include "schema.h"
#include "sync.h"
#include "values.h"

namespace {

// A window's worth of record set and bound boxes.
struct Screen {
    explicit Screen(Database& db, RecordSet::Cursor cursor = RecordSet::Cursor::Table,
                    const QString& source = "Pazienti")
        : set(db, cursor, source) {
        // The spelling here is also the key in boxes, and QHash compares case, so tests must ask
        // for "Nome" but "cognome".
        for (const char* c : {"ID", "cognome", "Nome", "Data di nascita", "Taratura"}) {
            auto* box = new QLineEdit(&host);
            box->setObjectName(c);
            Bound::text(&set, box, c);
            boxes.insert(c, box);
        }
        // The handler runs inside the emit, in the same thread, so the answer written through the
        // pointer is there when the signal returns. Errors are collected rather than checked here,
        // which lets a test count them.
        QObject::connect(&set, &RecordSet::Error, &set,
                         [this](int n, const QString& d, int* response) {
                             errors << qMakePair(n, d);
                             *response = RecordSet::ErrContinue;
                         });
        // Binding comes first and the refresh last, so the first row read lands in boxes that are
        // already connected, and an error while reading would be recorded too.
        set.Refresh();
    }
    // Gives a null pointer for a column outside the five bound in the constructor; callers use the
    // result unchecked.
    QLineEdit* box(const char* column) { return boxes.value(column); }
    QString id() { return box("ID")->text(); }

    // Parent and owner of the boxes. Members are destroyed in reverse order, so being declared
    // before the set keeps the boxes alive until the set is gone.
    QWidget host;
    RecordSet set;
    QHash<QString, QLineEdit*> boxes;
    // Number and text of the errors in order of arrival; nothing clears the list, so a count
    // covers the whole life of the screen.
    QList<QPair<int, QString>> errors;
};

// IDs follow on from the fixture's own patient: {"Rossi", "Verdi"} become 2 and 3, and the tests
// rely on those numbers. By default a failing QVERIFY returns only from this helper, so the
// calling test would carry on with fewer rows.
void addPatients(Database& db, const QStringList& surnames) {
    QSqlQuery q(db.connection());
    for (const QString& s : surnames) {
        q.prepare("INSERT INTO Pazienti (cognome, Nome) VALUES (?, 'N')");
        q.addBindValue(s);
        QVERIFY(q.exec());
    }
}

}  // namespace

// Qt Test runs the private slots in the order declared, and calls a slot once per row of the slot
// with the same name plus "_data". The tests share no members, so a new one can be placed
// anywhere.
class TestRecordSet : public QObject {
    Q_OBJECT
private slots:
    void dateReading_data();
    void dateReading();
    void valuesShownAndStored_data();
    void valuesShownAndStored();
    void writerSaves_data();
    void writerSaves();
    void addNewGivesIncreasingIds();
    void saveOnMoveAndConversions();
    void seekOnTextAndNumber();
    void deleteThenMoveFirst();
    void eofAfterLastRowThenSeekBack();
    void twoControlsOnOneColumn();
    void everyKindOfBoundControl();
    void failedSaveKeepsEditsWritesNothing_data();
    void failedSaveKeepsEditsWritesNothing();
    void lockedDatabaseIsReportedAndRetried();
    void fullDiskIsReported();
    void validateThenReposition();
    void setWithoutPicturesNeverReadsThem();
    void fieldsIgnoreCaseAndDynasetOverView();
    void updateRecordAndBookmark();
    void synchronisationCommitsAndSeeks();
    void synchronisationOfNewRow();
};

void TestRecordSet::dateReading_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");  // invalid: no date
    // The order is day, month, year: "3 1 90" is 3 January, not 1 March.
    QTest::newRow("blanks, two-digit year") << "3 1 90" << QDate(1990, 1, 3);
    QTest::newRow("slashes") << "3/1/90" << QDate(1990, 1, 3);
    QTest::newRow("shown form") << "03/01/1990" << QDate(1990, 1, 3);
    QTest::newRow("several blanks") << " 15  6   1980 " << QDate(1980, 6, 15);
    // This row and the next pin both sides of the century window: two-digit years up to 29 belong
    // to 20xx, and from 30 on to 19xx.
    QTest::newRow("29 is 2029") << "1 1 29" << QDate(2029, 1, 1);
    QTest::newRow("30 is 1930") << "1 1 30" << QDate(1930, 1, 1);
    // A leap day tells the centuries apart: 2000 had a 29 February and 1900 had none, so reading
    // 00 as 1900 would give no date at all.
    QTest::newRow("00 is 2000") << "29 2 00" << QDate(2000, 2, 29);
    QTest::newRow("hyphens") << "3-1-1990" << QDate(1990, 1, 3);
    QTest::newRow("31 February") << "31 2 90" << QDate();
    QTest::newRow("letters") << "abc" << QDate();
    QTest::newRow("zero") << "0" << QDate();
    QTest::newRow("blanks only") << "   " << QDate();
    QTest::newRow("empty") << "" << QDate();
    // Years are taken with two or four digits; 190 is refused rather than read as the year 190 or
    // cut to 90.
    QTest::newRow("three-digit year") << "3 1 190" << QDate();
    QTest::newRow("month 13") << "1 13 90" << QDate();
    QTest::newRow("day and month only") << "3 1" << QDate();
}

void TestRecordSet::dateReading() {
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    const auto d = DateText::read(text);
    // An invalid QDate in the table stands for "nothing read", so presence is compared before the
    // value is touched.
    QCOMPARE(d.has_value(), expected.isValid());
    if (d)
        QCOMPARE(*d, expected);
}

// Every kind of column, both ways: the stored form a shown value takes
// (or why it is refused), and the shown form the stored one gives back.
void TestRecordSet::valuesShownAndStored_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<QVariant>("stored");  // invalid: refused
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QVariant>("shownAgain");
    // Nulls that still carry a type. The test compares type as well as nullness, so a null decimal
    // returned for a text column would fail.
    const QVariant nullText{QMetaType::fromType<QString>()};
    const QVariant nullDecimal{QMetaType::fromType<double>()};
    const QVariant nullBytes{QMetaType::fromType<QByteArray>()};
    QTest::newRow("text") << "cognome" << QVariant("Rossi") << QVariant("Rossi") << 0
                          << QVariant("Rossi");
    QTest::newRow("empty text is null")
        << "cognome" << QVariant("") << nullText << 0 << QVariant("");
    // The limit for this column is 30 characters: 30 pass here and 31 are refused in the next row.
    QTest::newRow("text at its limit")
        << "cognome" << QVariant(QString(30, 'a')) << QVariant(QString(30, 'a')) << 0
        << QVariant(QString(30, 'a'));
    QTest::newRow("text over its limit") << "cognome" << QVariant(QString(31, 'a')) << QVariant()
                                         << Values::kErrTooLong << QVariant();
    QTest::newRow("rich text has no limit")
        << "Diario clinico" << QVariant(QString(5000, 'x')) << QVariant(QString(5000, 'x')) << 0
        << QVariant(QString(5000, 'x'));
    QTest::newRow("list text") << "collab" << QVariant("Buona") << QVariant("Buona") << 0
                               << QVariant("Buona");
    QTest::newRow("date typed short") << "Data di nascita" << QVariant("3 1 90")
                                      << QVariant("1990-01-03") << 0 << QVariant("03/01/1990");
    // The same century rule as in plain date reading, here checked through to the ISO text that is
    // stored and the four-digit form that is shown.
    QTest::newRow("date, 29 is 2029")
        << "Data RX" << QVariant("1 1 29") << QVariant("2029-01-01") << 0 << QVariant("01/01/2029");
    QTest::newRow("date, 30 is 1930")
        << "Data RX" << QVariant("1 1 30") << QVariant("1930-01-01") << 0 << QVariant("01/01/1930");
    QTest::newRow("empty date is null")
        << "Data RX" << QVariant("") << nullText << 0 << QVariant("");
    QTest::newRow("no date") << "Data RX" << QVariant("31 2 90") << QVariant()
                             << Values::kErrConversion << QVariant();
    QTest::newRow("decimal with a comma")
        << "Taratura" << QVariant("0,478") << QVariant(0.478) << 0 << QVariant("0,478");
    QTest::newRow("decimal with blanks")
        << "Taratura" << QVariant(" 1,5 ") << QVariant(1.5) << 0 << QVariant("1,5");
    QTest::newRow("empty decimal is null")
        << "Taratura" << QVariant("") << nullDecimal << 0 << QVariant("");
    QTest::newRow("no number") << "Taratura" << QVariant("abc") << QVariant()
                               << Values::kErrConversion << QVariant();
    QTest::newRow("yes") << "Maschile" << QVariant(1) << QVariant(1) << 0 << QVariant(1);
    // A check box can report 2 for checked (Qt::Checked), while the column holds only 0 or 1, so 2
    // is stored as 1 and comes back as 1.
    QTest::newRow("any tick is yes")
        << "Maschile" << QVariant(2) << QVariant(1) << 0 << QVariant(1);
    QTest::newRow("no") << "Maschile" << QVariant(0) << QVariant(0) << 0 << QVariant(0);
    QTest::newRow("picture") << "Disegno1" << QVariant(QByteArray("BM\x01"))
                             << QVariant(QByteArray("BM\x01")) << 0
                             << QVariant(QByteArray("BM\x01"));
    QTest::newRow("no picture is null")
        << "Disegno1" << QVariant(QByteArray()) << nullBytes << 0 << QVariant(QByteArray());
    // The one case with an invalid stored value and no refusal: the test does not return early,
    // but expects an untyped, empty variant and then an empty box.
    QTest::newRow("the counter is never written")
        << "ID" << QVariant("7") << QVariant() << 0 << QVariant("");
}

void TestRecordSet::valuesShownAndStored() {
    QFETCH(QString, column);
    QFETCH(QVariant, shown);
    QFETCH(QVariant, stored);
    QFETCH(int, refusal);
    QFETCH(QVariant, shownAgain);
    // The expected texts use a decimal comma, so the regional settings must be in place before the
    // first conversion: "0,478" has to read as 0.478.
    Regional::applyItalian();
    const ColumnDef* def = Schema::find(column);
    QVERIFY(def);
    Values::Refusal why;
    const QVariant got = Values::toStored(*def, shown, &why, QStringLiteral("Campo"));
    QCOMPARE(why.number, refusal);
    // A refusal must name the field by the caption passed in, in quotes. There is no stored value
    // to look at after that, so the row ends here.
    if (refusal != 0) {
        QVERIFY2(why.text.contains(QStringLiteral("\"Campo\"")), qPrintable(why.text));
        return;
    }
    QCOMPARE(got.isNull(), stored.isNull());
    // Type is checked apart from value because the value comparison below is skipped for nulls.
    QCOMPARE(got.typeId(), stored.typeId());
    if (!stored.isNull())
        QCOMPARE(got, stored);
    // Feeds the converted value, not the one from the table, back through the display side, so the
    // two directions are tested as a pair.
    QCOMPARE(Values::toDisplay(def, got), shownAgain);
}

// One table of saves through the archive's own writer: the file's and, in
// the server run of this test, the server's. Each starts from patient 2
// ("Rossi", no picture) as the record set read it.
void TestRecordSet::writerSaves_data() {
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("surname");     // written into cognome
    QTest::addColumn<QByteArray>("picture");  // written into Disegno1; "-" none
    QTest::addColumn<QString>("before");      // a statement of another chair first
    QTest::addColumn<QString>("outcome");     // written, gone, changed
    QTest::addColumn<QString>("storedSurname");
    QTest::addColumn<int>("pictures");  // of patient 2 afterwards
    // The last two columns describe patient 2 also for a new row, so "Rossi" here means that
    // adding Bianchi left the existing patient alone.
    QTest::newRow("new row") << true << "Bianchi" << QByteArray("-") << ""
                             << "written"
                             << "Rossi" << 0;
    QTest::newRow("edit") << false << "Rossini" << QByteArray("-") << ""
                          << "written"
                          << "Rossini" << 0;
    QTest::newRow("picture added") << false << "" << QByteArray("JPEG") << ""
                                   << "written"
                                   << "Rossi" << 1;
    // An empty byte array asks for removal, whereas "-" leaves pictures out of the change. The
    // test stores a picture beforehand, so the count has to fall from 1 to 0.
    QTest::newRow("picture removed") << false << "" << QByteArray("") << ""
                                     << "written"
                                     << "Rossi" << 0;
    // The change carries a picture on purpose: the final count of 0 shows that none is stored for
    // a patient who no longer exists.
    QTest::newRow("row deleted by another program")
        << false << "Rossini" << QByteArray("JPEG") << "DELETE FROM Pazienti WHERE ID = 2"
        << "gone"
        << "" << 0;
    // The writer is told it read version 0. On the server the other chair has raised it to 1, so
    // the save is turned down and "Russo" stays; the file has no versions, so the later write wins
    // and "Rossini" is stored.
    QTest::newRow("version changed by another chair")
        << false << "Rossini" << QByteArray("-")
        << (Fixture::onServer()
                ? "UPDATE Pazienti SET cognome = 'Russo', versione = versione + 1 WHERE ID = 2"
                : "UPDATE Pazienti SET cognome = 'Russo' WHERE ID = 2")
        << (Fixture::onServer() ? "changed" : "written")
        << (Fixture::onServer() ? "Russo" : "Rossini") << 0;
}

void TestRecordSet::writerSaves() {
    QFETCH(bool, isNew);
    QFETCH(QString, surname);
    QFETCH(QByteArray, picture);
    QFETCH(QString, before);
    QFETCH(QString, outcome);
    QFETCH(QString, storedSurname);
    QFETCH(int, pictures);
    Fixture fx;
    addPatients(fx.db(), {"Rossi"});
    // A picture to remove is there before.
    if (picture.isEmpty())
        QVERIFY(QSqlQuery(fx.db().connection())
                    .exec("INSERT INTO Immagini (Paziente, Colonna, Dati) VALUES (2, 'Disegno1', "
                          "'x')"));
    const auto writer = RowWriter::forConnection(fx.db().connection(), &fx.db().session());
    QCOMPARE(writer->versioned(), Fixture::onServer());
    RowChange change;
    change.isNew = isNew;
    // Patient 2 is the "Rossi" added above; a new row has no ID yet and gets one from the write.
    change.id = isNew ? 0 : 2;
    change.version = 0;
    // An empty surname leaves the column out of the change altogether; it does not ask for an
    // empty value. Columns, values and captions are parallel lists and must grow together.
    if (!surname.isEmpty()) {
        change.columns << "cognome";
        change.values << surname;
        change.captions << "Cognome:";
    }
    if (picture != "-")
        change.pictures.append({Schema::find("Disegno1"), picture});
    // Runs after the change is put together and before it is written, so the writer meets a row
    // that is no longer as it was read.
    if (!before.isEmpty())
        QVERIFY(QSqlQuery(fx.db().connection()).exec(before));
    const RowWritten written = writer->write(change);
    // Turns the table's words into enumerators. A word missing from the map would silently give
    // the enumerator with value 0, so new outcomes need an entry here.
    const QMap<QString, RowWritten::Kind> kinds{{"written", RowWritten::Kind::Written},
                                                {"gone", RowWritten::Kind::Gone},
                                                {"changed", RowWritten::Kind::ChangedElsewhere}};
    QCOMPARE(int(written.kind), int(kinds.value(outcome)));
    if (isNew) {
        // IDs 1 and 2 are taken, so a real new ID must be higher.
        QVERIFY(written.id > 2);
        QCOMPARE(fx.scalar(QString("SELECT cognome FROM Pazienti WHERE ID = %1").arg(written.id))
                     .toString(),
                 surname);
    }
    if (outcome == "changed") {
        // What the other chair saved comes back, for the user to choose.
        QCOMPARE(written.version, 1);
        QCOMPARE(written.theirs, QVariantList{"Russo"});
    }
    // On the server an accepted edit takes the version from 0 to 1, even when only a picture
    // changed, and the session can afterwards tell that version 1 of patient 2 was its own write.
    if (Fixture::onServer() && outcome == "written" && !isNew) {
        QCOMPARE(written.version, 1);
        QVERIFY(fx.db().session().wroteVersion(2, 1));
    }
    QCOMPARE(fx.scalar("SELECT cognome FROM Pazienti WHERE ID = 2").toString(), storedSurname);
    QCOMPARE(fx.scalar("SELECT count(*) FROM Immagini WHERE Paziente = 2").toInt(), pictures);
    // Nothing of a refused save stays behind: the connection is free for
    // the next one.
    QVERIFY(fx.db().connection().transaction());
    // The transaction was opened only as a probe, so it is closed again without effect.
    QVERIFY(fx.db().connection().rollback());
}

void TestRecordSet::addNewGivesIncreasingIds() {
    Fixture fx;
    Screen s(fx.db());
    QCOMPARE(s.id(), QString("1"));
    QList<int> ids;
    for (const char* name : {"Rossi", "Verdi", "Neri"}) {
        // AddNew empties the boxes but stores nothing yet: the row has no ID until the move away
        // from it saves it.
        QVERIFY(s.set.AddNew());
        QVERIFY(s.id().isEmpty());
        s.box("cognome")->setText(name);
        QVERIFY(s.set.MoveFirst());
        // After the move the current row is patient 1 again, so the new ID can only be had from
        // LastModified.
        ids << s.set.LastModified().toInt();
    }
    QCOMPARE(ids, QList<int>({2, 3, 4}));
    QCOMPARE(s.set.RecordCount(), 4);
    // An ID is never given again, not even after the last row is deleted.
    QVERIFY(s.set.MoveLast());
    QVERIFY(s.set.Delete());
    QVERIFY(s.set.AddNew());
    s.box("cognome")->setText("Gialli");
    QVERIFY(s.set.MoveFirst());
    // ID 4 was deleted just before, and the new row still gets 5.
    QCOMPARE(s.set.LastModified().toInt(), 5);
    // A new row nobody typed into is not stored.
    QVERIFY(s.set.AddNew());
    QVERIFY(s.set.MoveFirst());
    // Patients 1, 2, 3 and 5: number 4 was deleted, 5 was added, and the untouched new row left no
    // trace.
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti").toInt(), 4);
}

void TestRecordSet::saveOnMoveAndConversions() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi"});
    Screen s(fx.db());
    s.box("cognome")->setText("Paziente modificato");
    s.box("Data di nascita")->setText("3 1 90");
    s.box("Taratura")->setText("0,317");
    // Typing alone writes nothing; the old surname is still stored until the move below.
    QCOMPARE(fx.scalar("SELECT cognome FROM Pazienti WHERE ID = 1").toString(),
             QString("Paziente"));
    QVERIFY(s.set.MoveNext());
    QCOMPARE(s.box("cognome")->text(), QString("Rossi"));
    QCOMPARE(fx.scalar("SELECT cognome FROM Pazienti WHERE ID = 1").toString(),
             QString("Paziente modificato"));
    QCOMPARE(fx.scalar("SELECT \"data di nascita\" FROM Pazienti WHERE ID = 1").toString(),
             QString("1990-01-03"));
    // "0,317" must arrive as the number 0.317; kept as text with a comma it would not read back as
    // this value.
    QCOMPARE(fx.scalar("SELECT Taratura FROM Pazienti WHERE ID = 1").toDouble(), 0.317);
    // Shown again in the regional form.
    QVERIFY(s.set.MovePrevious());
    QCOMPARE(s.box("Data di nascita")->text(), QString("03/01/1990"));
    QCOMPARE(s.box("Taratura")->text(), QString("0,317"));
    // Only changed controls are written: a row changed behind the set's back
    // keeps the values the set did not touch.
    QSqlQuery(fx.db().connection()).exec("UPDATE Pazienti SET Nome = 'Altro' WHERE ID = 1");
    // The Nome box still shows "Demo" as read earlier. If a save wrote all the boxes, it would put
    // that back over "Altro".
    s.box("cognome")->setText("Terzo");
    QVERIFY(s.set.MoveNext());
    QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 1").toString(), QString("Altro"));
}

void TestRecordSet::seekOnTextAndNumber() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi", "Verdi", "Neri"});
    Screen s(fx.db());
    s.set.setIndex("PrimaryKey");
    // The key may be text padded with blanks: "    3" finds the same row as the number 3, which is
    // Verdi, since Rossi has ID 2.
    QVERIFY(s.set.Seek("=", QString("    3")));
    QVERIFY(!s.set.NoMatch());
    QCOMPARE(s.box("cognome")->text(), QString("Verdi"));
    QVERIFY(s.set.Seek("=", 2));
    QCOMPARE(s.box("cognome")->text(), QString("Rossi"));
    // The position counts the rows before the current one: patient 2 is second of four, so 1 / 4 =
    // 25 percent.
    QCOMPARE(s.set.PercentPosition(), 25.0);
    // No such patient: the set stays where it was.
    QVERIFY(s.set.Seek("=", QString("99")));
    // Seek returned true although nothing was found. Its result only says that the search ran;
    // NoMatch says whether it hit.
    QVERIFY(s.set.NoMatch());
    QCOMPARE(s.id(), QString("2"));
}

void TestRecordSet::deleteThenMoveFirst() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi", "Verdi"});
    Screen s(fx.db());
    QVERIFY(s.set.MoveNext());
    s.box("cognome")->setText("edit that goes with the row");
    // Delete discards the pending edit with the row. If the edit survived, the next move would try
    // to save into a row that is gone.
    QVERIFY(s.set.Delete());
    QVERIFY(s.set.MoveFirst());
    QCOMPARE(s.id(), QString("1"));
    QVERIFY(s.set.MoveNext());
    QCOMPARE(s.box("cognome")->text(), QString("Verdi"));
    QCOMPARE(s.set.RecordCount(), 2);
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti WHERE ID = 2").toInt(), 0);
}

void TestRecordSet::eofAfterLastRowThenSeekBack() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi"});
    Screen s(fx.db());
    QVERIFY(s.set.MoveLast());
    s.box("Nome")->setText("Giulia");
    // Read while the row is still current, because the move below goes past the end.
    const QString id = s.id();
    // Stepping off the last row is a successful move that also saves, so Giulia is stored although
    // there is no next row to show.
    QVERIFY(s.set.MoveNext());
    QVERIFY(s.set.Eof());
    QVERIFY(!s.set.Bof());
    QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 2").toString(), QString("Giulia"));
    s.set.setIndex("PrimaryKey");
    QVERIFY(s.set.Seek("=", id));
    QVERIFY(!s.set.Eof());
    QCOMPARE(s.box("Nome")->text(), QString("Giulia"));
}

void TestRecordSet::twoControlsOnOneColumn() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi"});
    QWidget host;
    RecordSet set(fx.db(), RecordSet::Cursor::Table, "Pazienti");
    auto* a = new QCheckBox(&host);
    auto* b = new QCheckBox(&host);
    Bound::check(&set, a, "compet");
    // Column names are matched without regard to case, so both boxes are bound to the same column.
    Bound::check(&set, b, "COMPET");
    QVERIFY(set.Refresh());
    a->setChecked(true);
    b->setChecked(true);
    b->setChecked(false);  // the latest edit wins
    // setChecked signals only when the state changes, so the box goes off and on again to make its
    // edit later than the other one's. The stored value must then be 1, although the other box was
    // last set to 0.
    a->setChecked(false);
    a->setChecked(true);
    QVERIFY(set.MoveNext());
    QCOMPARE(fx.scalar("SELECT compet FROM Pazienti WHERE ID = 1").toInt(), 1);
    QVERIFY(set.MovePrevious());
    QVERIFY(a->isChecked());
    QVERIFY(b->isChecked());
    // Only the one touched is written, even when the other was also shown.
    b->setChecked(false);
    QVERIFY(set.UpdateRecord());
    QCOMPARE(fx.scalar("SELECT compet FROM Pazienti WHERE ID = 1").toInt(), 0);
    // Saving also refreshes the twin control: it was ticked, was not touched, and now shows the
    // stored 0.
    QVERIFY(!a->isChecked());
}

void TestRecordSet::everyKindOfBoundControl() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi"});
    QWidget host;
    RecordSet set(fx.db(), RecordSet::Cursor::Table, "Pazienti");
    auto* combo3 = new QComboBox(&host);
    auto* combo4 = new QComboBox(&host);
    for (QComboBox* c : {combo3, combo4}) {
        c->setEditable(true);
        c->addItems({"I", "II", "III"});
        // Both combo boxes share one column; later only combo4 is edited, and combo3 must show the
        // same text once the row is read again.
        Bound::combo(&set, c, "clmoldx");
    }
    auto* rich = new QTextEdit(&host);
    Bound::richText(&set, rich, "esanamngener");
    auto* lines = new QPlainTextEdit(&host);
    Bound::text(&set, lines, "spee");
    auto* picture = new PictureBox(&host);
    Bound::picture(&set, picture, "DTfoto2");
    QVERIFY(set.Refresh());
    QVERIFY(set.MoveLast());
    QCOMPARE(combo3->currentText(), QString());
    QVERIFY(!picture->hasPicture());

    combo4->setCurrentText("III");
    rich->setHtml("<p>Paziente <b>ansioso</b></p>");
    lines->setPlainText("Curva\naccentuata");
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    picture->setImage(img);
    // The encoded bytes are kept before the save, so the comparison after the reload shows that
    // they return unchanged and not merely as a similar image.
    const QByteArray bytes = picture->pictureData();
    // Leaving the row saves all the edits at once. Patient 1 has no picture, so the control must
    // be emptied and not keep the one from the row before.
    QVERIFY(set.MoveFirst());
    QVERIFY(!picture->hasPicture());
    QVERIFY(set.MoveLast());
    QCOMPARE(combo3->currentText(), QString("III"));
    QCOMPARE(combo4->currentText(), QString("III"));
    QVERIFY(rich->toHtml().contains("font-weight"));
    QCOMPARE(rich->toPlainText(), QString("Paziente ansioso"));
    QCOMPARE(lines->toPlainText(), QString("Curva\naccentuata"));
    QCOMPARE(picture->pictureData(), bytes);
    QCOMPARE(picture->image().size(), QSize(40, 20));
    // Removing the picture empties the column.
    picture->clearPicture();
    QVERIFY(set.UpdateRecord());
    // Removal is stored as NULL, not as a picture of zero length.
    QVERIFY(fx.scalar("SELECT DTfoto2 FROM Pazienti WHERE ID = 2").isNull());
}

void TestRecordSet::failedSaveKeepsEditsWritesNothing_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("bad");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("words");
    QTest::newRow("not a date") << "Data di nascita"
                                << "31 2 90" << 3421 << "non è una data";
    // Blanks are not the same as nothing: three blanks are refused as a date, while an empty box
    // is stored as null, which is how the test mends this field later.
    QTest::newRow("blank date") << "Data di nascita"
                                << "   " << 3421 << "non è una data";
    QTest::newRow("too long") << "cognome" << QString(31, 'x') << 3163 << "lunghezza massima";
    QTest::newRow("not a number") << "Taratura"
                                  << "abc" << 3421 << "non è un numero";
}

void TestRecordSet::failedSaveKeepsEditsWritesNothing() {
    QFETCH(QString, column);
    QFETCH(QString, bad);
    QFETCH(int, error);
    QFETCH(QString, words);
    Fixture fx;
    addPatients(fx.db(), {"Rossi"});
    Screen s(fx.db());
    // A second, valid edit goes into a column other than the bad one, to show that a save is all
    // or nothing.
    const QString name = column == "cognome" ? "Nome" : "cognome";
    s.box(name.toLatin1())->setText("Cambiato");
    s.box(column.toLatin1())->setText(bad);
    QVERIFY(!s.set.MoveNext());
    // Two reports of one failure: the move itself ends as cancelled, while the Error signal
    // carries the cause, such as 3421 for a bad date.
    QCOMPARE(s.set.lastError(), RecordSet::kErrCancelled);
    QCOMPARE(s.errors.size(), 1);
    QCOMPARE(s.errors[0].first, error);
    QVERIFY2(s.errors[0].second.contains(words), qPrintable(s.errors[0].second));
    // Still on the row, the edits in the controls, nothing half-written.
    QCOMPARE(s.id(), QString("1"));
    QCOMPARE(s.box(column.toLatin1())->text(), bad);
    QCOMPARE(s.box(name.toLatin1())->text(), QString("Cambiato"));
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti WHERE cognome = 'Cambiato' OR "
                       "Nome = 'Cambiato'")
                 .toInt(),
             0);
    // Once mended, the same move writes the row.
    s.box(column.toLatin1())->setText(column == "cognome" ? "Bianchi" : "");
    // The valid edit was not typed again; it must still have been pending since the failed move.
    QVERIFY(s.set.MoveNext());
    QCOMPARE(fx.scalar(QString("SELECT \"%1\" FROM Pazienti WHERE ID = 1").arg(name.toLower()))
                 .toString(),
             QString("Cambiato"));
}

void TestRecordSet::lockedDatabaseIsReportedAndRetried() {
    if (Fixture::onServer())
        QSKIP("another SQLite connection's lock on the file: a file's own");
    Fixture fx;
    Screen s(fx.db());
    // A second, separately named connection to the same file, since a connection is not blocked by
    // its own lock.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "locker");
    other.setDatabaseName(fx.path());
    QVERIFY(other.open());
    {
        QSqlQuery lock(other);
        // Keeps the other connection from writing until the COMMIT below, so the save fails for a
        // reason unrelated to the values typed.
        QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
        s.box("Nome")->setText("Durante il blocco");
        QVERIFY(!s.set.UpdateRecord());
        QCOMPARE(s.errors.size(), 1);
        QVERIFY2(s.errors[0].second.contains("bloccato"), qPrintable(s.errors[0].second));
        QCOMPARE(s.box("Nome")->text(), QString("Durante il blocco"));
        QVERIFY(lock.exec("COMMIT"));
    }
    other.close();
    // Qt wants no query or connection object left in use when a connection is removed: the query
    // ended with the block above, and this assignment drops the last copy.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");
    // The edit outlived the failure, so the same call now saves it without anything being typed
    // again.
    QVERIFY(s.set.UpdateRecord());
    QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 1").toString(),
             QString("Durante il blocco"));
}

void TestRecordSet::fullDiskIsReported() {
    if (Fixture::onServer())
        QSKIP("the file's page limit: a file's own");
    Fixture fx;
    QWidget host;
    RecordSet set(fx.db(), RecordSet::Cursor::Table, "Pazienti");
    QList<QString> errors;
    connect(&set, &RecordSet::Error, &set, [&](int, const QString& d, int* r) {
        errors << d;
        *r = RecordSet::ErrContinue;
    });
    auto* diary = new QTextEdit(&host);
    auto* name = new QLineEdit(&host);
    Bound::richText(&set, diary, "Diario clinico");
    Bound::text(&set, name, "Nome");
    QVERIFY(set.Refresh());
    // The file may not grow any more: as on a full disk.
    QSqlQuery q(fx.db().connection());
    QVERIFY(q.exec("PRAGMA page_count") && q.next());
    // Setting the limit to the present size makes SQLite report a full database as soon as a save
    // needs another page.
    QVERIFY(q.exec(QString("PRAGMA max_page_count = %1").arg(q.value(0).toInt())));
    name->setText("Ottavia");
    // The short name would fit by itself, but 200000 characters need new pages. Both go in one
    // save, so finding "Demo" afterwards shows that the name was not stored alone.
    diary->setPlainText(QString(200000, 'x'));
    QVERIFY(!set.UpdateRecord());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains("disco è pieno"), qPrintable(errors[0]));
    QCOMPARE(name->text(), QString("Ottavia"));
    QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 1").toString(), QString("Demo"));
    // With room again the same edits are saved.
    QVERIFY(q.exec("PRAGMA max_page_count = 1000000"));
    // Both controls kept their edits, so raising the limit is enough for the save to go through.
    QVERIFY(set.UpdateRecord());
    QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 1").toString(), QString("Ottavia"));
}

void TestRecordSet::validateThenReposition() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi"});
    Screen s(fx.db());
    QStringList log;
    // The stored surname is read inside the handler, which is what shows the order: still
    // "Paziente" at Validate, already "Nuovo" at Reposition.
    connect(&s.set, &RecordSet::Validate, &s.set, [&](int action, bool*) {
        log << QString("validate %1 stored=%2")
                   .arg(action)
                   .arg(fx.scalar("SELECT cognome FROM Pazienti WHERE ID = 1").toString());
    });
    connect(&s.set, &RecordSet::Reposition, &s.set, [&] {
        log << QString("reposition %1 stored=%2")
                   .arg(s.id(), fx.scalar("SELECT cognome FROM Pazienti WHERE ID = 1").toString());
    });
    s.box("cognome")->setText("Nuovo");
    QVERIFY(s.set.MoveNext());
    QCOMPARE(log,
             QStringList({QString("validate %1 stored=Paziente").arg(RecordSet::ActionMoveNext),
                          "reposition 2 stored=Nuovo"}));
    // A handler that refuses the save drops the edits.
    log.clear();
    // Removes the logging handler, so that the one connected next is the only one to decide about
    // the save.
    disconnect(&s.set, &RecordSet::Validate, nullptr, nullptr);
    connect(&s.set, &RecordSet::Validate, &s.set, [](int, bool* save) { *save = false; });
    s.box("cognome")->setText("Rifiutato");
    // Refusing the save does not stop the move: it succeeds, and patient 2 keeps "Rossi".
    QVERIFY(s.set.MovePrevious());
    QCOMPARE(fx.scalar("SELECT cognome FROM Pazienti WHERE ID = 2").toString(), QString("Rossi"));
}

void TestRecordSet::setWithoutPicturesNeverReadsThem() {
    if (Fixture::onServer())
        QSKIP("the file's page counters: a file's own");
    Fixture fx;
    {
        QSqlQuery q(fx.db().connection());
        q.prepare("INSERT INTO Pazienti (cognome, DTfoto, Imm3) VALUES ('Con foto', ?, ?)");
        // 4 MiB and 3 MiB, far more than the rest of the row, so reading a picture would stand out
        // in the page count.
        q.addBindValue(QByteArray(4 * 1024 * 1024, 'a'));
        q.addBindValue(QByteArray(3 * 1024 * 1024, 'b'));
        QVERIFY(q.exec());
    }
    // Pages already in the cache would not be read from the file again and would escape the count.
    fx.db().dropCache();
    const qint64 start = fx.db().pagesRead();
    QVERIFY(start >= 0);
    {
        Screen s(fx.db());
        // Lands on the row with the pictures by moving, and later again by Seek, as the two ways
        // of reading a row could differ in the columns they fetch.
        QVERIFY(s.set.MoveNext());
        QCOMPARE(s.box("cognome")->text(), QString("Con foto"));
        QVERIFY(s.set.MoveFirst());
        s.set.setIndex("PrimaryKey");
        QVERIFY(s.set.Seek("=", 2));
    }
    const qint64 withoutPictures = fx.db().pagesRead() - start;
    QVERIFY2(withoutPictures < 40, qPrintable(QString::number(withoutPictures)));

    // The measure sees a picture when one is bound.
    fx.db().dropCache();
    const qint64 before = fx.db().pagesRead();
    QWidget host;
    RecordSet set(fx.db(), RecordSet::Cursor::Table, "Pazienti");
    auto* pic = new PictureBox(&host);
    Bound::picture(&set, pic, "DTfoto");
    QVERIFY(set.Refresh());
    QVERIFY(set.MoveNext());
    // The counterpart that keeps the low limit above honest: with 4096-byte pages the 4 MiB
    // picture takes about 1024 of them, well over 500.
    QVERIFY(fx.db().pagesRead() - before > 500);
}

void TestRecordSet::fieldsIgnoreCaseAndDynasetOverView() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi", "Verdi"});
    Screen s(fx.db());
    QCOMPARE(s.set.Fields("COGNOME").toString(), QString("Paziente"));
    QCOMPARE(s.set.Fields("Cognome").toString(), s.set.Fields("cognome").toString());
    // Operatore has no control on this screen, yet its value can be read from the current row.
    QCOMPARE(s.set.Fields("Operatore").toString(), QString("Dott. Rossi"));  // not bound

    // A set can also run over a view instead of the table; here it lists all three patients, with
    // Verdi last.
    RecordSet list(fx.db(), RecordSet::Cursor::Dynaset, "IDFirst");
    QVERIFY(list.Refresh());
    QCOMPARE(list.RecordCount(), 3);
    QVERIFY(list.MoveLast());
    QCOMPARE(list.Fields("Cognome").toString(), QString("Verdi"));

    RecordSet query(fx.db(), RecordSet::Cursor::Dynaset, "Pazienti");
    // Replaces the source given to the constructor before the first Refresh. Only Rossi begins
    // with R, so the set has one row and the first MoveNext reaches the end.
    query.setRecordSource("SELECT * FROM Pazienti WHERE Cognome LIKE 'R%' ORDER BY cognome");
    QVERIFY(query.Refresh());
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.Fields("ID").toInt(), 2);
    QVERIFY(query.MoveNext());
    QVERIFY(query.Eof());
}

void TestRecordSet::updateRecordAndBookmark() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi", "Verdi"});
    Screen s(fx.db());
    QVERIFY(s.set.MoveNext());
    s.box("Data di nascita")->setText("15 6 80");
    // Saves without leaving the row and shows it again, which is why the box turns from "15 6 80"
    // into the full form at once.
    QVERIFY(s.set.UpdateRecord());
    QCOMPARE(s.box("Data di nascita")->text(), QString("15/06/1980"));
    QCOMPARE(s.set.LastModified().toInt(), 2);
    QVERIFY(s.set.MoveFirst());
    // What LastModified returns can be used as a bookmark. The MoveFirst before it had nothing to
    // save, so it still points to patient 2.
    QVERIFY(s.set.setBookmark(s.set.LastModified()));
    QCOMPARE(s.id(), QString("2"));
    QCOMPARE(s.set.Bookmark().toInt(), 2);
}

void TestRecordSet::synchronisationCommitsAndSeeks() {
    Fixture fx;
    addPatients(fx.db(), {"Rossi", "Verdi"});
    Screen card(fx.db());
    Screen chart(fx.db());
    QVERIFY(card.set.MoveLast());
    card.box("Nome")->setText("Marta");
    // One call does three things: it saves the card's pending edit, returns the patient's ID and
    // brings the other set to that patient. The chart stood on patient 1 and can show "Marta" only
    // by reading the row after the save.
    QCOMPARE(SyncCurrentPatient(card.set, {&chart.set}), 3);
    QCOMPARE(card.id(), QString("3"));
    QCOMPARE(chart.id(), QString("3"));
    QCOMPARE(chart.box("Nome")->text(), QString("Marta"));
    QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 3").toString(), QString("Marta"));

    // A card that cannot be saved hands over nothing.
    card.box("Data di nascita")->setText("abc");
    QVERIFY(!SyncCurrentPatient(card.set, {&chart.set}));
    // The same error as for a refused move, so callers can treat both alike.
    QCOMPARE(card.set.lastError(), RecordSet::kErrCancelled);
}

void TestRecordSet::synchronisationOfNewRow() {
    Fixture fx;
    Screen card(fx.db());
    Screen chart(fx.db());
    QVERIFY(card.set.AddNew());
    card.box("cognome")->setText("Esposito");
    // The new row has no ID until it is saved, so saving must come before the other set seeks. The
    // chart was opened when only patient 1 existed and still has to find number 2.
    QCOMPARE(SyncCurrentPatient(card.set, {&chart.set}), 2);
    QCOMPARE(card.id(), QString("2"));
    QCOMPARE(chart.box("cognome")->text(), QString("Esposito"));
}

// The generated main creates the application object, which must exist before the first QWidget.
// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QTEST_MAIN(TestRecordSet)
#include "tst_recordset.moc"
