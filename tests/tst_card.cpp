#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "boundcontrols.h"
#include "controls.h"
#include "datahandlers.h"
#include "datetext.h"
#include "fieldrules.h"
#include "fixture.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmGuida.h"
#include "frmInizio.h"
#include "frmPunti.h"
#include "frmScheda.h"
#include "numbers.h"
#include "recordset.h"
#include "sync.h"

namespace {

// Comparisons with these texts are exact, so the double blanks inside them and the blank that ends
// kBadDate are part of what the card has to show.
const QString kIncomplete = "Raccolta dei dati indispensabili non completa!";
const QString kBadBirth =
    "Data errata!  Digita ad es.: 3 1 90,  la formattazione avverrà automaticamente. ";
const QString kBadDate = "Data non corretta ";
const QString kInvalidName = "I caratteri immessi non sono validi!";
// Just the beginning of a message: the storage's own description follows it, so tests match it
// with startsWith instead of comparing the whole text.
const QString kDataError = "Intercettato errore dei dati:";

// Uses the program's own formatter, so the expected text has the same form as the dates the card
// writes.
QString today() {
    return DateText::format(QDate::currentDate());
}

// Delivers the event straight to the widget and returns once it has been handled. There is no
// search for the child under the point, so an event can reach the window's surface at a position
// that lies over one of its controls.
void mouse(QWidget* w, QEvent::Type type, QPoint pos) {
    // A move carries no pressed button and so counts as hovering, not dragging. Press and release
    // name the left button.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPoint pos = QPoint(3, 3)) {
    mouse(w, QEvent::MouseButtonPress, pos);
    mouse(w, QEvent::MouseButtonRelease, pos);
}

// The card on a database of its own, shown and active as after "Scheda".
struct Card {
    // Waits until the window is really active, because a widget in an inactive window does not
    // receive the keyboard focus, and the checks made on leaving a field depend on focus changes.
    Card() {
        card = forms().show<frmScheda>();
        card->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(card));
    }
    // The index is the one in the control's name and in the captions tested by design(): 0 ID, 1
    // surname, 2 name, 3 hidden sex marker, 4 address, 5 telephone, 6 birth date, 7 radiograph
    // date, 8 tracing date, 9 operator.
    QLineEdit* f(int i) { return card->txtFields[i]; }
    // Fills the identity without running any check.
    void fill(const QString& surname, const QString& name, const QString& birth,
              const QString& rx) {
        // Setting a text moves no focus, so the values wait unchecked for the next focus change,
        // window click, mouse movement or command.
        f(1)->setText(surname);
        f(2)->setText(name);
        f(6)->setText(birth);
        f(7)->setText(rx);
    }
    // Types into a field with the focus in it, as the user does.
    void type(int i, const QString& text) {
        // Taking the focus makes the field that had it lose it, so that field's check can already
        // run here, before a key is typed.
        f(i)->setFocus(Qt::MouseFocusReason);
        f(i)->clear();
        QTest::keyClicks(f(i), text);
    }
    // Moves the focus from the field to another one: the field is left.
    void leave(int i) {
        // The focus is put on the field first so that the next step is a real departure from it.
        // The destination is field 9, except when field 9 is the one to leave: focusing it again
        // would be no change, so field 1 is used.
        f(i)->setFocus(Qt::MouseFocusReason);
        f(i == 9 ? 1 : 9)->setFocus(Qt::TabFocusReason);
    }
    // A point of the window's own surface, outside every control.
    QPoint free() const { return QPoint(card->surface()->width() - 20, 60); }
    void clickWindow() { click(card->surface(), free()); }
    void moveOverWindow() { mouse(card->surface(), QEvent::MouseMove, free()); }
    // Gives the boxes in the order shown since the last clear. Comparing the whole list therefore
    // also proves that no further box appeared.
    QStringList texts() const {
        QStringList out;
        for (const auto& b : fx.platform.boxes)
            out << b.text;
        return out;
    }
    // Reads the table by SQL and not through the card's record set, so an edit still waiting in a
    // field is not seen. Column names are quoted because some contain blanks, and put in lower
    // case first because quoted names are case-sensitive on some database servers: "Data RX"
    // becomes "data rx".
    QVariant stored(const QString& column, int id) {
        return fx.scalar(
            QString("SELECT \"%1\" FROM Pazienti WHERE ID = %2").arg(column.toLower()).arg(id));
    }

    // Members are built before the constructor's body runs, so the database exists by the time the
    // card is shown.
    Fixture fx;
    frmScheda* card = nullptr;
};

}  // namespace

// Qt Test runs these slots in the order declared. A slot ending in _data fills the table of the
// test with the same name, which then runs once per row. Tests that need the window or the
// database build a local Card or Fixture, so a row starts without the edits of the one before.
class TestCard : public QObject {
    Q_OBJECT
private slots:
    void dataErrorsAreShownOnceByTheWindow();
    void numberReading_data();
    void numberReading();
    void ageAtRadiograph_data();
    void ageAtRadiograph();
    void design();
    void leavingAFieldChecksNamesAndDates();
    void twoFailuresGiveTwoMessages();
    void tracingDateOnClickThenMouseMove();
    void movementOverControlsChecksNothing();
    void ageOnCard();
    void ageLabelsHideOnEmptyDatesAndRowChange();
    void doubleClickGivesTodayOnce();
    void sexRuleAndMarker();
    void completenessOfEachCommand_data();
    void completenessOfEachCommand();
    void cancellaOutcomes();
    void settingsRowNeverDeleted();
    void nuovoDisablesCancellaForGood();
    void tabWalksTheCardInReadingOrder();
    void elencoWritesBeforeTheListReads();
    void chartOnNewRowAndLargeId();
    void schermoAndAnalisiPositionTheSheet();
    void recordPositionText();
    void menusAndPrinting();
    void closeBoxEndsProgramAndSaves();
    void failedSaveKeepsEditsAndProgram_data();
    void failedSaveKeepsEditsAndProgram();
    void trappedCommandKeepsTheCard();
    void editOfRowDeletedElsewhere_data();
    void editOfRowDeletedElsewhere();
    void unknownColumnFailsLoudly();
};

// For a text that is no number the value column holds 0.0 as a filler. The test compares the value
// only when a number was read.
void TestCard::numberReading_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");
    QTest::newRow("digits") << "123" << true << 123.0;
    QTest::newRow("decimal comma") << "12,5" << true << 12.5;
    QTest::newRow("negative") << "-4" << true << -4.0;
    QTest::newRow("plus and blanks") << " +7 " << true << 7.0;
    QTest::newRow("grouped") << "1.626,02" << true << 1626.02;
    QTest::newRow("two groups") << "1.626.000" << true << 1626000.0;
    // Three digits follow the point, as in "9.990" below, yet a fraction is expected: a grouped
    // number would not start with a group that is just a zero.
    QTest::newRow("lone point is decimal") << "0.478" << true << 0.478;
    // One digit after the point, or four as in the next row, cannot be a group of thousands, so
    // the point is read as a decimal sign.
    QTest::newRow("lone point, one decimal") << "12.5" << true << 12.5;
    QTest::newRow("lone point, four decimals") << "1.2345" << true << 1.2345;
    // Where the grouping puts it, as the program writes 9990.
    QTest::newRow("lone point of a grouping") << "9.990" << true << 9990.0;
    QTest::newRow("negative grouping") << "-1.200" << true << -1200.0;
    QTest::newRow("comma without digits before") << ",5" << true << 0.5;
    QTest::newRow("letters and digits") << "Rossi2" << false << 0.0;
    QTest::newRow("apostrophe") << "D'Angelo" << false << 0.0;
    QTest::newRow("blank inside") << "De Luca" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blanks") << "   " << false << 0.0;
    // The groups have one digit each instead of three, so the points can be neither grouping nor a
    // single decimal sign.
    QTest::newRow("bad grouping") << "1.2.3" << false << 0.0;
    QTest::newRow("two commas") << "12,5,3" << false << 0.0;
    // General number parsers commonly accept this form. Here it has to be refused, so that a text
    // with a letter in it is not taken for a number.
    QTest::newRow("exponent") << "1e5" << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("comma only") << "," << false << 0.0;
}

// Holds three users of the same rule to one table: the reader itself, the name check, which
// refuses a name exactly when it reads as a number, and the saving of a decimal column. "123" is
// thus refused as a surname and stored as a value, while "Rossi2" is accepted as a surname and
// cannot be stored.
void TestCard::numberReading() {
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    // Fixes the process-wide default locale, so the result does not depend on the language of the
    // machine that runs the test.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const auto v = Numbers::read(text);
    QCOMPARE(v.has_value(), isNumber);
    QCOMPARE(FieldRules::isRefusedName(text), isNumber);
    if (v)
        QCOMPARE(*v, value);
    // The store reads a decimal column with the same reader.
    Fixture fx;
    // Locals are destroyed in reverse order: the record set goes first, then this widget with the
    // line edit it owns, then the fixture. The bound control thus outlives the set it is bound to.
    QWidget host;
    RecordSet set(fx.db(), RecordSet::Cursor::Table, "Pazienti");
    auto* box = new QLineEdit(&host);
    Bound::text(&set, box, "Taratura");
    QVERIFY(set.Refresh());
    box->setText(text);
    // Blank text is no number but still saves, since an empty field is a legitimate value for the
    // column. "   " therefore expects true here although isNumber is false, while "12,5,3" expects
    // false.
    QCOMPARE(set.UpdateRecord(), isNumber || text.trimmed().isEmpty());
    if (isNumber)
        QCOMPARE(fx.scalar("SELECT Taratura FROM Pazienti WHERE ID = 1").toDouble(), value);
}

// The expected ages count calendar months and ignore the day: twelve times the difference of the
// years plus the difference of the months, divided by 12. The remainder gives the months and takes
// the sign of the total.
void TestCard::ageAtRadiograph_data() {
    QTest::addColumn<QString>("birth");
    QTest::addColumn<QString>("rx");
    QTest::addColumn<int>("years");
    QTest::addColumn<int>("months");
    // (2000 - 1990) * 12 + (12 - 1) = 131 months, that is 10 years and 11 months.
    QTest::newRow("10 years 11 months") << "03/01/1990"
                                        << "02/12/2000" << 10 << 11;
    // A single day passes between the dates, but the calendar month changes from January to
    // February, so the age is one month.
    QTest::newRow("days play no part") << "31/01/1990"
                                       << "01/02/1990" << 0 << 1;
    // The radiograph is one day short of the fortieth birthday. Since days are ignored the total
    // is 40 * 12 = 480 months, which must give 40 and 0, not 39 and 11 or 12.
    QTest::newRow("480 boundaries") << "15/06/1980"
                                    << "14/06/2020" << 40 << 0;
    QTest::newRow("same month") << "01/03/2000"
                                << "31/03/2000" << 0 << 0;
    // (2021 - 1920) * 12 + (11 - 2) = 1221 months, or 101 years and 9 months. The second date is
    // written with blanks, so the typed form has to be understood as well as the full one.
    QTest::newRow("over a hundred") << "10/02/1920"
                                    << "3 11 2021" << 101 << 9;
    QTest::newRow("before birth, months") << "01/06/2000"
                                          << "01/01/2000" << 0 << -5;
    // (1999 - 2000) * 12 + (1 - 6) = -17 months. Division towards zero gives -1 and leaves -5;
    // rounding down would give -2 and 7.
    QTest::newRow("before birth, years") << "01/06/2000"
                                         << "01/01/1999" << -1 << -5;
}

void TestCard::ageAtRadiograph() {
    QFETCH(QString, birth);
    QFETCH(QString, rx);
    QFETCH(int, years);
    QFETCH(int, months);
    const auto age = FieldRules::ageAtRadiograph(birth, rx);
    // Must come before the age is dereferenced, because the function answers with an empty result
    // when it cannot compute one.
    QVERIFY(age);
    QCOMPARE(age->years, years);
    QCOMPARE(age->months, months);
    // 31 February does not exist and an empty birth date is no date. In both cases there is no
    // age, which is different from an age of zero.
    QVERIFY(!FieldRules::ageAtRadiograph(birth, "31 2 90"));
    QVERIFY(!FieldRules::ageAtRadiograph("", rx));
}

// Pins down the fixed face of the window: captions, limits, command labels, toolbar, status bar
// and menus. Other tests rely on the names and positions checked here.
void TestCard::design() {
    Card c;
    frmScheda* s = c.card;
    QCOMPARE(s->windowTitle(), QString("Scheda"));
    QVERIFY(!(s->windowFlags() & Qt::WindowMaximizeButtonHint));
    const QStringList captions = {
        "ID:",       "Cognome:",         "Nome:",    "Sesso:", "Indirizzo:",
        "Telefono:", "Data di nascita:", "Data RX:", "Data:",  "Operatore:"};
    for (int i = 0; i < captions.size(); ++i) {
        QLabel* l = s->findChild<QLabel*>(QString("lblLabels(%1)").arg(i));
        QVERIFY(l);
        QCOMPARE(l->text(), captions[i]);
    }
    // 32767 is QLineEdit's default maximum, so the ID and the three dates have no limit of their
    // own, while the texts have one.
    const QList<int> limits = {32767, 30, 30, 1, 50, 20, 32767, 32767, 32767, 20};
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(s->findChild<QLineEdit*>(QString("txtFields(%1)").arg(i)), s->txtFields[i]);
        QCOMPARE(s->txtFields[i]->maxLength(), limits[i]);
    }
    // The ID is assigned when the row is stored and cannot be typed. Field 3 is hidden because it
    // holds just the marker that follows the two sex boxes.
    QVERIFY(!s->txtFields[0]->isEnabled());
    QVERIFY(s->txtFields[3]->isHidden());
    QCOMPARE(s->txtFields[8]->toolTip(), QString("Doppio click per inserire la data odierna"));
    QCOMPARE(s->Check1->text(), QString("Maschile"));
    QCOMPARE(s->Check2->text(), QString("Femminile"));
    QCOMPARE(s->Label1->text(), QString("Età:"));
    QCOMPARE(s->Label3->text(), QString("anni e    "));
    QCOMPARE(s->Label5->text(), QString("mesi"));
    // Shown on becoming active, with both dates of the row: 21/04/1968 to
    // 02/03/2026.
    for (QLabel* l : {s->Label1, s->Label2, s->Label3, s->Label4, s->Label5})
        QVERIFY(!l->isHidden());
    // (2026 - 1968) * 12 + (3 - 4) = 695 months, that is 57 years and 11 months. Both dates come
    // from the stored row, so the result does not change with the day on which the test runs.
    QCOMPARE(s->Label2->text(), QString("57"));
    QCOMPARE(s->Label4->text(), QString("11"));

    const QList<QPair<CommandLabel*, QString>> commands = {{s->lblLista, "Elenco"},
                                                           {s->lblCerca, "Cerca"},
                                                           {s->lblMnu, "Menu"},
                                                           {s->lblNuovo, "Nuovo"},
                                                           {s->Label7, "Cartella Clinica"}};
    for (const auto& [label, caption] : commands) {
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(128, 0, 128));
        QCOMPARE(label->font().pointSizeF(), 13.5);
        QVERIFY(label->font().italic());
        QCOMPARE(label->frameShape(), QFrame::Box);
        // The caption fits its box.
        QVERIFY(label->fontMetrics().horizontalAdvance(caption) <= label->contentsRect().width());
    }

    // The position in this list plus one is the number given to toolbarButton(): 1 Schermo, 3
    // Cancella, 7 Nuovo, 9 Analisi. Changing the order of the buttons would make other tests press
    // the wrong one.
    const QStringList keys = {"Schermo",    "Camera", "Cancella", "Cerca",  "Elenco",
                              "CartellaCl", "Nuovo",  "Menu",     "Analisi"};
    const QStringList tips = {"Elabora immagine da schermo",
                              "Seleziona immagine",
                              "Cancella",
                              "Cerca",
                              "Elenco",
                              "Cartella clinica",
                              "Aggiungi nuovo paziente",
                              "Menu",
                              "Analisi"};
    QCOMPARE(s->Toolbar1->actions().size(), 9);
    for (int i = 0; i < 9; ++i) {
        QAction* a = s->toolbarButton(i + 1);
        QCOMPARE(a->objectName(), keys[i]);
        QCOMPARE(a->toolTip(), tips[i]);
        // The buttons show a picture without words, so the tooltip is what tells the user the
        // meaning.
        QVERIFY(a->text().isEmpty());
        QVERIFY(!a->icon().isNull());
        QVERIFY(a->isEnabled());
    }
    // The toolbar spans the top edge; the status bar the bottom one.
    QCOMPARE(s->Toolbar1->geometry().top(), 0);
    QCOMPARE(s->Toolbar1->width(), s->surface()->width());
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the
    // subtraction.
    QCOMPARE(s->sbStatusBar->geometry().bottom(), s->surface()->height() - 1);
    const QList<QLabel*> panels = s->sbStatusBar->findChildren<QLabel*>();
    QCOMPARE(panels.size(), 3);
    QCOMPARE(panels[0]->text(), QString("Stato"));
    QCOMPARE(panels[1]->text(), today());
    // Just the form of the clock is checked, since the minute may change between the filling of
    // the panel and the comparison.
    QVERIFY(QTime::fromString(panels[2]->text(), "HH:mm").isValid());

    QCOMPARE(s->mnuFileExit->text(), QString("&Esci"));
    QCOMPARE(s->mnuView->title(), QString("&Visualizza"));
    const QList<QAction*> view = s->mnuView->actions();
    QCOMPARE(view.size(), 5);
    QCOMPARE(view[0], s->mnuCC);
    QCOMPARE(s->mnuCC->text(), QString("&Cartella clinica"));
    QCOMPARE(view[1], s->mnuStoria);
    QCOMPARE(s->mnuStoria->text(), QString("&Storia delle modifiche"));
    QVERIFY(view[2]->isSeparator() && view[3]->isSeparator());
    QCOMPARE(view[4]->text(), QString("&Manuale"));
    QCOMPARE(s->mnuprint->text(), QString("S&tampa"));
    QCOMPARE(s->mnuHelp->text(), QString("?"));
    QCOMPARE(s->mnuEdit->text(), QString("&Analisi"));
    // The action exists and has its text, but the menu does not offer it.
    QVERIFY(!s->mnuEdit->isVisible());
}

// Goes from refused to accepted input on the same card. A refused field is emptied and gets the
// focus back, so the user is held at the place of the error.
void TestCard::leavingAFieldChecksNamesAndDates() {
    Card c;
    c.type(1, "123");
    c.leave(1);
    QCOMPARE(c.texts(), QStringList{kInvalidName});
    QCOMPARE(c.fx.platform.boxes[0].style, 0);
    QCOMPARE(c.fx.platform.boxes[0].title, QString("Dentarc"));
    QCOMPARE(c.f(1)->text(), QString());
    QCOMPARE(c.card->focusWidget(), c.f(1));

    c.fx.platform.clear();
    // A surname with a digit in it is not a number and passes. The next line moves the focus to
    // field 6, which is when this field is left and checked.
    c.type(1, "Rossi2");
    c.type(6, "31 2 90");
    c.leave(6);
    QCOMPARE(c.texts(), QStringList{kBadBirth});
    QCOMPARE(c.f(1)->text(), QString("Rossi2"));
    QCOMPARE(c.f(6)->text(), QString());
    QCOMPARE(c.card->focusWidget(), c.f(6));

    // The listed forms pass; blanks and a bad radiograph date do not.
    c.fx.platform.clear();
    c.type(6, "3 1 90");
    c.leave(6);
    c.type(7, "03/01/1990");
    c.leave(7);
    QVERIFY(c.texts().isEmpty());
    // Blanks are not treated as an empty date: they are refused, and the field is then truly
    // emptied.
    c.f(7)->setText("   ");
    c.leave(7);
    QCOMPARE(c.texts(), QStringList{kBadDate});
    QCOMPARE(c.f(7)->text(), QString());
    // The tracing date is not tested on leaving a field.
    c.fx.platform.clear();
    c.type(8, "abc");
    c.leave(8);
    QVERIFY(c.texts().isEmpty());
    QCOMPARE(c.f(8)->text(), QString("abc"));
    // The typed date is stored as a date and shown in the full form.
    c.type(7, "2 12 00");
    c.leave(7);
    // Field 8 still holds "abc", which the next move would try to save as a date. It is emptied so
    // that the row can be written.
    c.f(8)->clear();
    // The fixture has one row, so this goes past the end, which still counts as success. Leaving
    // the row saves it, and seeking patient 1 again reloads the fields from storage, which is what
    // brings the full form of the dates.
    QVERIFY(c.card->Data1->MoveNext());
    QVERIFY(SeekPatient(*c.card->Data1, "1"));
    QCOMPARE(c.f(6)->text(), QString("03/01/1990"));
    QCOMPARE(c.f(7)->text(), QString("02/12/2000"));
    // The column holds the year-month-day form: "3 1 90" was read as 3 January 1990.
    QCOMPARE(c.stored("Data di nascita", 1).toString(), QString("1990-01-03"));
}

// A single focus change checks the names and both dates, not just the field that is left. The
// three bad texts are set without moving the focus, so their messages arrive together.
void TestCard::twoFailuresGiveTwoMessages() {
    Card c;
    // Gives the change to field 9 below a starting point, so that one departure takes place after
    // the bad texts are in.
    c.f(2)->setFocus();
    c.f(1)->setText("12,5");
    c.f(6)->setText("0");
    c.f(7)->setText("abc");
    c.f(9)->setFocus(Qt::TabFocusReason);
    QCOMPARE(c.texts(), (QStringList{kInvalidName, kBadBirth, kBadDate}));
    // The boxes come in field order and the last failing field ends with the focus, here the
    // radiograph date, although the user was heading for field 9.
    QCOMPARE(c.card->focusWidget(), c.f(7));
    for (int i : {1, 6, 7})
        QCOMPARE(c.f(i)->text(), QString());
}

// The tracing date is checked by a click or a movement on the free surface. The two differ: a
// click writes "0" and brings the focus to the field, a movement writes today's date and leaves
// the focus alone.
void TestCard::tracingDateOnClickThenMouseMove() {
    Card c;
    c.f(8)->setText("31 2 90");
    c.f(1)->setFocus();
    c.clickWindow();
    QCOMPARE(c.texts(), QStringList{kBadDate});
    QCOMPARE(c.f(8)->text(), QString("0"));
    QCOMPARE(c.card->focusWidget(), c.f(8));
    // The "0" is found again at the next movement and replaced by today.
    c.f(1)->setFocus();
    c.moveOverWindow();
    // Two entries because the list was not cleared: the first is from the click, the second from
    // the movement that found the "0", which is no date either.
    QCOMPARE(c.texts(), (QStringList{kBadDate, kBadDate}));
    QCOMPARE(c.f(8)->text(), today());
    QCOMPARE(c.card->focusWidget(), c.f(1));
    // Names and dates are checked on both occasions too.
    c.fx.platform.clear();
    c.f(2)->setText("-4");
    c.moveOverWindow();
    QCOMPARE(c.texts(), QStringList{kInvalidName});
    QCOMPARE(c.f(2)->text(), QString());
}

void TestCard::movementOverControlsChecksNothing() {
    Card c;
    c.f(1)->setText("123");
    // Over a label, a command label and the toolbar: not the window's surface.
    for (QWidget* w :
         {static_cast<QWidget*>(c.card->lblLabels[1]), static_cast<QWidget*>(c.card->lblLista),
          static_cast<QWidget*>(c.card->Toolbar1)}) {
        // The point of the control is translated into the surface's coordinates and the events are
        // sent to the surface itself, which must judge by position whether the mouse is over a
        // control.
        const QPoint p = w->mapTo(c.card->surface(), QPoint(2, 2));
        mouse(c.card->surface(), QEvent::MouseMove, p);
        click(c.card->surface(), p);
    }
    QVERIFY(c.texts().isEmpty());
    QCOMPARE(c.f(1)->text(), QString("123"));
    // The same text is refused once the mouse is over free space. Without this step the silence
    // above could also mean that the check was not working at all.
    c.moveOverWindow();
    QCOMPARE(c.texts(), QStringList{kInvalidName});
}

// Shows the age by three routes in turn: leaving a field, clicking the window and moving the mouse
// over it.
void TestCard::ageOnCard() {
    Card c;
    c.fill("Rossi", "Anna", "03/01/1990", "02/12/2000");
    c.leave(7);
    for (QLabel* l :
         {c.card->Label1, c.card->Label2, c.card->Label3, c.card->Label4, c.card->Label5})
        QVERIFY(!l->isHidden());
    QCOMPARE(c.card->Label2->text(), QString("10"));
    QCOMPARE(c.card->Label4->text(), QString("11"));
    // The chart computes the age of its own row when placed on it: the card
    // writes nothing into it.
    QVERIFY(!forms().isLoaded<frmCartellaClinica>());
    // A window click shows the age.
    c.f(6)->setText("10/02/1920");
    c.f(7)->setText("3 11 2021");
    c.clickWindow();
    QCOMPARE(c.card->Label2->text(), QString("101"));
    QCOMPARE(c.card->Label4->text(), QString("9"));
    // The longer number does not run into the next label.
    QVERIFY(c.card->Label2->geometry().right() < c.card->Label3->geometry().left());
    QVERIFY(c.card->Label2->fontMetrics().horizontalAdvance("101") <=
            c.card->Label2->contentsRect().width());
    // The mouse-movement variant does the same.
    c.f(6)->setText("1 1 2020");
    c.f(7)->setText("1 6 1999");
    c.moveOverWindow();
    // (1999 - 2020) * 12 + (6 - 1) = -247 months, that is -20 years and -7 months. A radiograph
    // earlier than the birth is displayed with its sign and is not refused.
    QCOMPARE(c.card->Label2->text(), QString("-20"));
    QCOMPARE(c.card->Label4->text(), QString("-7"));
}

// One empty date is not enough to hide the age: the labels keep their last value until both dates
// are empty or the row changes.
void TestCard::ageLabelsHideOnEmptyDatesAndRowChange() {
    Card c;
    addPatient(c.fx.db(), 2, "Verdi");
    c.fill("Rossi", "Anna", "03/01/1990", "02/12/2000");
    // Leaving the surname is enough to show the age, since the calculation is not tied to leaving
    // one of the dates.
    c.leave(1);
    QVERIFY(!c.card->Label2->isHidden());
    // Clearing only the radiograph date leaves the last age.
    c.f(7)->clear();
    c.leave(7);
    QVERIFY(!c.card->Label2->isHidden());
    QCOMPARE(c.card->Label2->text(), QString("10"));
    // A focus change with both dates empty hides it.
    c.f(6)->clear();
    c.leave(6);
    QVERIFY(c.card->Label2->isHidden());
    // Shown when the window becomes active with both dates, hidden by a row
    // change.
    c.fill("Rossi", "Anna", "03/01/1990", "02/12/2000");
    // The active window is cleared first, so that the next call is a real activation and the card
    // reacts to it.
    forms().setActive(nullptr);
    forms().setActive(c.card);
    QVERIFY(!c.card->Label2->isHidden());
    QVERIFY(c.card->Data1->MoveNext());
    QVERIFY(c.card->Label2->isHidden());
}

void TestCard::doubleClickGivesTodayOnce() {
    Card c;
    c.f(8)->clear();
    // The double click is on the surname, yet the tracing date is the field that is filled. This
    // happens only while it is empty, as the second double click shows.
    QTest::mouseDClick(c.f(1), Qt::LeftButton);
    QCOMPARE(c.f(8)->text(), today());
    c.f(8)->setText("01/01/2001");
    QTest::mouseDClick(c.f(5), Qt::LeftButton);
    QCOMPARE(c.f(8)->text(), QString("01/01/2001"));
}

// The two boxes exclude each other and may both be empty. The hidden field 3 holds "X" while one
// is ticked and nothing otherwise, and the completeness test that includes the sex follows it.
void TestCard::sexRuleAndMarker() {
    Card c;
    addPatient(c.fx.db(), 2, "Verdi");
    c.fill("Rossi", "Anna", "03/01/1990", "02/12/2000");
    QCOMPARE(c.f(3)->text(), QString("X"));  // the demonstration patient is female
    QTest::mouseClick(c.card->Check1, Qt::LeftButton);
    QVERIFY(c.card->Check1->isChecked());
    QVERIFY(!c.card->Check2->isChecked());
    QCOMPARE(c.f(3)->text(), QString("X"));
    QTest::mouseClick(c.card->Check2, Qt::LeftButton);
    QVERIFY(!c.card->Check1->isChecked());
    QCOMPARE(c.f(3)->text(), QString("X"));
    QVERIFY(c.card->DatiIndispensabiliConSesso());
    // Check2 is already ticked, so this click clears it and leaves neither box ticked. From here
    // on the two completeness tests give different answers.
    QTest::mouseClick(c.card->Check2, Qt::LeftButton);
    QCOMPARE(c.f(3)->text(), QString());
    QVERIFY(!c.card->DatiIndispensabiliConSesso());
    QVERIFY(c.card->DatiIndispensabili());
    // A character key ticks the box; it never unticks it.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Space, Qt::Key_Space, Qt::Key_Return}) {
        QTest::keyClick(c.card->Check1, key);
        QVERIFY(c.card->Check1->isChecked());
    }
    QTest::keyClick(c.card->Check2, Qt::Key_5);
    QVERIFY(c.card->Check2->isChecked());
    QVERIFY(!c.card->Check1->isChecked());
    // The marker follows the boxes of the row on display.
    QVERIFY(c.card->Data1->MoveNext());
    QVERIFY(!c.card->Check1->isChecked() && !c.card->Check2->isChecked());
    QCOMPARE(c.f(3)->text(), QString());
    QVERIFY(c.card->Data1->MovePrevious());
    QVERIFY(c.card->Check2->isChecked());
    QCOMPARE(c.f(3)->text(), QString("X"));
    QCOMPARE(c.stored("Femminile", 1).toInt(), 1);
    QCOMPARE(c.stored("Maschile", 1).toInt(), 0);
}

// needsSex marks the commands that also demand a ticked sex box. focusSurname marks those that
// move the focus to the surname after a refusal; the others leave it where it was.
void TestCard::completenessOfEachCommand_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("needsSex");
    QTest::addColumn<bool>("focusSurname");
    QTest::newRow("Menu") << "Menu" << false << false;
    QTest::newRow("Cerca") << "Cerca" << false << false;
    QTest::newRow("Elenco") << "Elenco" << false << false;
    QTest::newRow("Nuovo") << "Nuovo" << false << false;
    QTest::newRow("CartellaCl") << "CartellaCl" << false << true;
    QTest::newRow("Camera") << "Camera" << false << true;
    QTest::newRow("Schermo") << "Schermo" << true << true;
    QTest::newRow("Analisi") << "Analisi" << true << true;
}

void TestCard::completenessOfEachCommand() {
    QFETCH(QString, command);
    QFETCH(bool, needsSex);
    QFETCH(bool, focusSurname);
    Card c;
    QAction* button = c.card->Toolbar1->findChild<QAction*>(command);
    QVERIFY(button);
    auto expectRefused = [&] {
        QCOMPARE(c.texts(), QStringList{kIncomplete});
        QCOMPARE(c.fx.platform.boxes[0].style, 48);
        QCOMPARE(c.fx.platform.boxes[0].title, QString("Richiesta dati"));
        QVERIFY(c.card->isVisible());
        QCOMPARE(forms().active(), c.card);
        // The focus was put on field 9 before the command ran, so finding it there means that the
        // refusal did not move it.
        QCOMPARE(c.card->focusWidget(), focusSurname ? c.f(1) : c.f(9));
    };
    // Without the radiograph date every command is refused.
    c.fill("Rossi", "Anna", "03/01/1990", "");
    c.f(9)->setFocus();
    button->trigger();
    expectRefused();
    // With every field but the sex, only Schermo and Analisi are refused.
    c.fx.platform.clear();
    c.f(7)->setText("02/12/2000");
    // The fixture's patient is stored as female, so the box has to be cleared to make the sex the
    // one thing missing.
    c.card->Check2->setChecked(false);
    QCOMPARE(c.f(3)->text(), QString());
    c.f(9)->setFocus();
    button->trigger();
    if (needsSex) {
        expectRefused();
    } else {
        QVERIFY(!c.texts().contains(kIncomplete));
        QCOMPARE(c.fx.platform.boxes.size(), 0);
    }
    // A blank text is present for the test.
    if (needsSex) {
        c.fx.platform.clear();
        // A single blank satisfies the completeness test for the name, so with the sex given the
        // command is no longer refused for missing data.
        c.f(2)->setText(" ");
        c.card->Check1->setChecked(true);
        button->trigger();
        QVERIFY(!c.texts().contains(kIncomplete));
    }
}

// Follows the three outcomes of the delete command: declined, confirmed on an ordinary row, and
// confirmed on the first row, which is kept because it carries the program's settings.
void TestCard::cancellaOutcomes() {
    Card c;
    addPatient(c.fx.db(), 2, "Verdi");
    addPatient(c.fx.db(), 3, "Bianchi");
    QVERIFY(c.card->Data1->Refresh());
    QAction* cancella = c.card->toolbarButton(3);
    // No: nothing changes.
    QVERIFY(SeekPatient(*c.card->Data1, "2"));
    // No answer is queued here, and the result has to be the same as a No.
    cancella->trigger();
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QCOMPARE(c.fx.platform.boxes[0].text, QString("Cancellare tutti i dati in questa scheda?"));
    // The second button is the default, so pressing Enter without reading does not delete the row.
    QCOMPARE(c.fx.platform.boxes[0].style, Mb::YesNo + Mb::DefaultButton2);
    QCOMPARE(c.fx.platform.boxes[0].title, QString("Attenzione!"));
    QCOMPARE(c.fx.scalar("SELECT count(*) FROM Pazienti").toInt(), 3);
    QCOMPARE(c.f(0)->text(), QString("2"));
    // Yes on another row: deleted, and the card is emptied for a new
    // patient; it never falls on the first row, which holds the settings.
    c.fx.platform.clear();
    c.fx.platform.answers << Mb::Yes;
    cancella->trigger();
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QCOMPARE(c.fx.scalar("SELECT count(*) FROM Pazienti WHERE ID = 2").toInt(), 0);
    QCOMPARE(c.f(0)->text(), QString());
    QCOMPARE(c.f(1)->text(), QString());
    QVERIFY(c.card->Data1->isNewRow());
    QVERIFY(c.fx.patient.isNew());
    // Taken before the new patient is typed. If the emptied card were still tied to the first row,
    // the move below would write "Nuovi" over this value.
    const QVariant settings = c.stored("cognome", 1);
    c.type(1, "Nuovi");
    c.type(2, "Anna");
    c.type(6, "1 1 80");
    c.type(7, "1 1 20");
    // Moving away is what saves the new row: the patient must appear as one added row while the
    // first keeps its surname.
    QVERIFY(c.card->Data1->MoveFirst());
    QCOMPARE(c.stored("cognome", 1), settings);
    QCOMPARE(c.fx.scalar("SELECT count(*) FROM Pazienti WHERE cognome = 'Nuovi'").toInt(), 1);
    // Yes on the first row: the warning, nothing deleted.
    QVERIFY(SeekPatient(*c.card->Data1, "1"));
    c.fx.platform.clear();
    c.fx.platform.answers << Mb::Yes;
    cancella->trigger();
    QCOMPARE(c.texts(),
             (QStringList{"Cancellare tutti i dati in questa scheda?",
                          "L'eliminazione di questo record del database potrebbe generare un "
                          "errore: cancellare manualmente i campi eventualmente riempiti."}));
    QCOMPARE(c.fx.platform.boxes[1].style, 0);
    QCOMPARE(c.fx.platform.boxes[1].title, QString("Dentarc"));
    // Three rows at the start, less the deleted one, plus "Nuovi", makes three again. The refused
    // deletion changes nothing.
    QCOMPARE(c.fx.scalar("SELECT count(*) FROM Pazienti").toInt(), 3);
}

// The settings row is protected twice: the card's command declines to delete it, and the record
// set refuses by itself with its own error code, for callers that do not go through the card.
void TestCard::settingsRowNeverDeleted() {
    Card c;
    addPatient(c.fx.db(), 5, "Verdi");
    const QVariant taratura = c.stored("Taratura", 1);
    const QVariant int1 = c.stored("int1", 1);
    // If the value were empty, the later comparison would succeed even after a loss and prove
    // nothing.
    QVERIFY(!int1.toString().isEmpty());
    // Even when the position text does not say "Record: 1" (the card stood on
    // a new row before), the card refuses the settings row.
    QVERIFY(c.card->Data1->AddNew());
    QVERIFY(c.card->Data1->MoveFirst());
    c.fx.platform.answers << Mb::Yes;
    c.card->cmdCancella();
    QCOMPARE(c.fx.scalar("SELECT count(*) FROM Pazienti WHERE ID = 1").toInt(), 1);
    // The store itself refuses it, whatever window asks.
    c.fx.platform.clear();
    RecordSet other(c.fx.db(), RecordSet::Cursor::Table, "Pazienti");
    // A refreshed set stands on its first row, here ID 1, so the deletion that follows is aimed at
    // the settings.
    QVERIFY(other.Refresh());
    QVERIFY(!other.Delete());
    QCOMPARE(other.lastError(), RecordSet::kErrSettingsRow);
    QCOMPARE(c.stored("Taratura", 1), taratura);
    QCOMPARE(c.stored("int1", 1), int1);
    // Another row is deleted as usual; the settings stay on the lowest ID.
    QVERIFY(other.MoveNext());
    QVERIFY(other.Delete());
    QCOMPARE(c.fx.scalar("SELECT MIN(ID) FROM Pazienti").toInt(), 1);
}

void TestCard::nuovoDisablesCancellaForGood() {
    Card c;
    c.f(7)->clear();  // incomplete: Nuovo still disables the button first
    // The order inside the command matters: the delete button is disabled before the completeness
    // check, so it stays disabled even though the command is then refused.
    c.card->toolbarButton(7)->trigger();
    QVERIFY(!c.card->toolbarButton(3)->isEnabled());
    QCOMPARE(c.texts(), QStringList{kIncomplete});
    c.fx.platform.clear();
    c.f(7)->setText("02/12/2000");
    c.card->cmdNuovo();
    QVERIFY(c.card->Data1->isNewRow());
    QCOMPARE(c.f(0)->text(), QString());
    QCOMPARE(c.f(1)->text(), QString());
    QCOMPARE(c.card->focusWidget(), c.f(1));
    // The edit made before went with the row.
    QCOMPARE(c.stored("Data RX", 1).toString(), QString("2000-12-02"));
    c.fill("Verdi", "Luca", "1 1 80", "1 1 20");
    // Leaving the new row stores it. From here the card stands on an ordinary saved row again, and
    // the delete button must still be disabled.
    QVERIFY(c.card->Data1->MoveFirst());
    forms().setActive(nullptr);
    // Going to another window and back activates the card again, which must not enable the button
    // either.
    forms().show(forms().get<frmInizio>());
    forms().show(c.card);
    QVERIFY(!c.card->toolbarButton(3)->isEnabled());
    QCOMPARE(c.fx.scalar("SELECT count(*) FROM Pazienti WHERE cognome = 'Verdi'").toInt(), 1);
}

void TestCard::elencoWritesBeforeTheListReads() {
    Card c;
    addPatient(c.fx.db(), 2, "Verdi");
    QVERIFY(c.card->Data1->Refresh());
    QVERIFY(SeekPatient(*c.card->Data1, "2"));
    c.f(1)->setText("Verdini");
    // The list is created before the edit is saved, so finding "Verdini" in it means that it read
    // the row after the command had written it.
    frmElenco* list = forms().get<frmElenco>();
    c.card->lblLista->clicked();
    QVERIFY(SeekPatient(*list->Data1, "2"));
    QCOMPARE(list->Data1->Fields("Cognome").toString(), QString("Verdini"));
    QVERIFY(list->isVisible());
    QVERIFY(!c.card->isVisible());
    // The card stays on its patient, never past the last row.
    QVERIFY(!c.card->Data1->Eof());
    QCOMPARE(c.card->Data1->Fields("ID").toInt(), 2);
}

// The chart is found by the patient's ID, which a new row does not have until it is stored. The
// command therefore has to save first, take the ID given by the database and position the chart
// with it.
void TestCard::chartOnNewRowAndLargeId() {
    Card c;
    // A new row has no ID until it is written: "Camera" writes it first.
    QVERIFY(c.card->Data1->AddNew());
    c.fill("Nuovi", "Pia", "3 1 90", "2 12 00");
    QAction* camera = c.card->toolbarButton(2);
    camera->trigger();
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart && chart->isVisible());
    QVERIFY(!c.card->isVisible());
    const int id = c.fx.scalar("SELECT ID FROM Pazienti WHERE cognome = 'Nuovi'").toInt();
    // Above 1 means that the new patient got a row of its own and did not land on the settings
    // row.
    QVERIFY(id > 1);
    QCOMPARE(chart->Data1->Fields("ID").toInt(), id);
    QCOMPARE(c.f(0)->text(), QString::number(id));
    // An ID beyond 16 bits.
    addPatient(c.fx.db(), 40000, "Grandi");
    // 40000 is greater than 32767, the largest signed 16-bit value, so an ID kept in such a type
    // on its way to the chart would be damaged.
    QVERIFY(SeekPatient(*c.card->Data1, "40000"));
    c.f(2)->setText("Ada");
    // "Camera" hid the card, so it is shown again before its next command.
    forms().show(c.card);
    c.card->Label7->clicked();
    QCOMPARE(chart->Data1->Fields("ID").toInt(), 40000);
    QCOMPARE(c.f(0)->text(), QString("40000"));
    QCOMPARE(c.stored("Nome", 40000).toString(), QString("Ada"));
    QVERIFY(c.fx.platform.boxes.isEmpty());
}

void TestCard::schermoAndAnalisiPositionTheSheet() {
    Card c;
    addPatient(c.fx.db(), 2, "Verdi");
    QVERIFY(c.card->Data1->Refresh());
    // The last row is the delicate case: a save that also stepped forward would leave the card
    // without a current row, and the sheet could not be placed on this patient.
    QVERIFY(SeekPatient(*c.card->Data1, "2"));  // the last row
    c.card->Check1->setChecked(true);
    c.f(9)->setText("Dott. Neri");
    c.card->toolbarButton(1)->trigger();  // Schermo
    QVERIFY(c.fx.platform.boxes.isEmpty());
    QCOMPARE(c.stored("Operatore", 2).toString(), QString("Dott. Neri"));
    frmPunti* sheet = forms().find<frmPunti>();
    // The sheet is loaded and positioned but stays hidden, and the card remains the active window.
    QVERIFY(sheet && !sheet->isVisible());
    QCOMPARE(sheet->Data1->Fields("ID").toInt(), 2);
    QCOMPARE(c.f(0)->text(), QString("2"));
    QCOMPARE(forms().active(), c.card);
    // Analisi, from the first row.
    QVERIFY(SeekPatient(*c.card->Data1, "1"));
    c.f(9)->setText("Dott. Blu");
    c.card->toolbarButton(9)->trigger();
    QVERIFY(c.fx.platform.boxes.isEmpty());
    QCOMPARE(c.stored("Operatore", 1).toString(), QString("Dott. Blu"));
    QCOMPARE(sheet->Data1->Fields("ID").toInt(), 1);
    QCOMPARE(c.f(0)->text(), QString("1"));
    QVERIFY(!sheet->isVisible());
    QVERIFY(c.card->isVisible());
}

// The patients have the IDs 1 to 25 without gaps, so position and ID coincide and ID 13 must read
// "Record: 13".
void TestCard::recordPositionText() {
    Card c;
    for (int id = 2; id <= 25; ++id)
        addPatient(c.fx.db(), id, QString("P%1").arg(id));
    QVERIFY(c.card->Data1->Refresh());
    QCOMPARE(c.card->recordPositionText(), QString("Record: 1"));
    QVERIFY(c.card->Data1->MoveLast());
    QCOMPARE(c.card->recordPositionText(), QString("Record: 25"));
    // Without a current row the text keeps its value.
    QVERIFY(c.card->Data1->MoveNext());
    QCOMPARE(c.card->recordPositionText(), QString("Record: 25"));
    QVERIFY(SeekPatient(*c.card->Data1, "13"));
    QCOMPARE(c.card->recordPositionText(), QString("Record: 13"));
}

void TestCard::menusAndPrinting() {
    Card c;
    // "Manuale" opens the guide; "?" says how to fill the card.
    c.card->mnuHelpContents->trigger();
    frmGuida* guide = forms().find<frmGuida>();
    QVERIFY(guide && guide->isVisible());
    QVERIFY(guide->txtGuida->source().toLocalFile().endsWith("guida/index.html"));
    // The guide is unloaded and the card brought back, so that the next menu commands start from
    // the card as the shown window.
    forms().unload(guide);
    forms().show(c.card);
    c.card->mnuHelp->trigger();
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QCOMPARE(c.fx.platform.boxes[0].text,
             QString("Una volta riempita la scheda  per inserire nel database di Dentarc "
                     "l'immagine precedentemente archiviata in una propria cartellina fare click "
                     "sul pulsante 'Camera': si aprirà la cartella clinica.  Dalla  sezione "
                     "'archivio immagini', ricercare selezionare e caricare l'immagine col "
                     "pulsante 'Load picture'. Per poter elaborare l'immagine così memorizzata "
                     "premere il pulsante 'Elabora immagine'."));
    for (const auto& b : c.fx.platform.boxes) {
        QCOMPARE(b.style, 0);
        QCOMPARE(b.title, QString("Dentarc"));
    }
    // Printing: cancelled prints nothing, confirmed prints the card.
    c.fx.platform.clear();
    // With no file queued in the platform the print dialog counts as cancelled, so nothing may be
    // printed and no message shown.
    c.card->mnuprint->trigger();
    QVERIFY(c.fx.platform.printed.isEmpty());
    QVERIFY(c.fx.platform.boxes.isEmpty());
    const QString pdf = c.fx.dir() + "/scheda.pdf";
    c.fx.platform.printFiles << pdf;
    c.card->mnuprint->trigger();
    QCOMPARE(c.fx.platform.printed.size(), 1);
    // The printed picture has the size of the whole window, which shows that the card itself is
    // printed and not a part of it.
    QCOMPARE(c.fx.platform.printed[0].size(), c.card->size());
    QVERIFY(QFileInfo(pdf).size() > 0);
    // "&Cartella clinica" is the command of the same name.
    c.card->mnuCC->trigger();
    QVERIFY(forms().find<frmCartellaClinica>()->isVisible());
}

void TestCard::closeBoxEndsProgramAndSaves() {
    Card c;
    // The points sheet is loaded without being shown and the list has been shown, so closing the
    // card has to unload windows in different states before the list of loaded ones is empty.
    forms().get<frmPunti>();
    forms().show(forms().get<frmElenco>());
    forms().show(c.card);
    // Left unsaved on purpose: closing has to write it before the program ends.
    c.f(5)->setText("06 1234567");
    c.card->close();
    QCOMPARE(c.fx.platform.quitCount, 1);
    QVERIFY(forms().loaded().isEmpty());
    QCOMPARE(c.stored("Telefono", 1).toString(), QString("06 1234567"));
}

void TestCard::failedSaveKeepsEditsAndProgram_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("viaEsci");
    QTest::newRow("bad date, close box") << false << false;
    QTest::newRow("bad date, Esci") << false << true;
    QTest::newRow("read-only file, close box") << true << false;
}

// Closing saves the row first and must stop if that fails, before a window is unloaded or the end
// of the program is requested. The failure comes either from a date that does not exist or from a
// connection that refuses writes.
void TestCard::failedSaveKeepsEditsAndProgram() {
    QFETCH(bool, readOnly);
    QFETCH(bool, viaEsci);
    if (readOnly && Fixture::onServer())
        QSKIP("a read-only file is a file's own");
    Card c;
    // The pointer is kept so that the comparison after the failed close can show that it is the
    // same window, not one unloaded and created anew.
    frmInizio* menu = forms().get<frmInizio>();
    c.f(2)->setText("Demetra");
    if (readOnly)
        QVERIFY(QSqlQuery(c.fx.db().connection()).exec("PRAGMA query_only = ON"));
    else
        c.f(6)->setText("31 2 90");
    if (viaEsci)
        c.card->mnuFileExit->trigger();
    else
        c.card->close();
    QCOMPARE(c.fx.platform.quitCount, 0);
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QVERIFY(c.fx.platform.boxes[0].text.startsWith(kDataError));
    // A description must follow the fixed beginning, or the user would be told of an error without
    // its cause.
    QVERIFY(c.fx.platform.boxes[0].text.size() > kDataError.size());
    // Every window is still there, the card shown with what was typed.
    QVERIFY(forms().isLoaded<frmScheda>());
    QCOMPARE(forms().find<frmInizio>(), menu);
    QVERIFY(c.card->isVisible());
    QCOMPARE(c.f(2)->text(), QString("Demetra"));
    if (!readOnly)
        QCOMPARE(c.f(6)->text(), QString("31 2 90"));
    // Corrected, the next close ends the program with the row written.
    if (readOnly)
        QVERIFY(QSqlQuery(c.fx.db().connection()).exec("PRAGMA query_only = OFF"));
    else
        c.f(6)->setText("28 2 90");
    c.card->close();
    QCOMPARE(c.fx.platform.quitCount, 1);
    QCOMPARE(c.stored("Nome", 1).toString(), QString("Demetra"));
}

void TestCard::trappedCommandKeepsTheCard() {
    Card c;
    c.f(2)->setText("Demetra");
    c.f(7)->setText("1 13 90");  // not checked before the commit
    c.card->lblLista->clicked();
    // The failed save shows the first box with its description, and the interrupted command then
    // shows the general critical one.
    QCOMPARE(c.fx.platform.boxes.size(), 2);
    QVERIFY(c.fx.platform.boxes[0].text.startsWith(kDataError));
    QCOMPARE(c.fx.platform.boxes[1].text, QString("Dentarc ha intercettato un errore!"));
    QCOMPARE(c.fx.platform.boxes[1].style, int(Mb::Critical));
    QCOMPARE(c.fx.platform.boxes[1].title, QString("Dentarc"));
    QVERIFY(forms().isLoaded<frmScheda>());
    QVERIFY(c.card->isVisible());
    // The list may have been loaded before the save failed. What matters is that it was not shown
    // in place of the card.
    QVERIFY(!forms().isLoaded<frmElenco>() || !forms().find<frmElenco>()->isVisible());
    QCOMPARE(c.fx.platform.quitCount, 0);
    QCOMPARE(c.f(2)->text(), QString("Demetra"));
    QCOMPARE(c.f(7)->text(), QString("1 13 90"));
    QCOMPARE(c.f(0)->text(), QString("1"));
    // Corrected, the command goes through.
    c.f(7)->setText("1 12 90");
    c.card->lblLista->clicked();
    QVERIFY(forms().find<frmElenco>()->isVisible());
    QCOMPARE(c.stored("Nome", 1).toString(), QString("Demetra"));
}

void TestCard::editOfRowDeletedElsewhere_data() {
    QTest::addColumn<bool>("byThisProgram");
    QTest::addColumn<int>("choice");  // after two attempts cancelled
    QTest::newRow("another program, saved as new") << false << int(Mb::Yes);
    QTest::newRow("another program, dropped") << false << int(Mb::No);
    QTest::newRow("another window, saved as new") << true << int(Mb::Yes);
}

// Every attempt to save a row that vanished says so and asks; the typed
// values stay until the user chooses a new patient or to drop them.
void TestCard::editOfRowDeletedElsewhere() {
    QFETCH(bool, byThisProgram);
    QFETCH(int, choice);
    Card c;
    addPatient(c.fx.db(), 2, "Verdi");
    QVERIFY(c.card->Data1->Refresh());
    QVERIFY(SeekPatient(*c.card->Data1, "2"));
    // Leaves an unsaved edit on the card, so the next move has to write to a row that will be gone
    // by then.
    c.type(5, "333 1234567");
    if (byThisProgram) {
        frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
        QVERIFY(SeekPatient(*chart->Data1, "2"));
        // Deleting through a record set of the program and deleting by plain SQL lead to different
        // wording, because the card tells its user who removed the row.
        QVERIFY(chart->Data1->Delete());
    } else {
        QVERIFY(QSqlQuery(c.fx.db().connection()).exec("DELETE FROM Pazienti WHERE ID = 2"));
    }
    const QString said =
        byThisProgram ? "da un'altra finestra di Dentarc" : "da un altro programma";
    // No answer is queued, so both attempts count as cancelled. The second shows that the first
    // dropped neither the typed value nor the position: the question comes again and the card
    // still shows patient 2.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY(!c.card->Data1->MoveFirst());
        QCOMPARE(c.fx.platform.boxes.size(), attempt);
        const auto& box = c.fx.platform.boxes.last();
        QVERIFY(box.text.startsWith(kDataError));
        QVERIFY2(box.text.contains("eliminata " + said), qPrintable(box.text));
        QVERIFY(box.text.contains("Salvare i dati della finestra come nuovo paziente?"));
        QCOMPARE(box.style, Mb::YesNoCancel + Mb::Exclamation);
        QCOMPARE(c.f(5)->text(), QString("333 1234567"));
        QCOMPARE(c.f(0)->text(), QString("2"));
    }
    c.fx.platform.answers = {choice};
    // The same move succeeds once the user has chosen, whether the data is saved as a new patient
    // or dropped.
    QVERIFY(c.card->Data1->MoveFirst());
    QCOMPARE(c.fx.platform.boxes.size(), 3);
    QCOMPARE(c.fx.scalar("SELECT count(*) FROM Pazienti WHERE ID = 2").toInt(), 0);
    const int copies =
        c.fx.scalar("SELECT count(*) FROM Pazienti WHERE Telefono = '333 1234567'").toInt();
    // A Yes must store the untouched fields along with the edited telephone, so the surname, name
    // and birth date are read back too.
    if (choice == Mb::Yes) {
        // The whole card as it was, under a new ID.
        QCOMPARE(copies, 1);
        QCOMPARE(c.fx.scalar("SELECT cognome || ' ' || Nome || ' ' || \"data di nascita\" "
                             "FROM Pazienti WHERE Telefono = '333 1234567'")
                     .toString(),
                 QString("Verdi Anna 1980-05-01"));
        QVERIFY(c.fx.scalar("SELECT ID FROM Pazienti WHERE Telefono = '333 1234567'").toInt() > 2);
    } else {
        QCOMPARE(copies, 0);
    }
    // The card moved on and saves normally again.
    QCOMPARE(c.f(0)->text(), QString("1"));
    c.type(5, "06 555");
    QVERIFY(c.card->Data1->MoveNext());
    QCOMPARE(c.stored("Telefono", 1).toString(), QString("06 555"));
    QCOMPARE(c.fx.platform.boxes.size(), 3);
}

void TestCard::unknownColumnFailsLoudly() {
    Fixture fx;
    QWidget host;
    RecordSet set(fx.db(), RecordSet::Cursor::Table, "Pazienti");
    auto* box = new QLineEdit(&host);
    // A wrong name is reported when the control is bound, before data is read, so a misspelling
    // cannot pass as an empty field.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Bound::text(&set, box, "Cognomi"));
    RecordSet view(fx.db(), RecordSet::Cursor::Dynaset, "IDFirst");
    // "Operatore" is a column of the table but not of this view, so names are checked against the
    // source that the set really reads.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Bound::text(&view, box, "Operatore"));
    Bound::text(&view, box, "cognome");  // a column of the view, any case
    QVERIFY(view.Refresh());
    QCOMPARE(box->text(), QString("Paziente"));
    // The storage does not take a double-quoted unknown name for a text.
    QSqlQuery q(fx.db().connection());
    // If the unknown name were taken as a text, the query would succeed and return the word
    // "Cognomi" for a row instead of its surname.
    QVERIFY(!q.exec("SELECT \"Cognomi\" FROM Pazienti"));
}

// A data error on the card goes through the handling the bound windows
// share: one box "Intercettato errore dei dati:" with the storage's
// description, and the error answered, so that the program's own report
// (a critical box) does not follow it.
void TestCard::dataErrorsAreShownOnceByTheWindow() {
    Card c;
    // Installed so that the program's own report is able to appear. A single box at the end then
    // proves that the window's handling prevented it.
    DataHandlers::installDefaultReporter(c.fx.db().session());
    addPatient(c.fx.db(), 2, "Verdi");
    QVERIFY(c.card->Data1->Refresh());
    QVERIFY(SeekPatient(*c.card->Data1, "2"));
    QCOMPARE(c.card->Data1->Fields("ID").toInt(), 2);
    // A date that is no date reaches the save without a check.
    c.f(6)->setText("31 2 90");
    QVERIFY(!c.card->Data1->UpdateRecord());
    // Removed before the comparisons, because a failing one leaves the test at once and would keep
    // the reporter installed.
    c.fx.db().session().setErrorReporter(nullptr);
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QVERIFY2(c.fx.platform.lastText().startsWith("Intercettato errore dei dati:"),
             qPrintable(c.fx.platform.lastText()));
    QCOMPARE(c.fx.platform.boxes[0].style, int(Mb::OKOnly));
    QCOMPARE(c.fx.platform.boxes[0].title, QString("Dentarc"));
    // A set without the shared handling reports through the program's
    // critical box instead.
    c.fx.platform.clear();
    DataHandlers::installDefaultReporter(c.fx.db().session());
    QSqlQuery drop(c.fx.db().connection());
    // Without its view the set cannot be read, which produces a data error in a set that no window
    // handles.
    QVERIFY(drop.exec("DROP VIEW IDFirst"));
    RecordSet list(c.fx.db(), RecordSet::Cursor::Dynaset, "IDFirst");
    QVERIFY(!list.Refresh());
    c.fx.db().session().setErrorReporter(nullptr);
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QCOMPARE(c.fx.platform.boxes[0].style, int(Mb::Critical));
}

// Without the mouse: Tab walks the card's fields from the top down, then its
// commands and the toolbar's pictures, each shown with the focus, and comes
// back round; Shift+Tab walks back; Enter and Space run a command.
void TestCard::tabWalksTheCardInReadingOrder() {
    Card c;
    c.f(1)->setFocus();
    QVERIFY(c.f(1)->hasFocus());
    QStringList walked{QApplication::focusWidget()->objectName()};
    // The limit keeps a focus chain that does not come back to the start from looping for good. A
    // full round is 15 controls and 9 buttons, 24 stops, well below 40.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString at = QApplication::focusWidget()->objectName();
        if (at == walked.first())
            break;
        walked << at;
    }
    // The disabled ID and the hidden marker are skipped, and the two sex boxes take the marker's
    // place between name and address.
    const QStringList fields = {"txtFields(1)", "txtFields(2)", "Check1",       "Check2",
                                "txtFields(4)", "txtFields(5)", "txtFields(6)", "txtFields(7)",
                                "txtFields(8)", "txtFields(9)", "Label7",       "lblLista",
                                "lblCerca",     "lblMnu",       "lblNuovo"};
    QCOMPARE(walked.mid(0, fields.size()), fields);
    // Then every picture of the toolbar, named for a screen reader.
    QStringList tools;
    for (QAction* a : c.card->Toolbar1->actions())
        tools << c.card->Toolbar1->widgetForAction(a)->objectName();
    // The equality proves that nothing else is in the chain and that the round was closed: a walk
    // that ran to the limit would have collected 41 names.
    QCOMPARE(walked.size(), fields.size() + tools.size());
    for (int i = 0; i < tools.size(); ++i) {
        QWidget* button = c.card->Toolbar1->widgetForAction(c.card->Toolbar1->actions()[i]);
        QCOMPARE(walked[fields.size() + i], button->objectName());
        QVERIFY(!button->accessibleName().isEmpty());
    }
    // Shift+Tab walks back.
    c.f(4)->setFocus();
    // Going back from the address must reach the second sex box, the reverse of the order found
    // above.
    QTest::keyClick(c.f(4), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), c.card->Check2);
    // Enter on the toolbar's "Cartella clinica" opens the chart on this patient.
    QWidget* chartButton =
        c.card->Toolbar1->widgetForAction(c.card->Toolbar1->findChild<QAction*>("CartellaCl"));
    chartButton->setFocus();
    QTest::keyClick(chartButton, Qt::Key_Return);
    // Polls for a while instead of testing at once, so the chart may also open after the key press
    // has been handled.
    QTRY_VERIFY(forms().isLoaded<frmCartellaClinica>() &&
                forms().find<frmCartellaClinica>()->isVisible());
}

// Generates a main function with a QApplication, which the widgets need. The moc output is
// included after it because a Q_OBJECT class defined in a source file has its generated code
// compiled there.
QTEST_MAIN(TestCard)
#include "tst_card.moc"
