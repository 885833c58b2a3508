/*
 * Exercises the patient search window and the patient list, and the ways from them to the card and
 * the main menu. Each test builds a Fixture first, adds rows to its archive where it needs them,
 * shows a window through forms(), drives it by calls, keys or mouse events, then compares widgets,
 * rows read back by SQL and the message boxes recorded in fx.platform. The archive starts with one
 * patient, ID 1, surname "Paziente", so added rows begin at ID 2 and the expected counts include
 * it. Windows are hidden or destroyed as the user moves on, so a test asks forms() again whether
 * one is still loaded before it relies on it.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include "controls.h"
#include "fixture.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmInizio.h"
#include "frmScheda.h"
#include "gridmodel.h"
#include "navigation.h"
#include "recordset.h"
#include "searchentries.h"
#include "surnamesearch.h"
#include "sync.h"
#include "vb.h"

namespace {

// Surnames that a practice meets, and a few made to try the search's edges.
void addPatients(Database& db) {
    // The spellings mix capitals, small letters, accents, apostrophes and characters that SQL
    // patterns treat as wildcards. Expected results elsewhere are counted from this table: "ros",
    // for one, finds the four patients 2, 3, 4 and 123456. A row added here changes those counts.
    const QList<QPair<int, QPair<QString, QString>>> rows = {
        {2, {"Rossi", "Anna"}},        {3, {"ROSSINI", "Bruno"}},
        {4, {"rosa", "Carla"}},        {5, {"D'Angelo", "Dario"}},
        {6, {"Dell'Acqua", "Elena"}},  {7, {"Èrcoli", "Fabio"}},
        {8, {"èrbani", "Gaia"}},       {9, {"Niccolò", "Ugo"}},
        {10, {"NICCOLÒ", "Ivo"}},      {11, {"%Sano", "Lia"}},
        {12, {"_Sotto", "Max"}},       {13, {"*Stella", "Nino"}},
        {14, {"Bianchi", QString()}},  {15, {QString(), "Senzacognome"}},
        {123456, {"Rossetti", "Olga"}}};
    QSqlQuery q(db.connection());
    for (const auto& r : rows) {
        q.prepare("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (?, ?, ?)");
        q.addBindValue(r.first);
        // An empty surname is bound as a null of string type, so the column holds NULL and not an
        // empty text. Patient 15 depends on this: with an empty text the search for every surname
        // would be tested against different data.
        q.addBindValue(r.second.first.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                : QVariant(r.second.first));
        q.addBindValue(r.second.second.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                 : QVariant(r.second.second));
        // In a helper a failed QVERIFY marks the test as failed but returns from the helper alone,
        // so the calling test runs on with the rows added so far.
        QVERIFY(q.exec());
    }
}

// Sends one mouse event straight to the widget, without the window system, so the handler has run
// when this returns. The position is in the widget's own coordinates. A click needs two calls,
// press and release.
void mouse(QWidget* w, QEvent::Type type, QPoint pos = QPoint(3, 3)) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QStringList entries(frmCerca* s) {
    QStringList out;
    for (int i = 0; i < s->cboCerca->count(); ++i)
        out << s->cboCerca->itemText(i);
    return out;
}

// Takes the text before the first comma of each entry, so "Rossi,    Anna;     ID:      7" gives
// "Rossi". The result is sorted, so a comparison checks which surnames were found and not the
// order the window lists them in.
QStringList surnamesFound(frmCerca* s) {
    QStringList out;
    for (const QString& e : entries(s))
        out << e.section(',', 0, 0);
    out.sort();
    return out;
}

// Keeps the grid's row order, unlike surnamesFound, so comparing the result also checks the
// sorting.
QStringList column(GridModel* g, int c) {
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r)
        out << g->text(r, c);
    return out;
}

}  // namespace

// QtTest runs the private slots in the order declared here. A slot ending in _data is not a test:
// it fills the table for the test of the same name, which then runs once for each row. The class
// has no fields, so tests share nothing through it.
class TestRegister : public QObject {
    Q_OBJECT
private slots:
    void searchDesign();
    void prefixSearch_data();
    void prefixSearch();
    void searchClearsTheBoxAndShowsTheList();
    void noMatchWarnsAndHides();
    void entryFormatAndIdOfEntry();
    void wholeArchiveDropDown();
    void schedaOpensTheChosenPatient();
    void schedaWithoutChoice();
    void searchNavigation();
    void prefixQueryUsesTheIndex();
    void listDesignCountAndSort();
    void listFromTheCardShowsNewPatients();
    void listSortsAsText();
    void listSortsInItalian();
    void listDoubleClick_data();
    void listDoubleClick();
    void listPictureColours();
    void listPrinting();
    void listReReadsOnActivation();
    void keyboardOnly();
    void escapeDoesWhatTheCloseBoxDoes();
};

void TestRegister::searchDesign() {
    Fixture fx;
    frmCerca* s = forms().show<frmCerca>();
    QCOMPARE(s->windowTitle(), QString("Cerca paziente"));
    QVERIFY(!(s->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
    QCOMPARE(s->Frame1->title(),
             QString("Scrivi le prime lettere del cognome relativo alla scheda che vuoi "
                     "visualizzare"));
    QCOMPARE(s->TXTCerca->parentWidget(), s->Frame1);
    QCOMPARE(s->cboCerca->parentWidget(), s->Frame1);
    QCOMPARE(s->Label1->text(), QString("Scheda"));
    QCOMPARE(s->lblElenco->text(), QString("Elenco"));
    QCOMPARE(s->lblMnu->text(), QString("Menu"));
    // isHidden() tells whether the widget itself is hidden, whatever its parents are, so it
    // differs from !isVisible(), which is also true for a widget in a window not yet shown.
    QVERIFY(s->TextID->isHidden() && !s->TextID->isEnabled());
    QVERIFY(s->cboCerca->isHidden());
    // Real key clicks are used because the step under test is the typing itself: the first letter
    // makes the list appear.
    QTest::keyClicks(s->TXTCerca, "R");
    QVERIFY(!s->cboCerca->isHidden());
    // Hidden again each time the window becomes active.
    forms().setActive(nullptr);
    // The active window was set to none just before, so this counts as a new activation even
    // though the search was already the window in use.
    forms().setActive(s);
    QVERIFY(s->cboCerca->isHidden());
}

// Each row gives the text typed and the surnames it must find, in no particular order. An empty
// "found" also means that the window must warn.
void TestRegister::prefixSearch_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("lower case") << "ros" << QStringList{"ROSSINI", "Rossetti", "Rossi", "rosa"};
    // "rosa" drops out because its fourth letter is "a"; the other three match although only one
    // of them is stored in capitals.
    QTest::newRow("upper case") << "ROSS" << QStringList{"ROSSINI", "Rossetti", "Rossi"};
    QTest::newRow("apostrophe") << "D'A" << QStringList{"D'Angelo"};
    QTest::newRow("apostrophe, lower") << "dell'" << QStringList{"Dell'Acqua"};
    // One capital accented letter must find both "Èrcoli" and "èrbani", so case folding has to
    // work beyond the plain letters A to Z.
    QTest::newRow("accented capital") << "È" << QStringList{"Èrcoli", "èrbani"};
    QTest::newRow("accented small") << "èrc" << QStringList{"Èrcoli"};
    QTest::newRow("accent inside") << "niccolò" << QStringList{"NICCOLÒ", "Niccolò"};
    // Typed without accents, as a receptionist types: accents and case
    // are forgiven.
    QTest::newRow("no accent typed") << "erc" << QStringList{"Èrcoli"};
    QTest::newRow("no accent, capitals") << "ERC" << QStringList{"Èrcoli"};
    QTest::newRow("no accent, the whole name") << "niccolo" << QStringList{"NICCOLÒ", "Niccolò"};
    QTest::newRow("another accent typed") << "érc" << QStringList{"Èrcoli"};
    QTest::newRow("one letter") << "e" << QStringList{"Èrcoli", "èrbani"};
    // "%", "_" and "*" are wildcards in LIKE or GLOB patterns. Taken as such, each would match far
    // more than the one surname that begins with it, so these three rows show that typed text is
    // matched literally.
    QTest::newRow("percent") << "%" << QStringList{"%Sano"};
    QTest::newRow("underscore") << "_" << QStringList{"_Sotto"};
    QTest::newRow("star") << "*" << QStringList{"*Stella"};
    // Four surnames begin with R, so a "%" read as a wildcard would find them all. Read literally,
    // "R%" begins none of them.
    QTest::newRow("wildcard inside") << "R%" << QStringList{};
    // Of the 15 patients added, ID 15 has no surname and is left out; "Paziente" from the starting
    // archive comes in, which makes 15 again.
    QTest::newRow("empty: every surname")
        << "" << QStringList{"%Sano",   "*Stella", "Bianchi",  "D'Angelo", "Dell'Acqua",
                             "NICCOLÒ", "Niccolò", "Paziente", "ROSSINI",  "Rossetti",
                             "Rossi",   "_Sotto",  "rosa",     "Èrcoli",   "èrbani"};
}

void TestRegister::prefixSearch() {
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    Fixture fx;
    addPatients(fx.db());
    frmCerca* s = forms().show<frmCerca>();
    s->TXTCerca->setText(typed);
    s->cboCerca->showPopup();  // opening the list fills it
    s->cboCerca->hidePopup();
    // Sorted with the same plain string order as surnamesFound uses, so the rows of the table may
    // list surnames in any order.
    QStringList expected = found;
    expected.sort();
    QCOMPARE(surnamesFound(s), expected);
    // An empty result must warn exactly once, although the list was both opened and closed; a
    // result with entries must not raise a box at all.
    if (found.isEmpty())
        QCOMPARE(fx.platform.boxes.size(), 1);
    else
        QVERIFY(fx.platform.boxes.isEmpty());
}

void TestRegister::searchClearsTheBoxAndShowsTheList() {
    Fixture fx;
    addPatients(fx.db());
    frmCerca* s = forms().show<frmCerca>();
    QTest::keyClicks(s->TXTCerca, "ros");
    // A click on the frame's free area fills the list as opening it does.
    const QPoint free(s->Frame1->width() - 10, s->Frame1->height() - 10);
    // Guards the test's own aim: if the layout put a widget at this point, a user's click there
    // would reach that widget and not the frame.
    QVERIFY(!s->Frame1->childAt(free));
    mouse(s->Frame1, QEvent::MouseButtonPress, free);
    mouse(s->Frame1, QEvent::MouseButtonRelease, free);
    QCOMPARE(s->cboCerca->count(), 4);
    // Filling uses up the typed prefix: the box is emptied while the four entries found with "ros"
    // stay in the list.
    QCOMPARE(s->TXTCerca->text(), QString());
    QVERIFY(!s->cboCerca->isHidden());
    // No entry is chosen for the user, so the "Scheda" command has nothing to open until one is
    // picked.
    QCOMPARE(s->cboCerca->currentIndex(), -1);
    QCOMPARE(s->cboCerca->currentText(), QString());
    // Typing again clears the choice, the list stays until it is filled.
    s->cboCerca->setCurrentIndex(1);
    // Entry 1 was chosen just before. The new letter drops that choice, yet the four old entries
    // remain although none of them begins with B, because typing alone does not run the search.
    QTest::keyClicks(s->TXTCerca, "B");
    QCOMPARE(s->cboCerca->currentIndex(), -1);
    QCOMPARE(s->cboCerca->count(), 4);
}

void TestRegister::noMatchWarnsAndHides() {
    Fixture fx;
    addPatients(fx.db());
    frmCerca* s = forms().show<frmCerca>();
    QTest::keyClicks(s->TXTCerca, "Zz");
    // Calls the filling directly, without opening the list, so the one box expected below comes
    // from this single search.
    s->fillList();
    QCOMPARE(fx.platform.boxes.size(), 1);
    // Texts and titles are compared exactly, including their leading and trailing spaces.
    QCOMPARE(fx.platform.boxes[0].text, QString("Nessun cognome inizia in questo modo! "));
    QCOMPARE(fx.platform.boxes[0].style, 48);
    QCOMPARE(fx.platform.boxes[0].title, QString(" Nessuna corrispondenza!"));
    QVERIFY(s->cboCerca->isHidden());
    QCOMPARE(s->cboCerca->count(), 0);
    // The list comes back on the next letter even though it holds no entries at this moment; the
    // warning hides it just until the user types again.
    QTest::keyClicks(s->TXTCerca, "B");
    QVERIFY(!s->cboCerca->isHidden());
}

void TestRegister::entryFormatAndIdOfEntry() {
    Fixture fx;
    addPatients(fx.db());
    frmCerca* s = forms().show<frmCerca>();
    s->TXTCerca->setText("B");
    s->fillList();
    // Patient 14 has no first name: its place stays empty between the spaces and the semicolon,
    // and the surname and ID keep their form.
    QCOMPARE(entries(s), QStringList{"Bianchi,    ;     ID:      14"});
    // The fifth letter narrows the search to one patient: "Rosse" fits "Rossetti" but neither
    // "Rossi" nor "ROSSINI". The six-digit ID shows that the entry does not cut or group it.
    s->TXTCerca->setText("Rosse");
    s->fillList();
    QCOMPARE(entries(s), QStringList{"Rossetti,    Olga;     ID:      123456"});
    // The entry's patient is held by the list's model, not read back from
    // its text.
    QAbstractItemModel* model = s->cboCerca->model();
    // Code that needs the patient must ask for KeyRole, so the wording of an entry can change
    // without breaking the way to the card.
    QCOMPARE(model->data(model->index(0, 0), SearchEntries::KeyRole).toLongLong(), 123456);
    QCOMPARE(SurnameSearch::entry("Rossi", "Anna", 7), QString("Rossi,    Anna;     ID:      7"));
}

// An empty box lists every patient; the list opens with each entry whole,
// the longest too, and the one chosen at the far end opens its card.
void TestRegister::wholeArchiveDropDown() {
    Fixture fx;
    {
        QSqlDatabase db = fx.db().connection();
        // One transaction around the 2999 inserts spares SQLite a commit for each row, which would
        // make this test slow.
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (?, ?, ?)"));
        // IDs 2 to 3000 are 2999 rows; with the patient already in the archive the list must hold
        // 3000. The statement is prepared once, and after each exec the next addBindValue starts
        // again at the first placeholder.
        for (int id = 2; id <= 3000; ++id) {
            q.addBindValue(id);
            // One entry, well inside the range, is made much wider than the rest with 30 times the
            // letter W and a long first name. A list sized from its first few entries would cut
            // it.
            q.addBindValue(id == 1717 ? QString(30, 'W') : QStringLiteral("Rossi %1").arg(id));
            q.addBindValue(id == 1717 ? QStringLiteral("Wolfgang Maximilian")
                                      : QStringLiteral("Anna"));
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
    }
    frmCerca* s = forms().show<frmCerca>();
    s->fillList();
    QCOMPARE(s->cboCerca->count(), 3000);
    const int longRow =
        s->cboCerca->findText(SurnameSearch::entry(QString(30, 'W'), "Wolfgang Maximilian", 1717));
    QVERIFY(longRow >= 0);
    s->cboCerca->showPopup();
    QAbstractItemView* view = s->cboCerca->view();
    // QTRY_VERIFY keeps the event loop running while it waits, so the popup has time to appear
    // before its rows are measured.
    QTRY_VERIFY(view->isVisible());
    const QModelIndex longest = view->model()->index(longRow, 0);
    // Brings the row into view first, since visualRect describes the place an item has in the
    // viewport.
    view->scrollTo(longest);
    const int need = view->fontMetrics().horizontalAdvance(longest.data().toString());
    QVERIFY2(
        view->visualRect(longest).width() >= need,
        qPrintable(QStringLiteral("%1 < %2").arg(view->visualRect(longest).width()).arg(need)));
    // Every entry has the one size, the short ones too.
    QCOMPARE(view->visualRect(view->model()->index(0, 0)).size(), view->visualRect(longest).size());
    s->cboCerca->hidePopup();
    s->cboCerca->setCurrentIndex(s->cboCerca->count() - 1);
    QTest::keyClick(s->cboCerca->lineEdit(), Qt::Key_Return);
    frmScheda* card = forms().find<frmScheda>();
    QVERIFY(card && card->isVisible());
    // The ID is the last space-separated part of an entry, so "Rossi,    Anna;     ID:      7"
    // gives "7". Reading it from the entry spares the test from knowing which patient sorts last.
    const QString last = s->cboCerca->itemText(s->cboCerca->count() - 1);
    QCOMPARE(card->txtFields[0]->text(), last.section(' ', -1));
}

void TestRegister::schedaOpensTheChosenPatient() {
    Fixture fx;
    addPatients(fx.db());
    frmCerca* s = forms().show<frmCerca>();
    s->TXTCerca->setText("Rosse");
    s->fillList();
    s->cboCerca->setCurrentIndex(0);
    // Runs "Scheda" as a click on the label would. The search is hidden and not destroyed, so the
    // same window can be shown again further down.
    s->Label1->clicked();
    frmScheda* card = forms().find<frmScheda>();
    QVERIFY(card && card->isVisible());
    QVERIFY(!s->isVisible());
    QCOMPARE(s->TextID->text(), QString("123456"));
    QCOMPARE(card->txtFields[0]->text(), QString("123456"));
    QCOMPARE(card->txtFields[1]->text(), QString("Rossetti"));
    // The card's pending edit is written by the seek.
    card->txtFields[2]->setText("Olga Maria");
    forms().show(s);
    // The second choice moves the card from Rossetti to D'Angelo while the changed first name is
    // still unsaved. The SELECT below reads the archive, so it proves the name was stored and not
    // merely kept on the card.
    s->TXTCerca->setText("D'A");
    s->fillList();
    s->cboCerca->setCurrentIndex(0);
    s->Label1->clicked();
    QCOMPARE(card->txtFields[1]->text(), QString("D'Angelo"));
    QCOMPARE(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 123456").toString(),
             QString("Olga Maria"));
    // A pending row that cannot be written: the trap's message, the search
    // goes, the card keeps what was typed.
    card->txtFields[6]->setText("31 2 90");
    forms().show(s);
    s->TXTCerca->setText("Rossi");
    s->fillList();
    s->cboCerca->setCurrentIndex(0);
    // Drops the boxes recorded so far, so the count of three belongs to this click alone.
    fx.platform.clear();
    s->Label1->clicked();
    // The main menu's refresh of the card meets the same row again.
    QCOMPARE(fx.platform.boxes.size(), 3);
    // The expected order is the data error from the failed save, the trap's own message, then the
    // same data error once more from the main menu.
    QVERIFY(fx.platform.boxes[0].text.startsWith("Intercettato errore dei dati:"));
    QCOMPARE(fx.platform.boxes[1].text, QString("Dentarc ha intercettato un errore!"));
    QCOMPARE(fx.platform.boxes[1].style, 16);
    QCOMPARE(fx.platform.boxes[2].text, fx.platform.boxes[0].text);
    QVERIFY(!forms().isLoaded<frmCerca>());
    QVERIFY(forms().find<frmInizio>()->isVisible());
    QCOMPARE(card->txtFields[6]->text(), QString("31 2 90"));
    // Replaces 31 February by a date that exists, so the row still pending at the end of the test
    // can be written.
    card->txtFields[6]->setText("3 1 90");
}

void TestRegister::schedaWithoutChoice() {
    Fixture fx;
    addPatients(fx.db());
    frmCerca* s = forms().show<frmCerca>();
    s->TXTCerca->setText("ros");
    s->fillList();
    // The list holds four entries at this point but none is current, which is the state being
    // tested: a filled list is not a choice.
    s->Label1->clicked();
    QCOMPARE(fx.platform.boxes.size(), 1);
    QCOMPARE(fx.platform.boxes[0].text, QString(" E' necessario prima selezionare un paziente. "));
    QCOMPARE(fx.platform.boxes[0].style, 48);
    QCOMPARE(fx.platform.boxes[0].title, QString(" Richiesta dati"));
    QVERIFY(s->isVisible());
    // Text typed into the list's box is no choice.
    s->cboCerca->setEditText("Rossi");
    // "Rossi" is a surname that exists, and still a second warning is due, because the command
    // goes by the chosen entry and not by the text in the box.
    s->Label1->clicked();
    QCOMPARE(fx.platform.boxes.size(), 2);
}

void TestRegister::searchNavigation() {
    Fixture fx;
    frmCerca* s = forms().show<frmCerca>();
    s->lblElenco->clicked();
    QVERIFY(forms().find<frmElenco>()->isVisible());
    QVERIFY(!s->isVisible());
    forms().show(s);
    s->lblMnu->clicked();
    QVERIFY(forms().find<frmInizio>()->isVisible());
    QVERIFY(!s->isVisible());
    // The close box destroys the window and returns to the main menu.
    forms().hide(forms().find<frmInizio>());
    // The main menu was hidden first, so finding it visible at the end shows that closing the
    // search brought it back. After close() the pointer s must not be used, as the window is
    // destroyed.
    forms().show(s);
    s->close();
    QVERIFY(!forms().isLoaded<frmCerca>());
    QVERIFY(forms().find<frmInizio>()->isVisible());
}

void TestRegister::prefixQueryUsesTheIndex() {
    // EXPLAIN QUERY PLAN and the wording of its answer belong to SQLite, so the test has no
    // meaning against the server.
    if (Fixture::onServer())
        QSKIP("SQLite's plan; the server's is checked with the server archive");
    Fixture fx;
    // A plain, an accented and an apostrophe prefix: folding the case or the accents, or escaping
    // the quote, must not turn the query into one that cannot use the index.
    for (const QString& prefix : {QString("Ro"), QString("È"), QString("d'a")}) {
        const SurnameSearch::Query q = SurnameSearch::build(prefix);
        QSqlQuery plan(fx.db().connection());
        QVERIFY(plan.prepare("EXPLAIN QUERY PLAN " + q.sql));
        for (int i = 0; i < q.parameters.size(); ++i)
            plan.bindValue(i, q.parameters[i]);
        QVERIFY(plan.exec());
        QString details;
        // Column 3 of each plan row is SQLite's readable detail. The rows are joined because the
        // plan may have several steps: one must name the index, and none may scan the whole table.
        while (plan.next())
            details += plan.value(3).toString() + "\n";
        QVERIFY2(details.contains("PazientiCognome") && !details.contains("SCAN Pazienti"),
                 qPrintable(prefix + ": " + details));
    }
    // An archive made before the index existed gets it when opened.
    QVERIFY(QSqlQuery(fx.db().connection()).exec("DROP INDEX PazientiCognome"));
    // Opening the archive again is what must rebuild the index dropped above; sqlite_master then
    // lists it exactly once.
    fx.reopen();
    QCOMPARE(fx.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'PazientiCognome'").toInt(),
             1);
}

void TestRegister::listDesignCountAndSort() {
    Fixture fx;
    QSqlQuery q(fx.db().connection());
    // The small "b" matters: in plain character order "bianchi" would come after "Verdi", so the
    // expected order holds only if case is ignored.
    QVERIFY(q.exec("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (2, 'bianchi', 'Ada')"));
    QVERIFY(q.exec("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (3, 'Verdi', 'Bea')"));
    frmElenco* l = forms().show<frmElenco>();
    QCOMPARE(l->windowTitle(), QString("Elenco"));
    QVERIFY(l->windowState() & Qt::WindowMaximized);
    QCOMPARE(l->Label1->text(), QString("Totale pazienti:"));
    QCOMPARE(l->Label2->text(), QString("3"));
    QCOMPARE(l->grid->rowCount(), 3);
    QCOMPARE(l->grid->columnCount(), 5);
    QStringList header;
    for (int c = 0; c < 5; ++c)
        header << l->grid->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(header, (QStringList{"ID", "Cognome", "Nome", "Data di nascita", "Telefono"}));
    QCOMPARE(l->grid->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QString());
    QVERIFY(l->MSFlexGrid1->verticalHeader()->isVisible());
    const QList<int> widths = {1000, 2100, 2100, 1200, 1200};
    QHeaderView* h = l->MSFlexGrid1->horizontalHeader();
    for (int c = 0; c < 5; ++c) {
        // A column gets its design width or the width its header asks for, whichever is greater,
        // so a larger font widens the column and does not cut the title.
        QCOMPARE(l->MSFlexGrid1->columnWidth(c),
                 std::max(Vb::px(widths[c]), h->sectionSizeHint(c)));
        QVERIFY(h->fontMetrics().horizontalAdvance(header[c]) < l->MSFlexGrid1->columnWidth(c));
    }
    // The surname's header is short enough for the design width to win, so this pins the exact
    // value and not just the greater of two.
    QCOMPARE(l->MSFlexGrid1->columnWidth(1), Vb::px(2100));
    QCOMPARE(l->grid->data(l->grid->index(0, 4), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignLeft | Qt::AlignTop);
    // Sorted by column 2 as text, ignoring case; column 2 is the current one.
    QCOMPARE(column(l->grid, 1), (QStringList{"bianchi", "Paziente", "Verdi"}));
    // Column numbers in the grid start at 0, so the second column is 1. The sort commands act on
    // the current column, which makes the surname their starting point.
    QCOMPARE(l->MSFlexGrid1->currentIndex().column(), 1);
    // The stored date shows in the regional form; the grid is read-only.
    QCOMPARE(l->grid->text(1, 3), QString("21/04/1968"));
    QVERIFY(!(l->grid->flags(l->grid->index(0, 1)) & Qt::ItemIsEditable));
    QCOMPARE(l->lblCerca->text(), QString("Cerca"));
    QCOMPARE(l->lblmnu->text(), QString("Menu"));
    QCOMPARE(l->mnuOrdina->title(), QString("&Ordina"));
    QCOMPARE(l->mnucre->text(), QString("&Crescente"));
    QCOMPARE(l->mnudecr->text(), QString("&Decrescente"));
    QCOMPARE(l->mnuprint->text(), QString("&Stampa"));
    l->lblCerca->clicked();
    QVERIFY(forms().find<frmCerca>()->isVisible());
    QVERIFY(!l->isVisible());
}

void TestRegister::listSortsAsText() {
    Fixture fx;
    QSqlQuery q(fx.db().connection());
    // The remainder by 3 makes surnames P2, P0, P1 and P2 for IDs 2, 9, 10 and 11, and the first
    // names are c, j, k and l. The repeated P2 is there to test the second sort key.
    for (int id : {2, 9, 10, 11})
        QVERIFY(q.exec(QString("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (%1, 'P%2', "
                               "'%3')")
                           .arg(id)
                           .arg(id % 3)
                           .arg(QChar('a' + id))));
    frmElenco* l = forms().show<frmElenco>();
    l->MSFlexGrid1->setCurrentIndex(l->grid->index(0, 0));
    l->mnucre->trigger();
    // Text order compares character by character, so "10" and "11" come before "2". Sorting by
    // number would give 1, 2, 9, 10, 11.
    QCOMPARE(column(l->grid, 0), (QStringList{"1", "10", "11", "2", "9"}));
    // The row of the current cell is of no account; its column tells the command what to sort by.
    l->MSFlexGrid1->setCurrentIndex(l->grid->index(2, 0));
    l->mnudecr->trigger();
    QCOMPARE(column(l->grid, 0), (QStringList{"9", "2", "11", "10", "1"}));
    // A range of columns: the surname first, then the name.
    l->MSFlexGrid1->selectionModel()->select(
        QItemSelection(l->grid->index(0, 1), l->grid->index(4, 2)),
        QItemSelectionModel::ClearAndSelect);
    // With two columns selected, the two patients named P2 are told apart by first name: c (ID 2)
    // before l (ID 11).
    l->mnucre->trigger();
    QCOMPARE(column(l->grid, 1), (QStringList{"P0", "P1", "P2", "P2", "Paziente"}));
    QCOMPARE(column(l->grid, 2), (QStringList{"j", "k", "c", "l", "Demo"}));
}

// The Italian collation, ignoring case: accented initials stand with their
// letter, and patients without a surname come last.
void TestRegister::listSortsInItalian() {
    Fixture fx;
    QSqlQuery q(fx.db().connection());
    int id = 2;
    // The empty string in this list stands for a missing surname and becomes the SQL word NULL,
    // without quotes, in the statement below.
    for (const char* surname : {"Zeta", "Èrcoli", "", "ercole", "Abate", "Ecco"})
        QVERIFY(q.exec(QString("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (%1, %2, 'A')")
                           .arg(id++)
                           .arg(*surname ? QString("'%1'").arg(QString::fromUtf8(surname))
                                         : QString("NULL"))));
    frmElenco* l = forms().show<frmElenco>();
    // "ercole" comes before "Èrcoli" because of the last letter, e before i; the accent on the
    // first letter does not decide. In plain character order "Èrcoli" would come after "Zeta".
    QCOMPARE(column(l->grid, 1),
             (QStringList{"Abate", "Ecco", "ercole", "Èrcoli", "Paziente", "Zeta", ""}));
    l->MSFlexGrid1->setCurrentIndex(l->grid->index(0, 1));
    l->mnudecr->trigger();
    // Descending order turns the surnames round, but the patient without one stays at the end and
    // does not move to the top.
    QCOMPARE(column(l->grid, 1),
             (QStringList{"Zeta", "Paziente", "Èrcoli", "ercole", "Ecco", "Abate", ""}));
}

// The card's "Elenco" reads the list's rows before the list is shown, the
// first time (the list only loaded) and later (the list hidden): the list
// then shows every patient, those added meanwhile too, counted and sorted.
void TestRegister::listFromTheCardShowsNewPatients() {
    Fixture fx;
    frmScheda* card = forms().show<frmScheda>();
    // get() creates the list without showing it. The patient inserted next is therefore newer than
    // the window, which is the first of the two cases.
    frmElenco* l = forms().get<frmElenco>();
    QSqlQuery q(fx.db().connection());
    QVERIFY(q.exec("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (2, 'Abate', 'A')"));
    card->lblLista->clicked();
    QVERIFY(l->isVisible());
    QCOMPARE(column(l->grid, 1), (QStringList{"Abate", "Paziente"}));
    QCOMPARE(l->Label2->text(), QString("2"));
    // Back to the card on the demonstration patient, by its ID.
    l->openCardAt(l->grid->index(1, 0));
    QVERIFY(card->isVisible() && !l->isVisible());
    QCOMPARE(card->txtFields[0]->text(), QString("1"));
    // These two are added while the list is hidden but still loaded, the second case: reusing the
    // earlier rows would show two patients and not four.
    QVERIFY(q.exec("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (3, 'Zeta', 'B')"));
    QVERIFY(q.exec("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (4, 'Bruno', 'C')"));
    card->lblLista->clicked();
    QVERIFY(l->isVisible());
    QCOMPARE(column(l->grid, 1), (QStringList{"Abate", "Bruno", "Paziente", "Zeta"}));
    QCOMPARE(l->Label2->text(), QString("4"));
}

// A double-click on any cell of a row opens that row's patient: its ID
// cell, its surname, a telephone that reads as another patient's ID, its
// birth date. A row without a date or telephone opens its patient too.
void TestRegister::listDoubleClick_data() {
    QTest::addColumn<int>("column");
    QTest::newRow("ID") << 0;
    QTest::newRow("surname") << 1;
    QTest::newRow("name") << 2;
    QTest::newRow("birth date") << 3;
    QTest::newRow("telephone \"2\" while patient 2 exists") << 4;
}

void TestRegister::listDoubleClick() {
    QFETCH(int, column);
    Fixture fx;
    addPatients(fx.db());
    // D'Angelo's telephone is "2", which is also Rossi's ID. Taking the value of the clicked cell
    // for an ID would open the wrong card, and the checks at the end would show it.
    QVERIFY(QSqlQuery(fx.db().connection())
                .exec("UPDATE Pazienti SET Telefono = '2', \"data di nascita\" = '1970-03-02' "
                      "WHERE ID = 5"));
    frmElenco* l = forms().show<frmElenco>();
    frmScheda* card = forms().get<frmScheda>();
    // The row is looked up by ID, since its place depends on how the list is sorted.
    int row5 = -1;
    for (int r = 0; r < l->grid->rowCount(); ++r)
        if (l->grid->text(r, 0) == "5")
            row5 = r;
    QVERIFY(row5 >= 0);
    QCOMPARE(l->grid->text(row5, 4), QString("2"));
    // Through the grid's own double-click, where the user clicks.
    const QModelIndex cell = l->grid->index(row5, column);
    // KeyRole gives the row's patient from any of its cells, whatever the cell displays.
    QCOMPARE(l->grid->data(cell, GridModel::KeyRole).toLongLong(), 5);
    QTableView* view = l->MSFlexGrid1;
    view->scrollTo(cell);
    const QPoint at = view->visualRect(cell).center();
    // The full sequence of a real double-click, press, release, double-click, release, is sent to
    // the viewport, because an item view takes its mouse input there.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                           QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
        mouse(view->viewport(), t, at);
    QVERIFY(card->isVisible());
    QVERIFY(!l->isVisible());
    QCOMPARE(card->txtFields[0]->text(), QString("5"));
    QCOMPARE(card->txtFields[1]->text(), QString("D'Angelo"));
    QVERIFY(fx.platform.boxes.isEmpty());
}

void TestRegister::listPictureColours() {
    Fixture fx;
    frmElenco* l = forms().show<frmElenco>();
    // A lambda and not a stored colour, so each comparison reads the palette as it is after the
    // latest click.
    auto base = [&] { return l->MSFlexGrid1->palette().color(QPalette::Base); };
    auto clickImage = [&] {
        mouse(l->Image1, QEvent::MouseButtonPress);
        mouse(l->Image1, QEvent::MouseButtonRelease);
    };
    clickImage();
    QCOMPARE(base(), QColor(255, 255, 255));
    // A double-click: a click, then the double-click and its release.
    clickImage();
    QCOMPARE(base(), QColor(255, 255, 255));
    mouse(l->Image1, QEvent::MouseButtonDblClick);
    mouse(l->Image1, QEvent::MouseButtonRelease);
    // The double-click event alone brings this colour; the plain click that comes first in the
    // same gesture still gives white, as checked just above.
    QCOMPARE(base(), QColor(128, 255, 255));
    clickImage();
    QCOMPARE(base(), QColor(255, 255, 255));
}

void TestRegister::listPrinting() {
    Fixture fx;
    frmElenco* l = forms().show<frmElenco>();
    // With no file queued in printFiles the command must end quietly: nothing printed and no
    // message.
    l->mnuprint->trigger();
    QVERIFY(fx.platform.printed.isEmpty());
    QVERIFY(fx.platform.boxes.isEmpty());
    const QString pdf = fx.dir() + "/elenco.pdf";
    fx.platform.printFiles << pdf;
    l->mnuprint->trigger();
    QCOMPARE(fx.platform.printed.size(), 1);
    // The file's size is checked as well as the record of the printing, so an empty or absent PDF
    // fails the test.
    QVERIFY(QFileInfo(pdf).size() > 0);
}

void TestRegister::listReReadsOnActivation() {
    Fixture fx;
    frmElenco* l = forms().show<frmElenco>();
    QCOMPARE(l->Label2->text(), QString("1"));
    forms().show<frmInizio>();
    QVERIFY(QSqlQuery(fx.db().connection())
                .exec("INSERT INTO Pazienti (cognome, Nome) VALUES ('Aaron', 'Zoe')"));
    // Showing the main menu in between took the list out of use, so this call activates it again,
    // and that is when the rows are read anew.
    forms().show(l);
    QCOMPARE(l->Label2->text(), QString("2"));
    QCOMPARE(column(l->grid, 1), (QStringList{"Aaron", "Paziente"}));
    // A change made through another connection is seen too.
    {
        // A second Database on the same path stands for another program. Its change passes through
        // nothing the list's own connection could notice, so the list has to read the archive
        // again.
        Database other;
        QString error;
        QVERIFY2(other.open(fx.path(), &error), qPrintable(error));
        QVERIFY(QSqlQuery(other.connection())
                    .exec("UPDATE Pazienti SET cognome = 'Zeta' WHERE ID = 1"));
    }
    forms().show<frmInizio>();
    forms().show(l);
    QCOMPARE(column(l->grid, 1), (QStringList{"Aaron", "Zeta"}));
    // The close box returns to the main menu.
    l->close();
    QVERIFY(!forms().isLoaded<frmElenco>());
    QVERIFY(forms().find<frmInizio>()->isVisible());
}

// Without the mouse: Tab reaches the command labels, Space and Enter run
// them; Enter on a search entry runs "Scheda"; Enter on a list row opens its
// card.
void TestRegister::keyboardOnly() {
    Fixture fx;
    addPatients(fx.db());
    frmCerca* s = forms().show<frmCerca>();
    // Focus and Tab work inside the active window, so going on before it is active would make the
    // later focus checks unreliable.
    QVERIFY(QTest::qWaitForWindowActive(s));
    s->TXTCerca->setFocus();
    QTest::keyClicks(s->TXTCerca, "Rosse");
    s->fillList();
    s->cboCerca->setCurrentIndex(0);
    QTest::keyClick(s->cboCerca->lineEdit(), Qt::Key_Return);
    frmScheda* card = forms().find<frmScheda>();
    QVERIFY(card && card->isVisible());
    QCOMPARE(card->txtFields[1]->text(), QString("Rossetti"));

    // Tab walks to "Elenco"; Space runs it.
    forms().show(s);
    QVERIFY(QTest::qWaitForWindowActive(s));
    s->TXTCerca->setFocus();
    QStringList walked;
    // The limit of ten steps ends the loop if Tab never gets to the label; the names collected on
    // the way then explain the failure.
    for (int i = 0; i < 10 && QApplication::focusWidget() != s->lblElenco; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    QVERIFY2(s->lblElenco->hasFocus(), qPrintable(walked.join(" ")));
    QVERIFY(walked.contains("Label1"));  // "Scheda" on the way
    QTest::keyClick(s->lblElenco, Qt::Key_Space);
    frmElenco* l = forms().find<frmElenco>();
    QVERIFY(l && l->isVisible());
    QVERIFY(!s->isVisible());

    // Enter on any cell of a row opens that row's patient.
    const QStringList ids = column(l->grid, 0);
    const int row = int(ids.indexOf("5"));
    QVERIFY(row >= 0);
    // Column 2 is the first name, chosen so that Enter is pressed on a cell that does not hold the
    // ID.
    l->MSFlexGrid1->setCurrentIndex(l->grid->index(row, 2));
    QTest::keyClick(l->MSFlexGrid1, Qt::Key_Return);
    QVERIFY(card->isVisible());
    QCOMPARE(card->txtFields[1]->text(), QString("D'Angelo"));
    QVERIFY(fx.platform.boxes.isEmpty());
}

// Escape closes the search and the list as their close boxes do, back to
// the main menu; the main menu and the card, whose closing ends the
// program, stay.
void TestRegister::escapeDoesWhatTheCloseBoxDoes() {
    Fixture fx;
    ShellNavigator::install();
    frmInizio* menu = forms().show<frmInizio>();
    QTest::keyClick(menu, Qt::Key_Escape);
    QVERIFY(forms().isLoaded<frmInizio>());
    frmCerca* s = forms().show<frmCerca>();
    s->TXTCerca->setFocus();
    // The key goes to the text field and not to the window, so it also shows that a focused child
    // does not keep Escape for itself. The window is gone afterwards, and s with it.
    QTest::keyClick(s->TXTCerca, Qt::Key_Escape);
    QVERIFY(!forms().isLoaded<frmCerca>());
    frmElenco* l = forms().show<frmElenco>();
    QTest::keyClick(l->MSFlexGrid1, Qt::Key_Escape);
    QVERIFY(!forms().isLoaded<frmElenco>());
    QVERIFY(forms().find<frmInizio>()->isVisible());
    frmScheda* card = forms().show<frmScheda>();
    QTest::keyClick(card->txtFields[1], Qt::Key_Escape);
    QVERIFY(forms().isLoaded<frmScheda>() && card->isVisible());
    QVERIFY(fx.platform.boxes.isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The generated file is included
// below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestRegister)
#include "tst_register.moc"
