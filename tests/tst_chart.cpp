/*
 * Drives the clinical chart window and the measurement sheet the way a user does, then compares
 * what the controls show with what the Pazienti table holds. Each test builds its own fixture,
 * mostly through a helper that opens the chart from the patient card, so no test depends on rows
 * left by another. Edits are made in the widgets and read back by direct SQL, or seen again after
 * the chart has been moved to another patient and back. Message boxes, printing and quitting go to
 * the fixture's platform object, which records them and hands out answers queued in advance.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include "accesscode.h"
#include "controls.h"
#include "datacontrol.h"
#include "datetext.h"
#include "fixture.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmGoniom.h"
#include "frmInizio.h"
#include "frmInput.h"
#include "frmPunti.h"
#include "frmScheda.h"
#include "layoutcheck.h"
#include "measureview.h"
#include "picturebox.h"
#include "recordset.h"
#include "schema.h"
#include "sync.h"
#include "tabcontrol.h"

namespace {

// The chart's bound controls and their columns, as the patient's record
// lists them, written out on their own so that a slip in the design shows.
struct Binding {
    // The exact object name, index and brackets included, because the lookup goes through
    // findChild.
    const char* control;
    // Looked up with Schema::find; from there on the tests use the name in the definition found,
    // so the two spellings need not be compared here.
    const char* column;
    int tab;  // the tab of SSTab1 the control stands on; -1: the header
};
// No row stands on tab 3. A control added to the chart needs a row here, or
// everyBindingShowsItsColumn does not look at it.
const Binding kChartBindings[] = {
    {"Label199", "Nome", -1},
    {"Label8(2)", "cognome", -1},
    {"txtFields(9)", "ID", -1},
    {"txtFields(8)", "Data tracciato", -1},
    {"RichTextBox7", "esanamngener", 0},
    {"RichTextBox11", "esanamnstom", 0},
    {"Check23", "ansia", 0},
    {"Check24", "pregr", 0},
    {"RichTextBox9", "esitorxmano", 1},
    {"Text10", "spee", 1},
    {"Check40", "microd", 1},
    {"Check39", "macrod", 1},
    {"Check7", "asimm", 1},
    {"Check1", "devlineamed", 1},
    {"Check8", "cbant", 1},
    {"Check9", "cbdx", 1},
    {"Check10", "cbsx", 1},
    {"Combo3", "clmoldx", 1},
    {"Combo4", "clmolsx", 1},
    {"Combo5", "clcansx", 1},
    {"Combo6", "clcandx", 1},
    {"Check11", "ipert", 2},
    {"Check12", "ipot", 2},
    {"Check13", "compet", 2},
    {"Check14", "incompet", 2},
    {"Check15", "respor", 2},
    {"Check16", "deglutat", 2},
    {"Check17", "fonesi", 2},
    {"Check18", "incoord", 2},
    {"Check19", "click", 2},
    {"Check20", "dolore", 2},
    {"Check21", "aden", 2},
    {"Check22", "disloc", 2},
    {"Check38", "postlingbass", 2},
    {"Check51", "precont", 2},
    {"Check52", "limitaz", 2},
    {"Check53", "ipermob", 2},
    {"Text8", "posizrip", 2},
    {"Text9", "occlabituale", 2},
    {"Check3", "daapplteo", 2},
    {"Check4", "sospteo", 2},
    {"Check5", "inusoteo", 2},
    {"Check45", "aperturaaum", 2},
    {"Check44", "aperturanorm", 2},
    {"Check43", "aperturarid", 2},
    {"Check46", "estreseg", 4},
    {"Check47", "estrdaeseg", 4},
    {"Combo1", "collab", 4},
    {"Combo2", "igiene", 4},
    {"Combo7", "motiv", 4},
    {"Check50", "tfsost", 4},
    {"Check49", "tfdaatt", 4},
    {"Text11", "leeway", 4},
    {"RichTextBox1", "remember", 4},
    {"RichTextBox8", "conclus", 4},
    {"RichTextBox2", "Diario clinico", 5},
    {"RichTextBox3", "Piano di tratt", 6},
    {"Check2", "Disg", 7},
    {"Check6", "ganciocan", 7},
    {"Check25", "ganprem", 7},
    {"Check26", "cleat", 7},
    {"RichTextBox6", "tipologia", 7},
    {"Text1(1)", "Note1", 8},
    {"Text1(2)", "Note2", 8},
    {"Text1(3)", "note3", 8},
    {"Text1(4)", "note4", 8},
    {"Text1(5)", "Note5", 8},
    {"Text1(6)", "note6", 8},
    {"Text1(7)", "Note7", 8},
    {"Text1(8)", "n0te8", 8},
    {"Text1(0)", "note9", 8},
    {"Text1(9)", "note10", 8},
    {"RichTextBox10", "conten", 9},
};

// The value a control shows, whatever its kind.
QString shown(QWidget* w) {
    // A tick is given as "1" or "0", the same text the yes/no columns are filled with, so one
    // string comparison serves every kind of control.
    if (auto* c = qobject_cast<QCheckBox*>(w))
        return c->isChecked() ? "1" : "0";
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* t = qobject_cast<QLineEdit*>(w))
        return t->text();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        return t->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    // No expected value is "?", so a control of a kind not handled above, or a null pointer, fails
    // the comparison instead of passing as empty text.
    return "?";
}

// Sends a single mouse event, where QTest::mouseClick would send press and release together. That
// lets a test look at the window between the two. The position is in the widget's own coordinates.
void mouse(QWidget* w, QEvent::Type type, QPoint pos = QPoint(3, 3)) {
    // The held buttons differ by type: a press reports the left button down, while a release or a
    // move reports none.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the handlers have run by the time this returns and the caller
    // can check their effect on the next line.
    QApplication::sendEvent(w, &e);
}

// The chart opened from the card on a patient, as "Cartella clinica" does.
struct Chart {
    // The members are built before this body runs, so the archive of fx is open when the two forms
    // load. The chart is fetched but not shown; openOn does that through the card.
    Chart() {
        card = forms().show<frmScheda>();
        chart = forms().get<frmCartellaClinica>();
    }
    // Places the card on the patient and lets the card's own command bring up the chart, so the
    // chart gets its row by the same path as in use. Calling it for another patient moves the
    // chart off its present row, which is how many tests force an edit to be written. A failed
    // check ends this function, not the test that called it.
    void openOn(const QString& id) {
        QVERIFY(SeekPatient(*card->Data1, id));
        forms().show(card);
        card->cmdCartellaClinica();
        QVERIFY(chart->isVisible());
        QCOMPARE(chart->txtFields[9]->text(), id);
    }
    // Finds a control by type and name. The name is printed when nothing matches, because the null
    // returned would not tell which control was meant; ask for QWidget when the kind does not
    // matter.
    template <class T>
    T* get(const char* name) {
        T* w = chart->findChild<T*>(name);
        if (!w)
            qWarning("no control %s", name);
        return w;
    }
    // Clicks "OK" by the code box with the code typed.
    void tryCode(const QString& code) {
        // The code box and its button are used from tab 5, and a widget on a page that is not in
        // front does not count as visible, so callers can test isVisible straight after this.
        chart->SSTab1->setCurrentIndex(5);
        chart->Text6[2]->setText(code);
        QTest::mouseClick(chart->Command4, Qt::LeftButton);
    }
    // Reads the column straight from the table, past the chart's own record set, so it shows what
    // was really written. The quotes are needed for names with spaces, such as "Piano di tratt".
    QVariant stored(const QString& column, int id) {
        return fx.scalar(
            QString("SELECT \"%1\" FROM Pazienti WHERE ID = %2").arg(column.toLower()).arg(id));
    }
    // Declared ahead of the form pointers and built first; the forms read from its archive.
    Fixture fx;
    frmScheda* card = nullptr;
    // Neither pointer owns its form. After a form is unloaded the pointer must be fetched again
    // before use, as closeBoxAndPaymentNotesAfterReload and upgradedArchiveShowsWhatItShowed do.
    frmCartellaClinica* chart = nullptr;
};

}  // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// of its own: it fills the table from which the slot of the same name is run once per row.
class TestChart : public QObject {
    Q_OBJECT
private slots:
    void richTextFormatsFromTheKeyboard();
    void windowAndTabs();
    void everyBindingShowsItsColumn();
    void bindingsRoundTrip();
    void formerlySharedAnswersKeptApart_data();
    void formerlySharedAnswersKeptApart();
    void upgradedArchiveShowsWhatItShowed();
    void richTextKeepsFormatting();
    void schedaWritesAtOnce();
    void editGoesWithThePatientWhenTheCardMovesTheChart();
    void activationSteps();
    void noCurrentRowIsQuiet();
    void menus();
    void closeBoxAndPaymentNotesAfterReload();
    void accessCode();
    void accessCodeIsStoredHashedAndChangeable();
    void coverPictureFollowsTheOkButton();
    void failedSaveKeepsTheChart();
    void measurementWindowReturnsToTheSameRow();
    void captionsFit();
    void tabLeavesEveryMultiLineBox();
    void noteLimitNeverCutsTheNote();
    void sheetBindings();
    void sheetNavigationAndAdd();
    void sheetDeleteAsksAndKeepsSettings();
    void sheetIsNeverShownByPositioning();
};

// Compares the freshly opened chart with its design: captions, tab layout, header fields and the
// pages in front. The starting tabs have to be read before the click at the end changes them.
void TestChart::windowAndTabs() {
    Chart c;
    c.openOn("1");
    frmCartellaClinica* w = c.chart;
    QCOMPARE(w->windowTitle(), QString("Cartella clinica"));
    QVERIFY(w->windowState() & Qt::WindowMaximized);
    const QStringList captions = {"Esame anamnestico",    "Analisi dei modelli",
                                  "Esame orale",          "Ortopantomografia",
                                  "Trattamento in corso", "Diario ",
                                  "Piano di trattamento", "Biomeccanica",
                                  "Archivio immagini",    "Profilo psicologico"};
    QCOMPARE(w->SSTab1->count(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(w->SSTab1->tab(i)->text(), captions[i]);
    // Two rows of five.
    QCOMPARE(w->SSTab1->tab(4)->y(), w->SSTab1->tab(0)->y());
    // Tab 5 begins the second row: lower than tab 0 but at the same left edge. Tab 4 closes the
    // first row at the same height as tab 0.
    QVERIFY(w->SSTab1->tab(5)->y() > w->SSTab1->tab(0)->y());
    QCOMPARE(w->SSTab1->tab(5)->x(), w->SSTab1->tab(0)->x());
    QCOMPARE(w->SSTab1->currentIndex(), 8);
    QCOMPARE(w->SSTab2->currentIndex(), 0);
    QCOMPARE(w->SSTab2->tab(0)->text(), QString("Immagine 1"));
    // The inner tabs are numbered along the rows while the pictures run down the columns, so
    // "Immagine 2" is tab 5, under tab 0, and not tab 1. The index table in
    // everyBindingShowsItsColumn follows from this.
    QCOMPARE(w->SSTab2->tab(5)->text(), QString("Immagine 2"));
    QCOMPARE(w->SSTab2->tab(9)->text(), QString("Foto 2"));
    // The header.
    QCOMPARE(w->Label199->text(), QString("Demo"));
    QCOMPARE(w->Label8[2]->text(), QString("Paziente"));
    QVERIFY(!w->txtFields[9]->isEnabled());
    // Masking with AlignHCenter leaves the vertical alignment out of the comparison.
    QCOMPARE(w->txtFields[9]->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QVERIFY(w->txtFields[8]->isReadOnly());
    QCOMPARE(w->txtFields[8]->text(), QString("09/03/2026"));
    QCOMPARE(w->txtFields[8]->toolTip(),
             QString("La data di compilazione della cartella clinica corrisponde a quella "
                     "riportata nell'ultima casella della scheda paziente."));
    QCOMPARE(c.get<QLabel>("Label50")->text(), QString("anni e   "));
    QCOMPARE(c.get<QLabel>("lblLabels(8)")->text(), QString("Data:"));
    // Clicking a tab shows its page only.
    QTest::mouseClick(w->SSTab1->tab(2), Qt::LeftButton);
    QCOMPARE(w->SSTab1->currentIndex(), 2);
    QVERIFY(w->SSTab1->page(2)->isVisible());
    QVERIFY(!w->SSTab1->page(8)->isVisible());
}

// Fills the columns of one patient by SQL with values that differ wherever the column allows it,
// then walks the table of bindings and checks each control's value and page. A control bound to
// the wrong text column shows another column's number.
void TestChart::everyBindingShowsItsColumn() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    // A distinct value in every column of patient 2.
    QSqlQuery q(c.fx.db().connection());
    // One counter serves both text forms, so a number is used once only: if a list column took
    // "II7", no other column holds "v7".
    int n = 0;
    QHash<QString, QString> expected;
    for (const Binding& b : kChartBindings) {
        const ColumnDef* def = Schema::find(b.column);
        QVERIFY(def);
        // The counter and the date are not overwritten, and addPatient has already given the
        // names. The values wanted for these four are set by hand in the second loop.
        if (def->kind == ColumnKind::Counter || def->kind == ColumnKind::DateText ||
            QString(b.column) == "cognome" || QString(b.column) == "Nome")
            continue;
        QString value;
        if (def->kind == ColumnKind::YesNo)
            value = "1";
        else if (def->kind == ColumnKind::ListText)
            value = QString("II%1").arg(++n);
        else
            value = QString("v%1").arg(++n);
        // A column listed twice keeps its first value, so the expected text stays equal to the
        // stored one. The number already drawn is simply left unused.
        if (expected.contains(def->name))
            continue;
        expected.insert(def->name, value);
        QVERIFY(q.exec(QString("UPDATE Pazienti SET \"%1\" = '%2' WHERE ID = 2")
                           .arg(def->name.toLower(), value)));
    }
    // Opened only after the SQL updates, so that the row the chart loads already carries the
    // values.
    c.openOn("2");
    for (const Binding& b : kChartBindings) {
        // Header controls have tab -1, which is no page index; they are visible whichever tab is
        // in front.
        if (b.tab >= 0)
            c.chart->SSTab1->setCurrentIndex(b.tab);
        QWidget* w = c.get<QWidget>(b.control);
        QVERIFY2(w, b.control);
        if (b.tab >= 0)
            QVERIFY2(c.chart->SSTab1->page(b.tab)->isAncestorOf(w), b.control);
        const QString column = Schema::find(b.column)->name;
        // Gives an empty string for the columns skipped above, which the branches below then
        // replace.
        QString want = expected.value(column);
        if (column == "ID")
            want = "2";
        else if (column == "cognome")
            want = "Verdi";
        else if (column == "Nome")
            want = "Anna";
        else if (column == "Data tracciato")
            want = "";
        if (QString(b.control).startsWith("Text1(")) {
            // The notes stand on the inner tabs.
            const int index = QString(b.control).mid(6, 1).toInt();
            // "Text1(" is six characters long, so position 6 holds the digit. "Text1(2)" gives 2
            // and innerTab[2] is 5, the tab of the second picture; "Text1(0)", bound to note9, is
            // on tab 4.
            const QList<int> innerTab = {4, 0, 5, 1, 6, 2, 7, 3, 8, 9};
            c.chart->SSTab2->setCurrentIndex(innerTab[index]);
        }
        QCOMPARE(shown(w), want);
    }
}

// Edits one control of each kind, saves by going back to the card, and checks the result twice: in
// the table and in the chart after another visit.
void TestChart::bindingsRoundTrip() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    c.openOn("2");
    frmCartellaClinica* w = c.chart;
    w->SSTab1->setCurrentIndex(1);
    c.get<QCheckBox>("Check7")->setChecked(true);
    c.get<QComboBox>("Combo6")->setCurrentIndex(2);     // chosen from the list
    // This text is not an entry of the list. It must be stored as typed, not replaced by the
    // nearest entry or dropped.
    c.get<QComboBox>("Combo5")->setEditText("II bis");  // typed
    auto* spee = c.get<QPlainTextEdit>("Text10");
    spee->setFocus();
    // Sixty key presses are sent and fifty arrive. The same fifty characters are expected in the
    // column further down, so box and archive agree on the length.
    QTest::keyClicks(spee, QString(60, 'x'));
    QCOMPARE(spee->toPlainText().size(), 50);  // the 51st character cannot be typed
    w->SSTab1->setCurrentIndex(4);
    c.get<QComboBox>("Combo1")->setCurrentText("Buona");
    // Going back to the card writes the pending row, so the table can be read directly afterwards.
    w->returnToCard();
    QCOMPARE(c.stored("asimm", 2).toInt(), 1);
    QCOMPARE(c.stored("clcandx", 2).toString(), QString("III"));
    QCOMPARE(c.stored("clcansx", 2).toString(), QString("II bis"));
    QCOMPARE(c.stored("spee", 2).toString(), QString(50, 'x'));
    QCOMPARE(c.stored("collab", 2).toString(), QString("Buona"));
    QCOMPARE(c.stored("compet", 2).toInt(), 0);  // untouched columns are not written
    // Read again on another visit.
    c.openOn("1");
    // The visit to patient 1 in between reloads the controls. Without it the values seen below
    // could simply be those left in the widgets.
    c.openOn("2");
    w->SSTab1->setCurrentIndex(1);
    QVERIFY(c.get<QCheckBox>("Check7")->isChecked());
    QCOMPARE(c.get<QComboBox>("Combo5")->currentText(), QString("II bis"));
}

// The pairs of answers that used to share a column: each keeps its own.
void TestChart::formerlySharedAnswersKeptApart_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("twin");  // the answer it used to share a column with
    QTest::addColumn<QString>("column");
    // The three combo boxes form a chain: Combo4 was paired with Combo3, and Combo5 with Combo4.
    // That is why Combo4 appears once as the control tested and once as the twin.
    QTest::newRow("Classe molare Sx") << 1 << "Combo4"
                                      << "Combo3"
                                      << "clmolsx";
    QTest::newRow("Classe canina Sx") << 1 << "Combo5"
                                      << "Combo4"
                                      << "clcansx";
    QTest::newRow("Incompetenti") << 2 << "Check14"
                                  << "Check13"
                                  << "incompet";
    QTest::newRow("Apertura orale, Ridotta") << 2 << "Check43"
                                             << "Check5"
                                             << "aperturarid";
    QTest::newRow("Apertura orale, Normale") << 2 << "Check44"
                                             << "Check4"
                                             << "aperturanorm";
    QTest::newRow("Apertura orale, Aumentata") << 2 << "Check45"
                                               << "Check3"
                                               << "aperturaaum";
}

// Sets one answer of a pair, leaves its twin alone, and reloads the row through a visit to patient
// 1. The control must have kept its value, the twin must still be blank, and the value must be in
// the named column.
void TestChart::formerlySharedAnswersKeptApart() {
    QFETCH(int, tab);
    QFETCH(QString, control);
    QFETCH(QString, twin);
    QFETCH(QString, column);
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(tab);
    // Acts on check boxes only; any other name is passed over without effect. Combo boxes are set
    // separately below.
    auto set = [&](const QString& name) {
        if (auto* box = c.chart->controls.get<QCheckBox>(name.toLatin1().constData()))
            box->setChecked(true);
    };
    // Whatever is not a check box is taken to be a combo box without a check, so the name must
    // belong to one of the two kinds.
    auto value = [&](const QString& name) -> QString {
        QWidget* w = c.chart->controls.find(name);
        if (auto* box = qobject_cast<QCheckBox*>(w))
            return box->isChecked() ? "1" : "0";
        return static_cast<QComboBox*>(w)->currentText();
    };
    if (control.startsWith("Combo"))
        c.get<QComboBox>(control.toLatin1().constData())->setCurrentText("III");
    else
        set(control);
    c.openOn("1");
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(tab);
    QCOMPARE(value(control), control.startsWith("Combo") ? QString("III") : QString("1"));
    // An untouched combo box reads as empty and an untouched check box as "0". A null QString
    // compares equal to an empty one, so QString() is enough here.
    QCOMPARE(value(twin), control.startsWith("Combo") ? QString() : QString("0"));
    QCOMPARE(c.stored(column, 2).toString(), control.startsWith("Combo") ? "III" : "1");
}

// An archive of the version before: every stored answer shows what it
// showed there.
void TestChart::upgradedArchiveShowsWhatItShowed() {
    // Rebuilds an archive of schema version 3 inside the fixture: the later columns are dropped,
    // the version number is set back and a row is added as it would have been stored then.
    // Reopening the archive must upgrade it, and the chart must show the answers as before.
    if (Fixture::onServer())
        QSKIP("the archives of earlier versions are files");
    Chart c;
    // The forms go before the table is altered under them. From here until both pointers are
    // fetched again below, c.card and c.chart must not be used.
    unloadAllForms();
    {
        // The query lives in its own block so that it is destroyed before reopen; a query still
        // alive would hold on to the connection being closed.
        QSqlQuery q(c.fx.db().connection());
        for (const char* column :
             {"clcansx", "incompet", "aperturarid", "aperturanorm", "aperturaaum"})
            QVERIFY(q.exec(QString("ALTER TABLE Pazienti DROP COLUMN %1").arg(column)));
        // This number marks the file as old, so it must be set before the archive is reopened.
        // After that it has to read Schema::kSchemaVersion.
        QVERIFY(q.exec("PRAGMA user_version = 3"));
        // The values of the paired columns differ, so a mix-up shows: clmoldx is I, clmolsx is III
        // and clcandx is II. Of the check box columns, compet and inusoteo are ticked, daapplteo
        // is clear and sospteo is not given.
        QVERIFY(
            q.exec("INSERT INTO Pazienti (ID, cognome, Nome, \"data di nascita\", "
                   "\"data rx\", clmoldx, clmolsx, clcandx, compet, inusoteo, daapplteo) "
                   "VALUES (2, 'Verdi', 'Anna', '1980-05-01', '2020-05-01', 'I', 'III', "
                   "'II', 1, 1, 0)"));
    }
    c.fx.reopen();
    QCOMPARE(c.fx.scalar("PRAGMA user_version").toInt(), Schema::kSchemaVersion);
    c.card = forms().show<frmScheda>();
    c.chart = forms().get<frmCartellaClinica>();
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(1);
    // Before: molar Dx and Sx both showed clmoldx, canine Sx showed clmolsx.
    QCOMPARE(c.get<QComboBox>("Combo3")->currentText(), QString("I"));
    QCOMPARE(c.get<QComboBox>("Combo4")->currentText(), QString("I"));
    QCOMPARE(c.get<QComboBox>("Combo6")->currentText(), QString("II"));
    QCOMPARE(c.get<QComboBox>("Combo5")->currentText(), QString("III"));
    c.chart->SSTab1->setCurrentIndex(2);
    // Check14 takes its tick from compet and Check43 from inusoteo, the columns they used to share
    // with Check13 and Check5.
    for (const char* ticked : {"Check13", "Check14", "Check5", "Check43"})
        QVERIFY2(c.get<QCheckBox>(ticked)->isChecked(), ticked);
    // The other two pairs were not ticked, so their new columns must not read as ticked either.
    for (const char* clear : {"Check3", "Check45", "Check4", "Check44"})
        QVERIFY2(!c.get<QCheckBox>(clear)->isChecked(), clear);
    // From now on each is kept apart.
    c.get<QCheckBox>("Check14")->setChecked(false);
    c.openOn("1");
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(2);
    // Clearing Check14 must leave Check13 ticked even after the row has been read again; with one
    // column for both, the two would change together.
    QVERIFY(c.get<QCheckBox>("Check13")->isChecked());
    QVERIFY(!c.get<QCheckBox>("Check14")->isChecked());
}

// Puts formatted text in the diary, reloads the row through another patient and inspects the
// formats and the paragraphs, so it covers the way into the column as well as the way out.
void TestChart::richTextKeepsFormatting() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(5);
    auto* diary = c.get<QTextEdit>("RichTextBox2");
    diary->setHtml(
        "<p>Controllo: <b>impianto stabile</b>, <i>gengiva</i> sana</p>"
        "<p>Secondo paragrafo</p>");
    c.openOn("1");
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(5);
    QTextCursor cursor(diary->document());
    // charFormat describes the character before the cursor, hence the +1: "impianto" starts at 11,
    // and position 12 stands just after its first letter. At 11 the format would be that of the
    // plain space before it.
    cursor.setPosition(diary->toPlainText().indexOf("impianto") + 1);
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    cursor.setPosition(diary->toPlainText().indexOf("gengiva") + 1);
    QVERIFY(cursor.charFormat().fontItalic());
    QCOMPARE(diary->document()->blockCount(), 2);
    QCOMPARE(diary->toPlainText(), QString("Controllo: impianto stabile, gengiva sana\nSecondo "
                                           "paragrafo"));
}

// Leaving by the "&Scheda" menu must write the tick before anything else moves the row, so the
// column is read straight after the command. Both windows must still be on patient 2, the chart
// being hidden.
void TestChart::schedaWritesAtOnce() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    addPatient(c.fx.db(), 3, "Bianchi");
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(7);
    c.get<QCheckBox>("Check25")->setChecked(true);
    c.chart->mnuScheda->trigger();
    QCOMPARE(c.stored("ganprem", 2).toInt(), 1);
    QVERIFY(c.card->isVisible());
    QVERIFY(!c.chart->isVisible());
    QCOMPARE(c.card->txtFields[0]->text(), QString("2"));
    QCOMPARE(c.chart->Data1->Fields("ID").toInt(), 2);
}

// An edit left pending in a hidden chart belongs to the patient it was typed for. When the card
// places the chart on patient 3, the text must be stored under patient 2 and the box emptied.
void TestChart::editGoesWithThePatientWhenTheCardMovesTheChart() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    addPatient(c.fx.db(), 3, "Bianchi");
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(6);
    c.get<QTextEdit>("RichTextBox3")->setPlainText("Due impianti in 36 e 46");
    forms().hide(c.chart);
    c.openOn("3");  // the card places the chart on another patient
    QCOMPARE(c.stored("Piano di tratt", 2).toString().contains("Due impianti in 36 e 46"), true);
    // NULL, not merely empty text: nothing at all may have been written to this column of the new
    // row.
    QVERIFY(c.stored("Piano di tratt", 3).isNull());
    QCOMPARE(c.get<QTextEdit>("RichTextBox3")->toPlainText(), QString());
}

// Checks what happens when the chart becomes the active window: the code box gets its rest text,
// the date label shows today, and the hidden measurement sheet is loaded and placed on the card's
// patient.
void TestChart::activationSteps() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    c.openOn("2");
    QCOMPARE(c.chart->Text6[2]->text(), QString("Dentarc"));
    QCOMPARE(c.chart->Text6[2]->echoMode(), QLineEdit::Password);
    QCOMPARE(c.chart->Label6->text(), DateText::format(QDate::currentDate()));
    QCOMPARE(c.get<QLabel>("lblLabels(10)")->text(), QString("Oggi:"));
    frmPunti* sheet = forms().find<frmPunti>();
    QVERIFY(sheet && !sheet->isVisible());
    QCOMPARE(sheet->Data1->Fields("ID").toInt(), 2);
    // Typed, then the chart becomes active again: the box is reset.
    c.chart->Text6[2]->setText("123");
    // Activation is played through the form manager, so the test does not rely on the window
    // system passing the focus around. Without the nullptr step the chart would still count as
    // active and the second call would be no change.
    forms().setActive(nullptr);
    // The card moves to patient 1 without opening the chart. That separates the two sources: the
    // sheet follows the card, the chart does not.
    QVERIFY(SeekPatient(*c.card->Data1, "1"));
    forms().setActive(c.chart);
    QCOMPARE(c.chart->Text6[2]->text(), QString("Dentarc"));
    QCOMPARE(sheet->Data1->Fields("ID").toInt(), 1);
    QCOMPARE(c.chart->Data1->Fields("ID").toInt(), 2);  // the chart keeps its own row
}

// Covers two states without a usable row, a card on a new record and an empty table. In both,
// showing the chart must raise no message box.
void TestChart::noCurrentRowIsQuiet() {
    Chart c;
    // A card on a new row has no ID: activation positions nothing.
    QVERIFY(c.card->Data1->AddNew());
    forms().show(c.chart);
    QVERIFY(c.fx.platform.boxes.isEmpty());
    // An archive without rows: "&Scheda" writes nothing and says nothing.
    forms().hide(c.chart);
    // Takes the card off its new row before the table is emptied.
    QVERIFY(c.card->Data1->MoveFirst());
    QVERIFY(QSqlQuery(c.fx.db().connection()).exec("DELETE FROM Pazienti"));
    // The rows were deleted behind the record set, which has to be refreshed to find itself
    // without a current row. The next check makes sure that state was really reached.
    QVERIFY(c.chart->Data1->Refresh());
    QVERIFY(!c.chart->Data1->hasCurrentRow());
    forms().show(c.chart);
    c.chart->mnuScheda->trigger();
    QVERIFY(c.fx.platform.boxes.isEmpty());
    QVERIFY(c.card->isVisible());
}

// Compares the menu texts, runs each command that leads to another window, then printing, and last
// "Esci", which unloads the forms and so must come at the end.
void TestChart::menus() {
    Chart c;
    c.openOn("1");
    frmCartellaClinica* w = c.chart;
    QCOMPARE(w->nnuFile->title(), QString("&File"));
    QStringList items;
    for (QAction* a : w->nnuFile->actions())
        items << a->text();
    QCOMPARE(items, (QStringList{"&Elenco", "&Menu", "&Cerca", "Se&tup", "St&oria delle modifiche",
                                 "Esc&i"}));
    QCOMPARE(w->mnuScheda->text(), QString("&Scheda"));
    QCOMPARE(w->mnuprint->text(), QString("S&tampa"));
    // The target is a function rather than a pointer because the form may not be loaded when the
    // list is built; it is looked up after the command has run.
    struct Step {
        QAction* action;
        std::function<Form*()> target;
    };
    const QList<Step> steps = {
        {w->mnuelenco, [] { return forms().find<frmElenco>(); }},
        {w->mnuMnu, [] { return forms().find<frmInizio>(); }},
        {w->mnucerca, [] { return forms().find<frmCerca>(); }},
        {w->mnusetup, [] { return forms().find<frmInput>(); }},
    };
    // Each command hides the chart, so it is shown again at the start of every round, and the
    // window reached is hidden at the end so that it cannot get in the way of the next.
    for (const Step& s : steps) {
        forms().show(w);
        s.action->trigger();
        QVERIFY(s.target() && s.target()->isVisible());
        QVERIFY(!w->isVisible());
        forms().hide(s.target());
    }
    // Printing: cancelled prints nothing; confirmed prints the window.
    forms().show(w);
    // With no file name queued, the platform object treats the print dialog as cancelled.
    w->mnuprint->trigger();
    QVERIFY(c.fx.platform.printed.isEmpty());
    // A queued name stands for the user confirming; exactly one print must follow.
    c.fx.platform.printFiles << c.fx.dir() + "/cartella.pdf";
    w->mnuprint->trigger();
    QCOMPARE(c.fx.platform.printed.size(), 1);
    // "Esci" writes the pending edits and ends the program.
    w->SSTab1->setCurrentIndex(7);
    c.get<QCheckBox>("Check26")->setChecked(true);
    // The platform object counts the quit instead of ending the process, so the test can go on.
    // The forms are unloaded by then, which is why the last check reads the table and not the
    // chart.
    w->mnuEsci->trigger();
    QCOMPARE(c.fx.platform.quitCount, 1);
    QVERIFY(forms().loaded().isEmpty());
    QCOMPARE(c.stored("cleat", 1).toInt(), 1);
}

// Types payment notes, shuts the chart with its close box and looks for them in the table. A newly
// loaded chart must then start with the notes hidden again, whatever the state of the old one.
void TestChart::closeBoxAndPaymentNotesAfterReload() {
    Chart c;
    c.openOn("1");
    c.tryCode("947");
    QVERIFY(c.chart->RichTextBox4->isVisible());
    c.chart->RichTextBox4->setPlainText("Acconto 500 euro");
    c.chart->close();
    QVERIFY(!forms().isLoaded<frmCartellaClinica>());
    QVERIFY(forms().find<frmInizio>()->isVisible());
    // Runs the deletions still waiting, so that the old chart is really gone before a new one is
    // made.
    processDeletes();
    QVERIFY(c.stored("Inf", 1).toString().contains("Acconto 500 euro"));
    // A new chart: notes hidden, the cover shows its design picture again.
    c.chart = forms().get<frmCartellaClinica>();
    c.openOn("1");
    // isHidden asks about the widget's own state. isVisible would be false in any case here,
    // because the new chart opens on another tab.
    QVERIFY(c.chart->RichTextBox4->isHidden());
    QVERIFY(c.chart->Label54->isHidden());
    QVERIFY(!c.chart->Image3->isHidden());
    QCOMPARE(c.chart->Image3->image().size(), QSize(48, 48));
    QVERIFY(c.chart->RichTextBox4->isHidden());
}

// Runs a series of codes against the same chart, so each try starts from the state the last one
// left. The right code opens the notes, and any other hides them again.
void TestChart::accessCode() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    c.openOn("1");
    QCOMPARE(c.chart->Label54->text(), QString("Preventivo - Modalità di pagamento - Acconti"));
    struct Try {
        QString code;
        bool opens;
    };
    // The order matters: the wrong codes that follow a right one prove that the notes close again.
    // Spaces before or after the code are not trimmed, and neither an empty box nor the rest text
    // opens anything.
    const QList<Try> tries = {{"947", true}, {"948", false},  {"947", true},     {"947 ", false},
                              {"", false},   {" 947", false}, {"Dentarc", false}};
    for (const Try& t : tries) {
        c.tryCode(t.code);
        QCOMPARE(c.chart->RichTextBox4->isVisible(), t.opens);
        QCOMPARE(c.chart->Label54->isVisible(), t.opens);
    }
    // Once opened, the notes stay open for every patient until another code.
    c.tryCode("947");
    // Written by SQL before patient 2 is opened, so the text seen below must come from that
    // patient's row and not be left over from patient 1.
    QSqlQuery(c.fx.db().connection()).exec("UPDATE Pazienti SET Inf = 'Saldo' WHERE ID = 2");
    forms().hide(c.chart);
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(5);
    QVERIFY(c.chart->RichTextBox4->isVisible());
    QCOMPARE(c.chart->RichTextBox4->toPlainText(), QString("Saldo"));
    // A wrong code is refused without a message; the notes just stay hidden.
    QVERIFY(c.fx.platform.boxes.isEmpty());
}

// The code is kept as a hash in the settings row, ID 1. The test tries the three refusals and the
// one success of the change form, then opens the notes with the new code.
void TestChart::accessCodeIsStoredHashedAndChangeable() {
    Chart c;
    const QString setting = c.stored("CodiceNote", 1).toString();
    QVERIFY(setting.startsWith("pbkdf2-sha256$"));
    QVERIFY(!setting.contains("947"));
    // Two archives never share the same hash of the same code.
    QVERIFY(AccessCode::hash("947") != AccessCode::hash("947"));
    // Since hashing the same code twice gives two different texts, a code cannot be checked by
    // hashing it again and comparing; matches has to be used.
    QVERIFY(AccessCode::matches("947", setting));

    frmInput* input = forms().show<frmInput>();
    // Clears the recorded boxes before each attempt, so the text returned belongs to this attempt
    // and boxes[0] is its own message.
    auto change = [&](const QString& current, const QString& fresh, const QString& again) {
        c.fx.platform.clear();
        input->txtCodiceAttuale->setText(current);
        input->txtCodiceNuovo->setText(fresh);
        input->txtCodiceRipeti->setText(again);
        input->cmdCodice->click();
        return c.fx.platform.lastText();
    };
    QCOMPARE(input->txtCodiceNuovo->echoMode(), QLineEdit::Password);
    QCOMPARE(change("946", "1234", "1234"), QString("Il codice attuale non è corretto."));
    QCOMPARE(change("947", "1234", "1243"), QString("I due nuovi codici non coincidono."));
    QCOMPARE(change("947", "", ""), QString("Il nuovo codice non può essere vuoto."));
    // After three refusals the stored text must be the same as at the start, character for
    // character.
    QCOMPARE(c.stored("CodiceNote", 1).toString(), setting);
    QCOMPARE(change("947", "Sole 2027", "Sole 2027"), QString("Il codice è stato cambiato."));
    QCOMPARE(c.fx.platform.boxes[0].style, int(Mb::Information));
    QVERIFY(input->txtCodiceAttuale->text().isEmpty());
    const QString changed = c.stored("CodiceNote", 1).toString();
    QVERIFY(changed != setting && !changed.contains("Sole"));
    // The chart follows the new code.
    forms().hide(input);
    c.openOn("1");
    c.tryCode("947");
    QVERIFY(c.chart->RichTextBox4->isHidden());
    c.tryCode("Sole 2027");
    QVERIFY(c.chart->RichTextBox4->isVisible());
}

// Follows the cover picture through a click on OK, and the code box through movements over that
// button. Press, release and move are sent singly, because each has an effect of its own.
void TestChart::coverPictureFollowsTheOkButton() {
    Chart c;
    c.openOn("1");
    c.chart->SSTab1->setCurrentIndex(5);
    QVERIFY(c.chart->Image3->isVisible());
    mouse(c.chart->Command4, QEvent::MouseButtonPress);
    QVERIFY(c.chart->Image3->isVisible());
    mouse(c.chart->Command4, QEvent::MouseButtonRelease);
    QVERIFY(c.chart->Image3->isHidden());
    // The click gives the cover the list's picture.
    c.tryCode("947");
    // The design picture measures 48 by 48. After the click the image is as large as the control
    // itself, which tells the two apart.
    QCOMPARE(c.chart->Image3->image().size(), c.chart->Image3->size());
    // Moving over OK with the notes open puts the rest text back.
    c.chart->Text6[2]->setText("947");
    mouse(c.chart->Command4, QEvent::MouseMove);
    QCOMPARE(c.chart->Text6[2]->text(), QString("Dentarc"));
    // A wrong code closes the notes again, so the same movement now leaves the typed text in
    // place.
    c.tryCode("x");
    c.chart->Text6[2]->setText("947");
    mouse(c.chart->Command4, QEvent::MouseMove);
    QCOMPARE(c.chart->Text6[2]->text(), QString("947"));
}

// Makes writing impossible while a tick is pending. Both the menu command and the close box must
// then leave the chart loaded, visible and with the tick still in it.
void TestChart::failedSaveKeepsTheChart() {
    if (Fixture::onServer())
        QSKIP("a read-only file is a file's own");
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(0);
    c.get<QCheckBox>("Check23")->setChecked(true);
    // With this setting SQLite refuses changes on the connection but still allows reading, so the
    // save fails while the chart can go on showing its row.
    QVERIFY(QSqlQuery(c.fx.db().connection()).exec("PRAGMA query_only = ON"));
    c.chart->mnuScheda->trigger();
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QVERIFY(c.fx.platform.boxes[0].text.startsWith("Intercettato errore dei dati:"));
    QVERIFY(c.chart->isVisible());
    QVERIFY(c.get<QCheckBox>("Check23")->isChecked());
    // The close box does not destroy a chart whose row cannot be written.
    c.chart->close();
    QVERIFY(forms().isLoaded<frmCartellaClinica>());
    QVERIFY(c.chart->isVisible());
    QVERIFY(c.get<QCheckBox>("Check23")->isChecked());
    QVERIFY(QSqlQuery(c.fx.db().connection()).exec("PRAGMA query_only = OFF"));
    // Writing is possible again, so the same close now goes through and stores the tick kept since
    // the first attempt.
    c.chart->close();
    QVERIFY(!forms().isLoaded<frmCartellaClinica>());
    QCOMPARE(c.stored("ansia", 2).toInt(), 1);
}

// Goes from the chart to the measurement window and back, and checks that the patient stays the
// same in both directions. The second half opens that window on a slot whose bytes cannot be read
// as a picture.
void TestChart::measurementWindowReturnsToTheSameRow() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    addPatient(c.fx.db(), 3, "Bianchi");
    c.openOn("2");
    c.chart->controls.get<QPushButton>("Command1")->click();  // "Elabora Immagine"
    frmGoniom* g = forms().find<frmGoniom>();
    QVERIFY(g && g->isVisible());
    QVERIFY(!c.chart->isVisible());
    QCOMPARE(g->Label13->text(), QString("Verdi"));
    g->mnuCC->trigger();
    QVERIFY(c.chart->isVisible());
    QVERIFY(!g->isVisible());
    QCOMPARE(c.chart->txtFields[9]->text(), QString("2"));
    QCOMPARE(c.chart->Label8[2]->text(), QString("Verdi"));
    QVERIFY2(c.fx.platform.boxes.isEmpty(), qPrintable(c.fx.platform.lastText()));

    // A slot whose bytes are no picture: the window says so.
    QSqlQuery q(c.fx.db().connection());
    q.prepare("INSERT INTO Immagini (Paziente, Colonna, Dati) VALUES (3, 'Disegno1', ?)");
    q.addBindValue(QByteArray("non è un'immagine, solo testo"));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    c.openOn("3");
    c.chart->controls.get<QPushButton>("Command1")->click();
    QVERIFY(g->isVisible());
    QVERIFY(!g->Picture1->hasPicture());
    // No box had been raised before this point, so the single one counted here comes from the
    // failed loading.
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QVERIFY2(c.fx.platform.lastText().startsWith("L'immagine della cartella clinica di ") &&
                 c.fx.platform.lastText().contains("non è stata caricata: non è un'immagine"),
             qPrintable(c.fx.platform.lastText()));
}

// Collects the clipped texts of all pages and of two more windows before judging, so one run names
// all of them. A header caption can be reported once for each tab, hence the removal of
// duplicates.
void TestChart::captionsFit() {
    Chart c;
    c.openOn("1");
    QStringList clipped;
    for (int tab = 0; tab < 10; ++tab) {
        c.chart->SSTab1->setCurrentIndex(tab);
        clipped += clippedTexts(c.chart);
    }
    frmPunti* sheet = forms().show<frmPunti>();
    clipped += clippedTexts(sheet);
    clipped += clippedTexts(forms().show<frmInput>());
    clipped.removeDuplicates();
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
}

// Sets known values in patient 2's row by SQL and reads them in the sheet's numbered boxes, then
// writes the other way. The sheet has its own record set, so no chart is needed.
void TestChart::sheetBindings() {
    Fixture fx;
    addPatient(fx.db(), 2, "Verdi");
    QSqlQuery q(fx.db().connection());
    QVERIFY(
        q.exec("UPDATE Pazienti SET N = '12,5', OCLP = 'x', NY = '7', OCLPY = 'y', cfx = 'cf', "
               "TmjX = 'tx', cfy = 'cy', TmjY = 'ty', Eta = '44', Ipermax = 1, BL1_3 = 1 "
               "WHERE ID = 2"));
    frmPunti* s = forms().show<frmPunti>();
    QCOMPARE(s->windowTitle(), QString("Pazienti"));
    QVERIFY(SeekPatient(*s->Data1, "2"));
    const QList<QPair<int, QString>> boxes = {{0, "12,5"}, {29, "x"},  {30, "7"},  {59, "y"},
                                              {60, "cf"},  {63, "tx"}, {68, "cy"}, {71, "ty"}};
    for (const auto& [index, value] : boxes)
        QCOMPARE(s->txtFields[index]->text(), value);
    const QList<QPair<int, QString>> captions = {
        {0, "N:"},   {14, "XI:"}, {15, "BA:"},  {29, "OCLP:"}, {30, "NY:"}, {59, "OCLPY:"},
        {60, "CF:"}, {63, "TMJ"}, {68, "CFY:"}, {71, "TMJY"},  {64, ""},    {75, ""}};
    for (const auto& [index, caption] : captions)
        QCOMPARE(s->lblLabels[index]->text(), caption);
    QCOMPARE(s->txtFields[76]->text(), QString("2"));
    QVERIFY(!s->txtFields[76]->isEnabled());
    QCOMPARE(s->txtEta->text(), QString("44"));
    QCOMPARE(s->Text1->text(), QString("Anna"));
    QCOMPARE(s->Text2->text(), QString("Verdi"));
    // The update above ticked just two columns: Ipermax appears at index 0 and BL1_3 at index 10.
    // Index 5 must stay clear, which shows that the boxes are not all following one column.
    QCOMPARE(s->classification.size(), 11);
    QCOMPARE(s->classification[0]->objectName(), QString("CheckIpermax"));
    QCOMPARE(s->classification[0]->text(), QString("Ipermaxillia"));
    QVERIFY(s->classification[0]->isChecked());
    QVERIFY(s->classification[10]->isChecked());
    QVERIFY(!s->classification[5]->isChecked());
    QCOMPARE(s->classification[8]->text(), QString("terza"));
    // Free text of up to 50 characters; the unbound boxes write nothing.
    s->txtFields[14]->setText(QString(60, 'z'));
    QCOMPARE(s->txtFields[14]->text().size(), 50);
    s->txtFields[64]->setText("nulla");
    s->classification[3]->setChecked(true);
    // Moving to another row stores the edits, so this has to come before the table is read.
    QVERIFY(s->Data1->MoveFirst());
    QCOMPARE(fx.scalar("SELECT XI FROM Pazienti WHERE ID = 2").toString(), QString(50, 'z'));
    QCOMPARE(fx.scalar("SELECT ipermand FROM Pazienti WHERE ID = 2").toInt(), 1);
}

// Steps through three rows with the buttons of the data bar, checking both ends, then adds a row.
// Box 76 shows the ID and so tells which row is current.
void TestChart::sheetNavigationAndAdd() {
    Fixture fx;
    addPatient(fx.db(), 2, "Verdi");
    addPatient(fx.db(), 3, "Bianchi");
    frmPunti* s = forms().show<frmPunti>();
    DataControl* bar = s->Data1Bar;
    // QRect::bottom is the last row inside the rectangle, one less than the height when flush. On
    // a surface 400 high a flush bar ends at 399; 398 still passes and 397 does not.
    QVERIFY(bar->geometry().bottom() >= s->surface()->height() - 2);
    QCOMPARE(s->txtFields[76]->text(), QString("1"));
    bar->nextButton->click();
    QCOMPARE(s->txtFields[76]->text(), QString("2"));
    bar->lastButton->click();
    QCOMPARE(s->txtFields[76]->text(), QString("3"));
    bar->nextButton->click();  // past the end: stays on the last row
    QCOMPARE(s->txtFields[76]->text(), QString("3"));
    bar->firstButton->click();
    bar->previousButton->click();
    QCOMPARE(s->txtFields[76]->text(), QString("1"));
    // "Aggiungi" starts a row, stored when the set moves on.
    s->cmdAdd->click();
    // The new row has no ID to show until it is stored.
    QCOMPARE(s->txtFields[76]->text(), QString());
    s->Text2->setText("Nuovo");
    bar->firstButton->click();
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti WHERE cognome = 'Nuovo'").toInt(), 1);
    // "Chiudi" only hides it.
    s->cmdClose->click();
    QVERIFY(!s->isVisible());
    QVERIFY(forms().isLoaded<frmPunti>());
}

// Deletes in three situations: the settings row, which is refused; a middle row, first declined
// and then confirmed; and the last row. The counts in the table show whether anything was really
// removed.
void TestChart::sheetDeleteAsksAndKeepsSettings() {
    Fixture fx;
    addPatient(fx.db(), 2, "Verdi");
    addPatient(fx.db(), 3, "Bianchi");
    frmPunti* s = forms().show<frmPunti>();
    // The settings row is refused before any question.
    s->cmdDelete->click();
    QCOMPARE(fx.platform.boxes.size(), 1);
    QVERIFY(fx.platform.boxes[0].text.contains("impostazioni dello studio"));
    QCOMPARE(fx.platform.boxes[0].style, 48);
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti").toInt(), 3);
    // No: nothing; Yes: deleted, on the next row.
    QVERIFY(SeekPatient(*s->Data1, "2"));
    fx.platform.clear();
    s->cmdDelete->click();
    QCOMPARE(fx.platform.boxes.size(), 1);
    // The question offers Yes and No with the second button as default, so pressing Enter does not
    // delete.
    QCOMPARE(fx.platform.boxes[0].style, Mb::YesNo + Mb::DefaultButton2);
    QCOMPARE(fx.platform.boxes[0].title, QString("Attenzione!"));
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti").toInt(), 3);
    // Each queued answer serves one question, so a Yes has to be added before every deletion that
    // is to go through.
    fx.platform.answers << Mb::Yes;
    s->cmdDelete->click();
    QCOMPARE(fx.scalar("SELECT count(*) FROM Pazienti WHERE ID = 2").toInt(), 0);
    QCOMPARE(s->txtFields[76]->text(), QString("3"));
    // The last row deleted: the sheet stays on the new last row.
    fx.platform.answers << Mb::Yes;
    s->cmdDelete->click();
    QCOMPARE(s->txtFields[76]->text(), QString("1"));
    QVERIFY(!fx.scalar("SELECT Taratura FROM Pazienti WHERE ID = 1").isNull());
}

// Opening the chart also loads the sheet and moves it to the patient. Over three rounds, on
// patients 2, 1 and 2, with two toolbar commands of the card in each, it must end up loaded but
// still hidden.
void TestChart::sheetIsNeverShownByPositioning() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    for (int i = 0; i < 3; ++i) {
        c.openOn(i % 2 ? "1" : "2");
        forms().hide(c.chart);
        c.card->Check1->setChecked(true);
        c.card->toolbarButton(1)->trigger();  // Schermo
        c.card->toolbarButton(9)->trigger();  // Analisi
    }
    QVERIFY(forms().isLoaded<frmPunti>());
    QVERIFY(!forms().find<frmPunti>()->isVisible());
}

// The notes are formatted with Ctrl+B, Ctrl+I, Ctrl+U and an Italian context
// menu; the formatting is stored with the text.
void TestChart::richTextFormatsFromTheKeyboard() {
    Chart c;
    c.openOn("1");
    c.chart->SSTab1->setCurrentIndex(4);
    auto* box = c.get<RichTextBox>("RichTextBox8");
    QVERIFY(box);
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, "osso ");
    // With nothing selected the shortcut switches the format for the text typed next, and the same
    // key switches it off again after the word.
    QTest::keyClick(box, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(box, "sufficiente");
    QTest::keyClick(box, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_U, Qt::ControlModifier);
    QTest::keyClicks(box, " nota");
    QCOMPARE(box->toPlainText(), QString("osso sufficiente nota"));
    QTextCursor at(box->document());
    // "sufficiente" takes characters 5 to 15 and " nota" 16 to 20. The format is that of the
    // character before the cursor, so position 7 looks inside the bold word and position 20 inside
    // the last one.
    at.setPosition(7);
    QCOMPARE(at.charFormat().fontWeight(), int(QFont::Bold));
    at.setPosition(20);
    QVERIFY(at.charFormat().fontWeight() < QFont::Bold);
    QVERIFY(at.charFormat().fontItalic() && at.charFormat().fontUnderline());
    // The caller owns the menu returned, so it is held in a smart pointer.
    std::unique_ptr<QMenu> menu(box->createFormatMenu());
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << a->text();
    for (const char* entry :
         {"&Grassetto\tCtrl+B", "C&orsivo\tCtrl+I", "Sottoli&neato\tCtrl+U", "Co&lore…"})
        QVERIFY2(entries.contains(entry), qPrintable(entries.join(" | ")));
    // Saved with the row: the bold run is in the stored text.
    QVERIFY(forms().unload(c.chart));
    const QString stored = c.stored("conclus", 1).toString();
    QVERIFY2(stored.contains("font-weight") && stored.contains("sufficiente"), qPrintable(stored));
}

// Tab moves on from every multi-line and rich-text box of the chart, as from
// any field, and types nothing; Ctrl+Tab types a tab.
void TestChart::tabLeavesEveryMultiLineBox() {
    Chart c;
    c.openOn("1");
    c.chart->activateWindow();
    // A widget has keyboard focus only while its window is active; without this wait the hasFocus
    // checks below would depend on timing.
    QVERIFY(QTest::qWaitForWindowActive(c.chart));
    QList<QWidget*> boxes;
    // QPlainTextEdit and QTextEdit are separate classes, neither derived from the other, so two
    // searches are needed to collect every box.
    for (QPlainTextEdit* w : c.chart->findChildren<QPlainTextEdit*>())
        boxes << w;
    for (QTextEdit* w : c.chart->findChildren<QTextEdit*>())
        boxes << w;
    QVERIFY(boxes.size() >= 20);
    int visited = 0;
    for (QWidget* box : std::as_const(boxes)) {
        // The page of the box on top, as the user chooses it.
        for (TabControl* tabs : {c.chart->SSTab1, c.chart->SSTab2})
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->page(i)->isAncestorOf(box))
                    tabs->setCurrentIndex(i);
        if (!box->isVisible() || !box->isEnabled())
            continue;  // the payment notes, behind their code
        ++visited;
        const auto text = [box] {
            if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
                return plain->toPlainText();
            return static_cast<QTextEdit*>(box)->toPlainText();
        };
        // The focus is given back before each key, since the one before has moved it away. Three
        // keys are tried: Tab and Shift+Tab must leave the box, while Ctrl+Tab must stay and put a
        // tab in the text.
        box->setFocus(Qt::OtherFocusReason);
        QVERIFY2(box->hasFocus(), qPrintable(box->objectName()));
        const QString before = text();
        QTest::keyClick(box, Qt::Key_Tab);
        QVERIFY2(!box->hasFocus(), qPrintable(box->objectName() + " keeps the focus"));
        QCOMPARE(text(), before);
        box->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(box, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(!box->hasFocus(), qPrintable(box->objectName() + " keeps Shift+Tab"));
        box->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY2(box->hasFocus(), qPrintable(box->objectName()));
        QVERIFY2(text().contains('\t'), qPrintable(box->objectName() + " took no tab"));
    }
    // Guards against a run in which most boxes were skipped and the loop proved nothing.
    QVERIFY(visited >= 20);
}

// A note of a picture takes 50 characters: what is typed past them is
// refused, and the note keeps every character it had.
void TestChart::noteLimitNeverCutsTheNote() {
    Chart c;
    c.openOn("1");
    c.chart->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.chart));
    c.chart->SSTab1->setCurrentIndex(8);  // "Archivio immagini"
    QPlainTextEdit* note = c.chart->Text1[1];
    // This text is 38 characters long, which leaves room for exactly 12 more.
    const QString sample = "OPT di prova, 200 dpi: repere di 10 mm";
    QCOMPARE(note->toPlainText(), sample);
    note->setFocus(Qt::OtherFocusReason);
    QTextCursor start = note->textCursor();
    // The caret goes to the front on purpose: a limit kept by cutting the end would lose the last
    // characters of the note here. textCursor returns a copy, so the changed cursor has to be set
    // again.
    start.setPosition(0);
    note->setTextCursor(start);
    for (int i = 0; i < 22; ++i)
        QTest::keyClick(note, Qt::Key_Tab, Qt::ControlModifier);
    // Of the 22 tabs sent, 12 fill the note up to 50 and the other 10 are refused. The original
    // text must follow them whole.
    QCOMPARE(note->toPlainText(), QString(12, '\t') + sample);
    QTest::keyClicks(note, "altro testo");
    QCOMPARE(note->toPlainText(), QString(12, '\t') + sample);
    // Room made, typing goes on.
    note->selectAll();
    QTest::keyClick(note, Qt::Key_Delete);
    // 38 and 31 characters make 69, so the last 19 are refused and the first 50 remain.
    QTest::keyClicks(note, sample + " e altro ancora, fino al limite");
    QCOMPARE(note->toPlainText(), (sample + " e altro ancora, fino al limite").left(50));
}

// Creates the application object that widgets need and runs the tests. The class is declared with
// Q_OBJECT in a source file and not in a header, so its generated code has to be included below.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
