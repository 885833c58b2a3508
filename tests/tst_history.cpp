#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "backup.h"
#include "fixture.h"
#include "frmCartellaClinica.h"
#include "frmInizio.h"
#include "frmScheda.h"
#include "frmStoria.h"
#include "history.h"
#include "historycheck.h"
#include "historytexts.h"
#include "localsettings.h"
#include "picturebox.h"
#include "recordset.h"
#include "recovery.h"
#include "rowwriter.h"
#include "schema.h"
#include "sync.h"
#include "tabcontrol.h"

namespace {

int runWithoutDisplay(const QStringList& arguments, QString* said) {
    return runProgramWithoutDisplay(DENTARC_EXECUTABLE, arguments, said);
}

void typeOver(QLineEdit* box, const QString& text) {
    box->setFocus(Qt::MouseFocusReason);
    box->selectAll();
    QTest::keyClicks(box, text);
}

// A patient added through the program's writer, with its ID: its history
// starts with it.
void insertPatient(Database& db, int id, const QString& surname, const QString& name) {
    RowChange change;
    change.isNew = true;
    change.columns =
        QStringList{Schema::quoted("ID"), Schema::quoted("cognome"), Schema::quoted("Nome")};
    change.captions = QStringList{"ID", "cognome", "Nome"};
    change.values = QVariantList{id, surname, name};
    const RowWritten written =
        RowWriter::forConnection(db.connection(), &db.session())->write(change);
    QVERIFY2(written.kind == RowWritten::Kind::Written, qPrintable(written.failure.text()));
}

// Every entry after `after`, oldest first, as "kind|field|before|after|note"
// with the values as the user reads them.
QStringList entriesSince(Database& db, qint64 after, qint64 patient) {
    QSqlError failure;
    const auto entries = History::of(db.connection(), patient, &failure);
    if (!entries)
        return {QStringLiteral("unreadable: ") + failure.text()};
    QStringList out;
    for (const History::Entry& e : *entries)
        if (e.id > after)
            out.prepend(QStringList{e.kind, e.field, History::shownValue(e, false),
                                    History::shownValue(e, true), e.note}
                            .join('|'));
    return out;
}

qint64 lastEntry(Database& db) {
    QSqlQuery q(db.connection());
    return q.exec("SELECT max(ID) FROM Storia") && q.next() ? q.value(0).toLongLong() : -1;
}

QString writePicture(const QString& path, Qt::GlobalColor colour) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(colour);
    picture.save(path, "PNG");
    return History::pictureFacts(fileBytes(path));
}

}  // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void changesLeaveTheirEntries_data();
    void changesLeaveTheirEntries();
    void checkFindsWhatWasChangedOutside_data();
    void checkFindsWhatWasChangedOutside();
    void storiaPrintsWithoutDisplay();
    void outsideChangeIsRecordedBeforeASave();
    void saveWithoutHistoryKeepsWhatWasTyped();
    void pictureReplacedOrRemovedIsPutBack();
    void diaryHistoryGrowsWithWhatIsTyped();
    void entriesReadAsTheWindowsShow_data();
    void entriesReadAsTheWindowsShow();
    void copiesAndUpgradesKeepTheChain();
    void historyWindowByKeyboard();
};

// Each kind of change, made in the windows as the user makes it, and the
// entries it must leave; after each the chain holds and every row is what
// its history rebuilds. The same table runs on the server, where the
// server's triggers write the entries.
void TestHistory::changesLeaveTheirEntries_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("new patient") << "new"
                                 << QStringList{"creato||||", "campo|cognome||Nuovi|",
                                                "campo|Nome||Pia|"};
    QTest::newRow("field changed") << "field" << QStringList{"campo|Nome|Anna|Annalisa|"};
    QTest::newRow("date and yes/no")
        << "date" << QStringList{"campo|Femminile|No|Sì|", "campo|Data di nascita||02/03/1971|"};
    QTest::newRow("formatted text")
        << "rich" << QStringList{"campo|Diario clinico||Controllo a sei mesi|"};
    QTest::newRow("picture added, replaced, removed") << "pictures" << QStringList();
    QTest::newRow("patient deleted") << "delete" << QStringList();
    QTest::newRow("values put back after a crash")
        << "recovered" << QStringList{"campo|Telefono||06 999|recuperato"};
}

void TestHistory::changesLeaveTheirEntries() {
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    Fixture fx;
    insertPatient(fx.db(), 2, "Verdi", "Anna");
    const qint64 before = lastEntry(fx.db());
    QVERIFY(before > 0);
    qint64 patient = 2;
    if (change == "new") {
        frmScheda* card = forms().show<frmScheda>();
        QVERIFY(card->Data1->AddNew());
        typeOver(card->txtFields[1], "Nuovi");
        typeOver(card->txtFields[2], "Pia");
        QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
        patient = fx.scalar("SELECT ID FROM Pazienti WHERE cognome = 'Nuovi'").toLongLong();
    } else if (change == "field" || change == "date") {
        frmScheda* card = forms().show<frmScheda>();
        QVERIFY(SeekPatient(*card->Data1, "2"));
        if (change == "field") {
            typeOver(card->txtFields[2], "Annalisa");
        } else {
            card->Check2->click();
            typeOver(card->txtFields[6], "2 3 71");
        }
        QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
    } else if (change == "rich") {
        frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
        QVERIFY(chart->showPatient(2));
        auto* diary = qobject_cast<QTextEdit*>(chart->controls.find("RichTextBox2"));
        QVERIFY(diary);
        diary->setFocus();
        QTest::keyClicks(diary, "Controllo a sei mesi");
        QVERIFY2(chart->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
    } else if (change == "pictures") {
        frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
        QVERIFY(chart->showPatient(2));
        const QString red = writePicture(fx.dir() + "/rossa.png", Qt::red);
        const QString blue = writePicture(fx.dir() + "/blu.png", Qt::blue);
        PictureBox* slot = chart->Picture5[1];
        fx.platform.files << fx.dir() + "/rossa.png";
        chart->loadPicture(slot);
        QVERIFY2(chart->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
        fx.platform.files << fx.dir() + "/blu.png";
        chart->loadPicture(slot);
        QVERIFY2(chart->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
        fx.platform.answers << Mb::Yes;
        chart->clearPicture(slot);
        QVERIFY2(chart->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
        expected = QStringList{"immagine|DTfoto1||" + History::shown("DTfoto1", red) + "|",
                               "immagine|DTfoto1|" + History::shown("DTfoto1", red) + "|" +
                                   History::shown("DTfoto1", blue) + "|",
                               "immagine|DTfoto1|" + History::shown("DTfoto1", blue) + "||"};
        QCOMPARE(red, QString("PNG %1 %2")
                          .arg(fileBytes(fx.dir() + "/rossa.png").size())
                          .arg(QString(QCryptographicHash::hash(fileBytes(fx.dir() + "/rossa.png"),
                                                                QCryptographicHash::Sha256)
                                           .toHex())));
    } else if (change == "delete") {
        frmScheda* card = forms().show<frmScheda>();
        QVERIFY(SeekPatient(*card->Data1, "2"));
        fx.platform.answers << Mb::Yes;
        card->toolbarButton(3)->trigger();
        QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti WHERE ID = 2").toInt(), 0);
        expected = QStringList{"eliminato||Cognome: Verdi; Nome: Anna||"};
    } else if (change == "recovered") {
        Recovery::Entry kept;
        kept.source = "frmScheda.Data1";
        kept.run = "an earlier run";
        kept.patient = 2;
        kept.surname = "Verdi";
        kept.firstName = "Anna";
        kept.order = {"Telefono"};
        kept.values = {{"Telefono", "06 999"}};
        kept.captions = {{"Telefono", "Telefono"}};
        kept.base = {{"Telefono", QVariant()}};
        kept.when = QDateTime::currentDateTime();
        QStringList problems;
        QList<Recovery::Entry> left;
        QVERIFY(Recovery::restore(fx.db().connection(), &fx.db().session(),
                                  Recovery::review(fx.db().connection(), {kept}), false, &problems,
                                  &left));
        QVERIFY2(left.isEmpty(), qPrintable(problems.join('\n')));
    }
    QCOMPARE(entriesSince(fx.db(), before, patient), expected);
    // Every entry says when, who and from where.
    QSqlError failure;
    const auto entries = History::of(fx.db().connection(), patient, &failure);
    QVERIFY(entries && !entries->isEmpty());
    const History::Entry& newest = entries->first();
    QVERIFY2(QDateTime::fromString(newest.when, Qt::ISODateWithMs)
                     .secsTo(QDateTime::currentDateTimeUtc()) < 60,
             qPrintable(newest.when));
    QVERIFY(newest.when.endsWith('Z'));
    QVERIFY(!newest.who.isEmpty());
    QVERIFY2(newest.where.contains(LocalSettings::workstationId()), qPrintable(newest.where));
    if (!Fixture::onServer())
        QVERIFY2(newest.who.startsWith(History::localWho().section(' ', 0, 0)),
                 qPrintable(newest.who));
    const History::Verdict verdict = History::verify(fx.db().connection());
    QVERIFY(verdict.chainHolds());
    QVERIFY2(verdict.differing.isEmpty(), qPrintable(QString("%1 %2")
                                                         .arg(verdict.differing.value(0).first)
                                                         .arg(verdict.differing.value(0).second)));
}

// A history entry changed, removed or moved, and a row changed, added or
// deleted without the program: --check finds each, with its exit code; the
// first broken entry is named.
void TestHistory::checkFindsWhatWasChangedOutside_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said");
    QTest::newRow("untouched") << QStringList() << 0 << "La storia delle modifiche è integra";
    QTest::newRow("entry changed") << QStringList{"UPDATE Storia SET Dopo = 'Bianca' WHERE ID = 3"}
                                   << 5 << "la voce n. 3 non segue";
    QTest::newRow("entry removed")
        << QStringList{"DELETE FROM Storia WHERE ID = 3"} << 5 << "la voce n. 4 non segue";
    QTest::newRow("entries reordered") << QStringList{"UPDATE Storia SET ID = 100 WHERE ID = 3",
                                                      "UPDATE Storia SET ID = 3 WHERE ID = 4",
                                                      "UPDATE Storia SET ID = 4 WHERE ID = 100"}
                                       << 5 << "la voce n. 3 non segue";
    QTest::newRow("history dropped")
        << QStringList{"DROP TABLE Storia"} << 5 << "Manca la storia delle modifiche";
    QTest::newRow("row changed") << QStringList{"UPDATE Pazienti SET Nome = 'Bice' WHERE ID = 2"}
                                 << 6 << "paziente n. 2, campo Nome";
    QTest::newRow("row added") << QStringList{"INSERT INTO Pazienti (ID, cognome) VALUES (9, 'X')"}
                               << 6 << "paziente n. 9)";
    QTest::newRow("row deleted") << QStringList{"DELETE FROM Pazienti WHERE ID = 2"} << 6
                                 << "paziente n. 2)";
    // The demonstration patient's radiograph, recorded when the archive was
    // made: its bytes replaced, its row deleted.
    QTest::newRow("picture replaced")
        << QStringList{"UPDATE Immagini SET Dati = X'FFD8FF00' WHERE Paziente = 1"} << 6
        << "i dati di 1 paziente non corrispondono alla storia delle modifiche: sono stati "
           "cambiati fuori da Dentarc (paziente n. 1, campo Immagine 1)";
    QTest::newRow("picture removed") << QStringList{"DELETE FROM Immagini WHERE Paziente = 1"} << 6
                                     << "(paziente n. 1, campo Immagine 1)";
}

void TestHistory::checkFindsWhatWasChangedOutside() {
    QFETCH(QStringList, statements);
    QFETCH(int, exit);
    QFETCH(QString, said);
    if (Fixture::onServer())
        QSKIP("a file archive's table changed by another program");
    Fixture fx;
    insertPatient(fx.db(), 2, "Verdi", "Anna");
    {
        // Entries 2 and 3: the patient added by the program, then a field.
        frmScheda* card = forms().show<frmScheda>();
        QVERIFY(SeekPatient(*card->Data1, "2"));
        typeOver(card->txtFields[2], "Bianca");
        QVERIFY(card->Data1->UpdateRecord());
        typeOver(card->txtFields[5], "06 1");
        QVERIFY(card->Data1->UpdateRecord());
    }
    unloadAllForms();
    const QString path = fx.path();
    fx.db().close();
    {
        // Another program on the file: sqlite3, a script.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "outside");
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery q(other);
        for (const QString& s : statements)
            QVERIFY2(q.exec(s), qPrintable(s + ": " + q.lastError().text()));
        other.close();
    }
    QSqlDatabase::removeDatabase("outside");
    QString out;
    QCOMPARE(runWithoutDisplay({"--database", path, "--check"}, &out), exit);
    QVERIFY2(out.contains(said), qPrintable(out));
}

// --storia prints a patient's entries, newest first, without a display; a
// deleted patient's too; an ID the archive never held is an error.
void TestHistory::storiaPrintsWithoutDisplay() {
    Fixture fx;
    insertPatient(fx.db(), 2, "Verdi", "Anna");
    insertPatient(fx.db(), 3, "Neri", "Ugo");
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    typeOver(card->txtFields[2], "Annalisa");
    QVERIFY(card->Data1->UpdateRecord());
    QVERIFY(SeekPatient(*card->Data1, "3"));
    fx.platform.answers << Mb::Yes;
    card->toolbarButton(3)->trigger();
    unloadAllForms();
    fx.db().close();
    QString out;
    QCOMPARE(runWithoutDisplay({"--database", fx.path(), "--storia", "2"}, &out), 0);
    QVERIFY2(out.startsWith("Storia delle modifiche di Verdi Annalisa (paziente n. 2)"),
             qPrintable(out));
    const int changed = out.indexOf("Nome: «Anna» → «Annalisa»");
    const int added = out.indexOf("Paziente inserito");
    QVERIFY2(changed > 0 && added > changed, qPrintable(out));
    QVERIFY(out.contains(
        QRegularExpression(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d — .+, postazione \S+ \S+)")));
    QCOMPARE(runWithoutDisplay({"--database", fx.path(), "--storia", "3"}, &out), 0);
    QVERIFY2(out.contains("paziente n. 3 (eliminato)") &&
                 out.contains("Paziente eliminato; ultimi valori: Cognome: Neri; Nome: Ugo"),
             qPrintable(out));
    QCOMPARE(runWithoutDisplay({"--database", fx.path(), "--storia", "77"}, &out), 2);
    QVERIFY2(out.contains("non c'è il paziente n. 77"), qPrintable(out));
    QCOMPARE(runWithoutDisplay({"--database", fx.path(), "--storia", "Verdi"}, &out), 2);
    QCOMPARE(runWithoutDisplay({"--database", fx.path(), "--storia"}, &out), 2);
    QVERIFY2(out.contains("Manca il valore dell'opzione --storia"), qPrintable(out));
}

// A field changed by another program and then saved on the card: the save
// records the outside value first, says so once, and the history still
// rebuilds the row, so the change is never passed off as an ordinary
// "before". A field saved that nobody touched outside says nothing.
void TestHistory::outsideChangeIsRecordedBeforeASave() {
    if (Fixture::onServer())
        QSKIP("on a server the triggers record every change, whoever makes it");
    Fixture fx;
    insertPatient(fx.db(), 2, "Verdi", "Anna");
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    typeOver(card->txtFields[5], "06 1111111");
    QVERIFY(card->Data1->UpdateRecord());
    {
        QSqlQuery outside(fx.db().connection());
        QVERIFY(
            outside.exec("UPDATE Pazienti SET Telefono = '06 2222222', Nome = 'Bice' "
                         "WHERE ID = 2"));
    }
    QCOMPARE(History::verify(fx.db().connection()).differing.size(), 1);
    const qint64 before = lastEntry(fx.db());
    QVERIFY(card->Data1->Refresh());
    QVERIFY(SeekPatient(*card->Data1, "2"));
    typeOver(card->txtFields[5], "06 3333333");
    const int boxes = fx.platform.boxes.size();
    QVERIFY2(card->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.platform.boxes.size(), boxes + 1);
    const QString said = fx.platform.lastText();
    QVERIFY2(said.contains("cambiati fuori da Dentarc") &&
                 said.contains("- Telefono: «06 2222222» (la storia diceva «06 1111111»)") &&
                 !said.contains("Bice"),
             qPrintable(said));
    QCOMPARE(entriesSince(fx.db(), before, 2),
             (QStringList{"campo|Telefono|06 1111111|06 2222222|cambiato fuori da Dentarc",
                          "campo|Telefono|06 2222222|06 3333333|"}));
    // The name changed outside and not saved here is still found.
    History::Verdict verdict = History::verify(fx.db().connection());
    QVERIFY(verdict.chainHolds());
    QCOMPARE(verdict.differing, (QList<QPair<qint64, QString>>{{2, "Nome"}}));
    // Saved on the card, it is recorded too, and then nothing differs; the
    // next save of the phone is an ordinary one, without a word.
    typeOver(card->txtFields[2], "Beatrice");
    QVERIFY(card->Data1->UpdateRecord());
    QVERIFY2(fx.platform.lastText().contains("- Nome: «Bice» (la storia diceva «Anna»)"),
             qPrintable(fx.platform.lastText()));
    typeOver(card->txtFields[5], "06 4444444");
    const int told = fx.platform.boxes.size();
    QVERIFY(card->Data1->UpdateRecord());
    QCOMPARE(fx.platform.boxes.size(), told);
    verdict = History::verify(fx.db().connection());
    QVERIFY(verdict.chainHolds());
    QVERIFY(verdict.differing.isEmpty());
    QSqlError failure;
    const auto entries = History::of(fx.db().connection(), 2, &failure);
    QVERIFY(entries);
    QVERIFY2(History::summary(entries->at(4)) ==
                 "Telefono (cambiato fuori da Dentarc): «06 1111111» → «06 2222222»",
             qPrintable(History::summary(entries->at(4))));
}

// The history's table removed by another program: a save fails and says
// why in the program's words, stores nothing and keeps what was typed.
void TestHistory::saveWithoutHistoryKeepsWhatWasTyped() {
    if (Fixture::onServer())
        QSKIP("a file archive's table removed by another program");
    Fixture fx;
    insertPatient(fx.db(), 2, "Verdi", "Anna");
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    {
        QSqlQuery outside(fx.db().connection());
        QVERIFY(outside.exec("DROP TABLE Storia"));
    }
    // A deletion is refused.
    QVERIFY(!card->Data1->Delete());
    QVERIFY2(fx.platform.lastText().contains("Manca la storia delle modifiche"),
             qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti WHERE ID = 2").toInt(), 1);
    typeOver(card->txtFields[5], "06 5555555");
    QVERIFY(!card->Data1->UpdateRecord());
    const QString said = fx.platform.lastText();
    QVERIFY2(said.contains("Manca la storia delle modifiche dell'archivio") &&
                 said.contains("i dati scritti restano nella finestra") &&
                 !said.contains("no such table") && !said.contains("Errore dell'archivio"),
             qPrintable(said));
    QCOMPARE(card->txtFields[5]->text(), QString("06 5555555"));
    QVERIFY(fx.scalar("SELECT Telefono FROM Pazienti WHERE ID = 2").isNull());
}

// A radiograph replaced, then removed, on the chart: both are kept by the
// history, and the history window puts the removed one back (a change of
// its own); a patient deleted keeps its pictures too.
void TestHistory::pictureReplacedOrRemovedIsPutBack() {
    Fixture fx;
    insertPatient(fx.db(), 2, "Verdi", "Anna");
    forms().currentPatient().show(2);  // chosen on the card
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    QVERIFY(chart->showPatient(2));
    const QString red = writePicture(fx.dir() + "/rossa.png", Qt::red);
    const QString blue = writePicture(fx.dir() + "/blu.png", Qt::blue);
    PictureBox* slot = chart->Picture5[1];
    fx.platform.files << fx.dir() + "/rossa.png";
    chart->loadPicture(slot);
    QVERIFY(chart->Data1->UpdateRecord());
    fx.platform.files << fx.dir() + "/blu.png";
    chart->loadPicture(slot);
    QVERIFY(chart->Data1->UpdateRecord());
    fx.platform.answers << Mb::Yes;
    chart->clearPicture(slot);
    QVERIFY(chart->Data1->UpdateRecord());
    QCOMPARE(fx.scalar("SELECT count(*) FROM Immagini WHERE Paziente = 2").toInt(), 0);
    QCOMPARE(fx.scalar("SELECT count(*) FROM StoriaImmagini").toInt(), 2);

    chart->show();
    chart->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(chart));
    QTest::keyClick(chart, Qt::Key_H, Qt::ControlModifier);
    frmStoria* history = forms().find<frmStoria>();
    QVERIFY(history && history->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(history));
    QAbstractItemModel* model = history->grdStoria->model();
    QCOMPARE(model->data(model->index(0, 3)).toString(), QString("Foto 1: immagine rimossa"));
    QCOMPARE(model->data(model->index(1, 3)).toString(), QString("Foto 1: immagine sostituita"));
    QCOMPARE(model->data(model->index(2, 3)).toString(), QString("Foto 1: immagine aggiunta"));
    // The picture added has nothing before it to put back.
    history->grdStoria->setCurrentIndex(model->index(2, 0));
    QVERIFY(!history->cmdRipristina->isEnabled());
    history->grdStoria->setFocus();
    QVERIFY(!history->imgAnteprima->isVisible());
    QTest::keyClick(history->grdStoria, Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(history->cmdRipristina->isEnabled());
    // The picture that would come back is shown beside the list.
    QVERIFY(history->imgAnteprima->isVisible());
    const QImage shown = history->imgAnteprima->pixmap().toImage();
    QVERIFY(!shown.isNull());
    QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::blue));
    // Asked first; No leaves the slot empty.
    QTest::keyClick(history->grdStoria, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), history->cmdRipristina);
    fx.platform.answers << Mb::No;
    QTest::keyClick(history->cmdRipristina, Qt::Key_Space);
    QVERIFY2(fx.platform.lastText().startsWith("Rimettere in Foto 1 l'immagine di prima (PNG"),
             qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.scalar("SELECT count(*) FROM Immagini WHERE Paziente = 2").toInt(), 0);
    fx.platform.answers << Mb::Yes;
    QTest::keyClick(history->cmdRipristina, Qt::Key_Space);
    QCOMPARE(History::pictureFacts(
                 fx.scalar("SELECT Dati FROM Immagini WHERE Paziente = 2").toByteArray()),
             blue);
    // Recorded as a change of its own, and shown by the chart.
    QCOMPARE(model->data(model->index(0, 3)).toString(),
             QString("Foto 1: immagine aggiunta (ripristinata dalla storia)"));
    chart->SSTab1->setCurrentIndex(8);
    chart->SSTab2->setCurrentIndex(4);  // "Foto 1"
    QCOMPARE(History::pictureFacts(slot->pictureData()), blue);
    History::Verdict verdict = History::verify(fx.db().connection());
    QVERIFY(verdict.chainHolds());
    QVERIFY(verdict.differing.isEmpty());
    // The red one is still there to put back from its own entry.
    history->grdStoria->setCurrentIndex(model->index(2, 0));
    QVERIFY(history->cmdRipristina->isEnabled());

    // A patient deleted keeps its pictures in the history.
    history->close();
    processDeletes();
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    fx.platform.answers << Mb::Yes;
    card->toolbarButton(3)->trigger();
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti WHERE ID = 2").toInt(), 0);
    QCOMPARE(fx.scalar("SELECT count(*) FROM StoriaImmagini").toInt(), 2);
    QVERIFY(!fx.scalar(QString("SELECT Dati FROM StoriaImmagini WHERE Impronta = '%1'")
                           .arg(blue.section(' ', 2)))
                 .isNull());
}

// A diary written over fifty visits, a line each, saved each time: its
// history keeps what was typed and a small overhead per save, not the
// whole text twice at every save; every entry still reads whole, and the
// rows are what the history rebuilds. A line changed in the middle, and an
// outside change before a save, keep it exact.
void TestHistory::diaryHistoryGrowsWithWhatIsTyped() {
    Fixture fx;
    insertPatient(fx.db(), 2, "Verdi", "Anna");
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    QVERIFY(chart->showPatient(2));
    auto* diary = qobject_cast<QTextEdit*>(chart->controls.find("RichTextBox2"));
    QVERIFY(diary);
    qint64 typed = 0;
    constexpr int kVisits = 50;
    for (int visit = 1; visit <= kVisits; ++visit) {
        const QString line = QString("Visita %1: controllo, igiene buona").arg(visit);
        diary->setFocus();
        diary->moveCursor(QTextCursor::End);
        if (visit > 1)
            QTest::keyClick(diary, Qt::Key_Return);
        QTest::keyClicks(diary, line);
        typed += line.size() + 1;
        QVERIFY2(chart->Data1->UpdateRecord(), qPrintable(fx.platform.lastText()));
    }
    const qint64 kept =
        fx.scalar(
              "SELECT sum(length(coalesce(Prima, '')) + length(coalesce(Dopo, ''))) FROM "
              "Storia WHERE Paziente = 2 AND Campo = 'Diario clinico'")
            .toLongLong();
    const qint64 whole =
        fx.scalar("SELECT length(\"diario clinico\") FROM Pazienti WHERE ID = 2").toLongLong();
    constexpr int kPerSave = 300;  // a paragraph's markup and the change's header
    QVERIFY2(
        kept <= whole + typed + kVisits * kPerSave,
        qPrintable(
            QString("%1 > %2 + %3 + %4").arg(kept).arg(whole).arg(typed).arg(kVisits * kPerSave)));
    // A line changed in the middle, then a change made outside and saved over.
    diary->setFocus();
    QTextCursor cursor(diary->document()->findBlockByNumber(24));
    cursor.movePosition(QTextCursor::EndOfBlock);
    diary->setTextCursor(cursor);
    QTest::keyClicks(diary, ", radiografia");
    QVERIFY(chart->Data1->UpdateRecord());
    {
        QSqlQuery outside(fx.db().connection());
        QVERIFY(
            outside.exec("UPDATE Pazienti SET \"diario clinico\" = replace(\"diario "
                         "clinico\", 'Visita 3:', 'Visita tre:') WHERE ID = 2"));
    }
    QVERIFY(chart->Data1->Refresh());
    QVERIFY(chart->showPatient(2));
    diary->setFocus();
    diary->moveCursor(QTextCursor::End);
    QTest::keyClicks(diary, " Fine.");
    QVERIFY(chart->Data1->UpdateRecord());
    const History::Verdict verdict = History::verify(fx.db().connection());
    QVERIFY(verdict.chainHolds());
    QVERIFY2(verdict.differing.isEmpty(),
             qPrintable(QString::number(verdict.differing.value(0).first)));
    // Every entry reads whole: the last one's value is the row's, and a
    // visit's entry shows the diary before and after that visit.
    QSqlError failure;
    const auto entries = History::of(fx.db().connection(), 2, &failure);
    QVERIFY(entries);
    QList<History::Entry> diaryEntries;
    for (const History::Entry& e : *entries)
        if (e.field == "Diario clinico")
            diaryEntries.prepend(e);
    QCOMPARE(diaryEntries.size(), kVisits + 3);
    QCOMPARE(diaryEntries.last().after.toString(),
             fx.scalar("SELECT \"diario clinico\" FROM Pazienti WHERE ID = 2").toString());
    // On a file the save found the change made outside; on a server the
    // trigger recorded it when it was made.
    if (!Fixture::onServer())
        QCOMPARE(diaryEntries[kVisits + 1].note, History::kOutside);
    const History::Entry& tenth = diaryEntries[9];
    QVERIFY(History::shownValue(tenth, false).contains("Visita 9:"));
    QVERIFY(!History::shownValue(tenth, false).contains("Visita 10:"));
    QVERIFY(History::shownValue(tenth, true).contains("Visita 10: controllo"));
    QVERIFY(History::shownValue(diaryEntries[kVisits], true)
                .contains("Visita 25: controllo, igiene "
                          "buona, radiografia"));
}

// Every kind of entry, as the history window and --storia say it: fields,
// pictures and the values of a first entry or a deletion by the captions
// the windows show, whoever wrote the entry (the program with a caption,
// a server's trigger or an older entry without one).
void TestHistory::entriesReadAsTheWindowsShow_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("said");
    const QVariant none;
    const QString png = "PNG 7997 " + QString(64, 'a');
    const QString jpeg = "JPEG 720539 " + QString(64, 'b');
    using namespace History;
    QTest::newRow("patient added") << Kind::Created << ""
                                   << "" << none << none << ""
                                   << "Paziente inserito";
    QTest::newRow("field, caption written")
        << Kind::Field << "Telefono"
        << "Telefono:" << QVariant("06 1") << QVariant("06 2") << ""
        << "Telefono: «06 1» → «06 2»";
    QTest::newRow("field, no caption written") << Kind::Field << "IndirIZZO"
                                               << "" << none << QVariant("Via Roma 1") << ""
                                               << "Indirizzo: «» → «Via Roma 1»";
    QTest::newRow("field recovered")
        << Kind::Field << "cognome"
        << "" << none << QVariant("Rossi") << kRecovered
        << "Cognome (valore recuperato dopo un'interruzione): «» → «Rossi»";
    QTest::newRow("field changed outside")
        << Kind::Field << "Telefono"
        << "" << QVariant("06 1") << QVariant("06 9") << kOutside
        << "Telefono (cambiato fuori da Dentarc): «06 1» → «06 9»";
    QTest::newRow("picture added")
        << Kind::Picture << "Disegno1"
        << "" << none << QVariant(png) << ""
        << "Immagine 1: immagine aggiunta: «» → «PNG, 7.997 byte, SHA-256 " + QString(64, 'a') +
               "»";
    QTest::newRow("picture replaced")
        << Kind::Picture << "DTfoto1"
        << "" << QVariant(png) << QVariant(jpeg) << ""
        << "Foto 1: immagine sostituita: «PNG, 7.997 byte, SHA-256 " + QString(64, 'a') +
               "» → «JPEG, 720.539 byte, SHA-256 " + QString(64, 'b') + "»";
    QTest::newRow("picture removed, put back")
        << Kind::Picture << "DTfoto"
        << "" << none << QVariant(png) << kPutBack
        << "Foto 2: immagine aggiunta (ripristinata dalla storia): «» → «PNG, 7.997 byte, "
           "SHA-256 " +
               QString(64, 'a') + "»";
    QTest::newRow("patient deleted")
        << Kind::Deleted << ""
        << ""
        << QVariant(R"({"cognome": "Rossi", "IndirIZZO": "Via Roma 1", "click": 1, "int1": "x"})")
        << none << ""
        << "Paziente eliminato; ultimi valori: Cognome: Rossi; Indirizzo: Via Roma 1; Click: Sì; "
           "Intestazione, riga 1: x";
    QTest::newRow("start of the history")
        << Kind::Start << ""
        << "" << none
        << QVariant(R"({"cognome": "Rossi", "Taratura": 2, "Data tracciato": "2024-05-06"})") << ""
        << "Inizio della storia: Cognome: Rossi; Data del tracciato: 06/05/2024; Coefficiente di "
           "conversione delle misure: 2";
    QTest::newRow("conflict, this chair's value kept")
        << Kind::Conflict << "Telefono"
        << "" << QVariant("06 2222222") << QVariant("06 1111111") << kKeptHere
        << "Telefono: salvato anche da un'altra postazione, tenuto il valore di questa "
           "postazione: «06 1111111» (scartato «06 2222222»)";
    QTest::newRow("conflict, the other chair's value kept")
        << Kind::Conflict << "Telefono"
        << "" << QVariant("06 2222222") << QVariant("06 1111111") << kKeptThere
        << "Telefono: salvato anche da un'altra postazione, tenuto il valore dell'altra "
           "postazione: «06 2222222» (scartato «06 1111111»)";
}

void TestHistory::entriesReadAsTheWindowsShow() {
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(QString, note);
    QFETCH(QString, said);
    History::Entry e;
    e.kind = kind;
    e.field = field;
    e.caption = caption;
    e.before = before;
    e.after = after;
    e.note = note;
    QCOMPARE(History::summary(e), said);
}

// A copy, its restore and the archive an earlier version upgraded all keep
// a chain that holds; the upgrade starts each patient's history with its
// values then.
void TestHistory::copiesAndUpgradesKeepTheChain() {
    if (Fixture::onServer())
        QSKIP("the copies of a file");
    Fixture fx;
    insertPatient(fx.db(), 2, "Verdi", "Anna");
    const qint64 entries = lastEntry(fx.db());
    const Backup::Result copy = Backup::make(fx.db().connection(), fx.dir() + "/copie");
    QVERIFY2(copy.ok, qPrintable(copy.message));
    fx.db().close();
    const QString restored = fx.dir() + "/ripristinato.db";
    QString out;
    QCOMPARE(runWithoutDisplay({"--database", restored, "--restore", copy.path}, &out), 0);
    QCOMPARE(runWithoutDisplay({"--database", restored, "--check"}, &out), 0);
    QVERIFY2(out.contains(QString("La storia delle modifiche è integra (%1 voci)").arg(entries)),
             qPrintable(out));

    // An archive of version 4, made as another computer would have it (a
    // file no witness of this one saw): no history until it is opened.
    const QString older = fx.dir() + "/versione4.db";
    QVERIFY(QFile::copy(restored, older));
    {
        QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "older");
        old.setDatabaseName(older);
        QVERIFY(old.open());
        QSqlQuery q(old);
        QVERIFY(q.exec("DROP TABLE Storia"));
        QVERIFY(q.exec("PRAGMA user_version = 4"));
        QVERIFY(q.exec("UPDATE Pazienti SET Telefono = '06 4' WHERE ID = 2"));
        old.close();
    }
    QSqlDatabase::removeDatabase("older");
    // The same done to the archive this workstation restored is a history
    // removed: its witness says how long the history was.
    QVERIFY(QFile::remove(restored) && QFile::copy(older, restored));
    QCOMPARE(runWithoutDisplay({"--database", restored, "--check"}, &out), 5);
    QVERIFY2(out.contains(QString("questa postazione (il ")) &&
                 out.contains(QString("ha visto %1 voci della storia delle modifiche; "
                                      "l'archivio non ha più la storia")
                                  .arg(entries)),
             qPrintable(out));
    QCOMPARE(runWithoutDisplay({"--database", restored, "--storia", "2"}, &out), 5);
    QVERIFY2(runWithoutDisplay({"--database", older, "--check"}, &out) == 0, qPrintable(out));
    {
        Database upgraded;
        QVERIFY(upgraded.open(older, nullptr));
        QSqlError failure;
        const auto history = History::of(upgraded.connection(), 2, &failure);
        QVERIFY(history && history->size() == 1);
        QCOMPARE(history->first().kind, History::Kind::Start);
        QVERIFY2(History::shownValue(history->first(), true) ==
                     "Cognome: Verdi; Nome: Anna; Telefono: 06 4",
                 qPrintable(History::shownValue(history->first(), true)));
        QSqlQuery q(upgraded.connection());
        // One entry per patient, and one for the radiograph it holds, with
        // the picture's facts.
        QVERIFY(q.exec("SELECT count(*), count(DISTINCT Paziente) FROM Storia") && q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        QCOMPARE(q.value(1).toInt(), 2);
        QVERIFY(q.exec("SELECT Campo, Dopo FROM Storia WHERE Cosa = 'immagine'") && q.next());
        QCOMPARE(q.value(0).toString(), QString("Disegno1"));
        QVERIFY2(q.value(1).toString().startsWith("JPEG "), qPrintable(q.value(1).toString()));
    }
    QCOMPARE(runWithoutDisplay({"--database", older, "--check"}, &out), 0);
    QVERIFY2(out.contains("La storia delle modifiche è integra (3 voci)"), qPrintable(out));
}

// From the main menu to the card, its history by Ctrl+H, narrowed to a
// field by keyboard, printed to PDF, closed by Esc; the chart opens it too.
void TestHistory::historyWindowByKeyboard() {
    Fixture fx;
    addPatient(fx.db(), 2, "Verdi");  // Anna, with both dates
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    typeOver(card->txtFields[2], "Annalisa");
    QVERIFY(card->Data1->UpdateRecord());
    typeOver(card->txtFields[5], "06 55");
    QVERIFY(card->Data1->UpdateRecord());
    card->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(card));
    QTest::keyClick(card, Qt::Key_H, Qt::ControlModifier);
    frmStoria* history = forms().find<frmStoria>();
    QVERIFY(history && history->isVisible());
    QVERIFY(card->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(history));
    QCOMPARE(history->lblPaziente->text(), QString("Verdi Annalisa (paziente n. 2)"));
    QAbstractItemModel* model = history->grdStoria->model();
    // Newest first: the telephone, the name, the patient added.
    QCOMPARE(model->rowCount(), history->shownEntries().size());
    QCOMPARE(model->data(model->index(0, 3)).toString(), QString("Telefono"));
    QCOMPARE(model->data(model->index(0, 5)).toString(), QString("06 55"));
    QCOMPARE(model->data(model->index(1, 4)).toString(), QString("Anna"));
    QCOMPARE(model->data(model->index(1, 5)).toString(), QString("Annalisa"));
    QVERIFY(model->data(model->index(0, 0))
                .toString()
                .contains(QRegularExpression(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d$)")));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("Postazione"));
    // The field, chosen by keyboard: only its entries remain.
    QCOMPARE(QApplication::focusWidget(), history->cboCampo);
    const int nome = history->cboCampo->findData("Nome");
    QVERIFY(nome > 0);
    while (history->cboCampo->currentIndex() < nome)
        QTest::keyClick(history->cboCampo, Qt::Key_Down);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->data(model->index(0, 5)).toString(), QString("Annalisa"));
    QCOMPARE(model->data(model->index(1, 3)).toString(), QString("Nome"));
    QCOMPARE(model->data(model->index(1, 5)).toString(), QString("Anna"));
    QVERIFY(!history->grdStoria->accessibleName().isEmpty());
    QTest::keyClick(history->cboCampo, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), history->grdStoria);
    // Printed (here to PDF) through the printer dialog.
    const QString pdf = fx.dir() + "/storia.pdf";
    fx.platform.printFiles << pdf;
    QTest::keyClick(history->grdStoria, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), history->cmdStampa);
    QTest::keyClick(history->cmdStampa, Qt::Key_Space);
    QVERIFY(QFileInfo(pdf).size() > 0);
    QVERIFY(fileBytes(pdf).startsWith("%PDF"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    processDeletes();
    QVERIFY(!forms().find<frmStoria>() || !forms().find<frmStoria>()->isVisible());

    // A new card not yet saved has no history: the user is told so.
    card->cmdNuovo();
    QVERIFY(card->Data1->isNewRow());
    card->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(card));
    fx.platform.boxes.clear();
    QTest::keyClick(card, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!forms().find<frmStoria>() || !forms().find<frmStoria>()->isVisible());
    QCOMPARE(fx.platform.boxes.size(), 1);
    QVERIFY2(fx.platform.lastText().contains("paziente salvato"),
             qPrintable(fx.platform.lastText()));
    // Esc gives the new card up: back on the patient, its history opens.
    QTest::keyClick(card->txtFields[1], Qt::Key_Escape);
    QCOMPARE(forms().currentPatient().id(), 2);

    // The chart of the same patient opens it on the same patient.
    QVERIFY(forms().navigator().showChart(card));
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart && chart->isVisible());
    chart->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(chart));
    QTest::keyClick(chart, Qt::Key_H, Qt::ControlModifier);
    history = forms().find<frmStoria>();
    QVERIFY(history && history->isVisible());
    QCOMPARE(history->lblPaziente->text(), QString("Verdi Annalisa (paziente n. 2)"));
}

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
