// Every window placed on a patient shows that patient's facts, however it got
// there, and nothing typed is dropped on the way.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include "controls.h"
#include "design.h"
#include "fixture.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmGoniom.h"
#include "frmInizio.h"
#include "frmPunti.h"
#include "frmScheda.h"
#include "gridmodel.h"
#include "measureview.h"
#include "picturebox.h"
#include "recordset.h"
#include "recovery.h"
#include "recoverykeeper.h"
#include "recoveryoffer.h"
#include "schema.h"
#include "sync.h"
#include "tabcontrol.h"

namespace {

void insert(Database& db, qint64 id, const QString& surname, const QString& name,
            const QVariant& birth, const QVariant& rx) {
    QSqlQuery q(db.connection());
    q.prepare(
        "INSERT INTO Pazienti (ID, cognome, Nome, \"data di nascita\", \"data rx\") "
        "VALUES (?, ?, ?, ?, ?)");
    q.addBindValue(id);
    q.addBindValue(surname);
    q.addBindValue(name);
    q.addBindValue(birth);
    q.addBindValue(rx);
    if (!q.exec())
        qFatal("cannot add patient %lld", id);
}

QList<QLabel*> cardAge(frmScheda* card) {
    return {card->Label1, card->Label2, card->Label3, card->Label4, card->Label5};
}

QList<QLabel*> chartAge(frmCartellaClinica* chart) {
    return {chart->controls.get<QLabel>("Label1(0)"), chart->Label49,
            chart->controls.get<QLabel>("Label50"), chart->Label48,
            chart->controls.get<QLabel>("Label47")};
}

// The age the labels show, "" when they are hidden.
QString shownAge(const QList<QLabel*>& labels) {
    for (QLabel* l : labels)
        if (l->isHidden())
            return QString();
    return labels[1]->text() + "/" + labels[3]->text();
}

// Each label of the row stands clear of the next one and shows its whole text.
void checkRow(const QList<QWidget*>& row) {
    for (int i = 0; i < row.size(); ++i) {
        QWidget* w = row[i];
        if (auto* l = qobject_cast<QLabel*>(w))
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(),
                     qPrintable(l->objectName() + " clips " + l->text()));
        if (i + 1 < row.size())
            QVERIFY2(w->geometry().right() < row[i + 1]->geometry().left(),
                     qPrintable(w->objectName() + " runs into " + row[i + 1]->objectName()));
    }
}

void click(QWidget* w) {
    const QPoint at(3, 3);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, w->mapToGlobal(at), Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, text);
}

int patients(Fixture& fx) {
    return fx.scalar("SELECT count(*) FROM Pazienti").toInt();
}

QStringList texts(const Fixture& fx) {
    QStringList out;
    for (const auto& b : fx.platform.boxes)
        out << b.text;
    return out;
}

// The card shown as "Aggiungi nuovo paziente" of the main menu leaves it.
frmScheda* newCardFromMenu() {
    frmInizio* menu = forms().show<frmInizio>();
    click(menu->lblNuovo);
    frmScheda* card = forms().find<frmScheda>();
    if (!card || !card->isVisible() || !card->Data1->isNewRow())
        qFatal("the main menu did not open a new card");
    card->activateWindow();
    if (!QTest::qWaitForWindowActive(card))
        qFatal("the card did not become active");
    return card;
}

void checkBoxShowsWhole(QLineEdit* box) {
    QStyleOptionFrame option;
    option.initFrom(box);
    const int room = box->width() - 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
    QVERIFY2(box->fontMetrics().horizontalAdvance(box->text()) <= room,
             qPrintable(box->objectName() + " cuts " + box->text()));
}

}  // namespace

class TestRowFacts : public QObject {
    Q_OBJECT
private slots:
    void init() { unloadAllForms(); }
    void cleanup() { unloadAllForms(); }
    void ageFollowsTheRow_data();
    void ageFollowsTheRow();
    void newPatientWithRadiographDateTypedLast();
    void idsAndNamesFit();
    void wrongTracingDateNeverBlocks_data();
    void wrongTracingDateNeverBlocks();
    void overLongComboIsCut();
    void newCardAfterAFailedSave();
    void mistakenNewCard_data();
    void mistakenNewCard();
    void namesNeverBothEmpty();
    void measurementLeadsBackToTheChart();
    void newCardGivenUpReturnsToThePatient();
    void newCardFromTheMenuGivenUpReturnsToTheMenu();
    void patientDeletedElsewhere_data();
    void patientDeletedElsewhere();
    void pickedInAStaleList_data();
    void pickedInAStaleList();
    void keyboardWalkFromTheMainMenu();
    void recoveryOffer_data();
    void recoveryOffer();
};

// Alfa has both dates, Gamma another age, Beta only a birth date. The card is
// shown on Alfa first, then reaches Gamma and Beta in each of the ways.
void TestRowFacts::ageFollowsTheRow_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("card moves") << "moves";
    QTest::newRow("Cerca") << "search";
    QTest::newRow("list") << "list";
}

void TestRowFacts::ageFollowsTheRow() {
    QFETCH(QString, way);
    Fixture fx;
    insert(fx.db(), 2, "Alfa", "Anna", "1980-05-01", "2020-05-01");
    insert(fx.db(), 3, "Gamma", "Gino", "1990-01-03", "2000-12-02");
    insert(fx.db(), 4, "Beta", "Bice", "1970-02-02", QVariant());
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    QCOMPARE(shownAge(cardAge(card)), QString("40/0"));

    auto reach = [&](const QString& surname, const QString& id) {
        if (way == "moves") {
            QVERIFY(SeekPatient(*card->Data1, id));
        } else if (way == "search") {
            frmCerca* search = forms().showInstead<frmCerca>(card);
            search->TXTCerca->setText(surname);
            search->fillList();
            search->cboCerca->setCurrentIndex(0);
            search->Label1->clicked();
        } else {
            forms().hide(card);
            frmElenco* list = forms().show<frmElenco>();
            int row = -1;
            for (int r = 0; r < list->grid->rowCount(); ++r)
                if (list->grid->text(r, 1) == surname)
                    row = r;
            QVERIFY(row >= 0);
            list->openCardAt(list->grid->index(row, 0));
        }
        QVERIFY(card->isVisible());
        QCOMPARE(card->txtFields[1]->text(), surname);
    };

    reach("Gamma", "3");
    QCOMPARE(shownAge(cardAge(card)), QString("10/11"));
    card->Label7->clicked();  // "Cartella Clinica"
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart && chart->isVisible());
    QCOMPARE(shownAge(chartAge(chart)), QString("10/11"));
    chart->returnToCard();

    reach("Beta", "4");
    QCOMPARE(shownAge(cardAge(card)), QString());
    // The chart placed on Beta computes its own: no radiograph, no age.
    QVERIFY(SeekPatient(*chart->Data1, "4"));
    forms().show(chart);
    QCOMPARE(chart->Label8[2]->text(), QString("Beta"));
    QCOMPARE(shownAge(chartAge(chart)), QString());
    QVERIFY(fx.platform.boxes.isEmpty());
}

// The chart shows the age of the patient just typed, not of the one before,
// also when no date field was left before the command.
void TestRowFacts::newPatientWithRadiographDateTypedLast() {
    Fixture fx;
    insert(fx.db(), 2, "Alfa", "Anna", "1980-05-01", "2020-05-01");
    frmScheda* card = forms().show<frmScheda>();
    QVERIFY(SeekPatient(*card->Data1, "2"));
    card->Label7->clicked();
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QCOMPARE(shownAge(chartAge(chart)), QString("40/0"));
    chart->returnToCard();

    card->lblNuovo->clicked();
    QVERIFY(card->Data1->isNewRow());
    QCOMPARE(shownAge(cardAge(card)), QString());
    const QList<QPair<int, QString>> typed = {
        {1, "Nuovi"}, {2, "Nina"}, {6, "3 1 90"}, {7, "2 12 2000"}};
    for (const auto& [i, text] : typed) {
        card->txtFields[i]->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(card->txtFields[i], text);
    }
    card->Label7->clicked();
    QVERIFY(chart->isVisible());
    QCOMPARE(chart->Label8[2]->text(), QString("Nuovi"));
    QCOMPARE(shownAge(chartAge(chart)), QString("10/11"));
    QVERIFY(fx.platform.boxes.isEmpty());
}

// An ID of 16 digits and a long name: the boxes show them whole, or the name
// cut with an ellipsis and whole in its tooltip; the age labels stand apart.
void TestRowFacts::idsAndNamesFit() {
    Fixture fx;
    const QString longName = "Maria Margherita Annunziata";
    insert(fx.db(), 123456, "Rossi", longName, "1910-02-10", "2021-11-03");
    insert(fx.db(), 9007199254740992LL, "Bianchi-Sforza di Montefeltro", "Lu", "1990-01-03",
           "2000-12-02");
    frmScheda* card = forms().show<frmScheda>();
    for (const QString id : {"123456", "9007199254740992"}) {
        QVERIFY(SeekPatient(*card->Data1, id));
        QCOMPARE(card->txtFields[0]->text(), id);
        checkBoxShowsWhole(card->txtFields[0]);
        checkRow({card->txtFields[0], card->Label1, card->Label2, card->Label3, card->Label4,
                  card->Label5});

        card->Label7->clicked();
        frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
        QVERIFY(chart->isVisible());
        QCOMPARE(chart->txtFields[9]->text(), id);
        checkBoxShowsWhole(chart->txtFields[9]);
        QList<QWidget*> row = {chart->txtFields[9]};
        for (QLabel* l : chartAge(chart))
            row << l;
        row << chart->controls.get<QLabel>("lblLabels(8)");
        checkRow(row);
        for (QLabel* name : {chart->Label199, chart->Label8[2]}) {
            const QString whole = Design::fullText(name);
            QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <=
                    name->contentsRect().width());
            if (name->text() != whole) {
                QVERIFY(name->text().endsWith(QChar(0x2026)));
                QCOMPARE(name->toolTip(), whole);
            } else {
                QVERIFY(name->toolTip().isEmpty());
            }
        }
        if (id == "123456") {
            QCOMPARE(shownAge(chartAge(chart)), QString("111/9"));
            QCOMPARE(Design::fullText(chart->Label199), longName);
            QVERIFY(chart->Label199->text() != longName);
        }
        chart->returnToCard();
    }
    QVERIFY(fx.platform.boxes.isEmpty());
}

void TestRowFacts::wrongTracingDateNeverBlocks_data() {
    QTest::addColumn<QString>("command");
    for (const char* c : {"Cartella Clinica", "Elenco", "Cerca", "Menu", "Nuovo", "Esci"})
        QTest::newRow(c) << c;
}

// "xyz" typed in the tracing date: one "Data non corretta ", the command
// goes on, and the row is stored without a tracing date.
void TestRowFacts::wrongTracingDateNeverBlocks() {
    QFETCH(QString, command);
    Fixture fx;
    frmScheda* card = forms().show<frmScheda>();
    card->activateWindow();
    QCOMPARE(card->txtFields[0]->text(), QString("1"));
    typeInto(card->txtFields[2], " Bis");
    card->txtFields[8]->clear();
    typeInto(card->txtFields[8], "xyz");
    if (command == "Cartella Clinica")
        card->Label7->clicked();
    else if (command == "Elenco")
        card->lblLista->clicked();
    else if (command == "Cerca")
        card->lblCerca->clicked();
    else if (command == "Menu")
        card->lblMnu->clicked();
    else if (command == "Nuovo")
        card->lblNuovo->clicked();
    else
        card->mnuFileExit->trigger();
    if (command == "Cerca") {
        // Nothing is written on the way to the search: the row waits, as typed.
        QVERIFY(fx.platform.boxes.isEmpty());
        QVERIFY(forms().find<frmCerca>()->isVisible());
        QCOMPARE(card->txtFields[8]->text(), QString("xyz"));
        return;
    }
    QCOMPARE(texts(fx), QStringList{"Data non corretta "});
    if (command == "Cartella Clinica")
        QVERIFY(forms().find<frmCartellaClinica>()->isVisible());
    else if (command == "Elenco")
        QVERIFY(forms().find<frmElenco>()->isVisible());
    else if (command == "Menu")
        QVERIFY(forms().find<frmInizio>()->isVisible());
    else if (command == "Nuovo")
        QVERIFY(card->Data1->isNewRow());
    else
        QCOMPARE(fx.platform.quitCount, 1);
    QVERIFY(fx.scalar("SELECT \"data tracciato\" FROM Pazienti WHERE ID = 1").isNull());
    QVERIFY(fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 1").toString().endsWith(" Bis"));
}

// Seventy characters typed into "Igiene orale": the combo keeps what its
// column holds, and the chart moves on as before.
void TestRowFacts::overLongComboIsCut() {
    Fixture fx;
    frmScheda* card = forms().show<frmScheda>();
    card->Label7->clicked();
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart->isVisible());
    chart->SSTab1->setCurrentIndex(4);
    auto* combo = chart->controls.get<QComboBox>("Combo2");
    QCOMPARE(combo->accessibleName(), QString("Igiene orale"));
    combo->setFocus(Qt::TabFocusReason);
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QString(70, QChar('a')));
    QCOMPARE(combo->currentText().size(), 50);
    chart->returnToCard();
    QVERIFY(card->isVisible());
    QVERIFY(fx.platform.boxes.isEmpty());
    QCOMPARE(fx.scalar("SELECT igiene FROM Pazienti WHERE ID = 1").toString(), QString(50, 'a'));
}

// The main menu's "Aggiungi nuovo paziente" while the card's typed row cannot
// be written: the card is not opened, and the reason is shown once.
void TestRowFacts::newCardAfterAFailedSave() {
    Fixture fx;
    frmScheda* card = forms().show<frmScheda>();
    card->txtFields[6]->setText("31 2 90");  // reaches the save unchecked
    forms().hide(card);
    frmInizio* menu = forms().show<frmInizio>();
    fx.platform.clear();
    click(menu->lblNuovo);
    QCOMPARE(fx.platform.boxes.size(), 1);
    QVERIFY(fx.platform.boxes[0].text.startsWith("Intercettato errore dei dati:"));
    QVERIFY(!card->isVisible());
    QVERIFY(menu->isVisible());
    QVERIFY(!card->Data1->isNewRow());
    QCOMPARE(card->txtFields[6]->text(), QString("31 2 90"));
}

void TestRowFacts::mistakenNewCard_data() {
    QTest::addColumn<QString>("typed");    // into the surname ("" for nothing)
    QTest::addColumn<bool>("erased");      // then erased again
    QTest::addColumn<QString>("leaveBy");  // "Menu", "Esc", "close box"
    QTest::addColumn<int>("answer");       // to "Annullare il nuovo paziente?"
    QTest::newRow("nothing, Menu") << "" << false << "Menu" << 0;
    QTest::newRow("typed and erased, Menu") << "Rossi" << true << "Menu" << 0;
    QTest::newRow("nothing, Esc") << "" << false << "Esc" << 0;
    QTest::newRow("typed, Esc, Sì") << "Rossi" << false << "Esc" << int(Mb::Yes);
    QTest::newRow("typed, Esc, No") << "Rossi" << false << "Esc" << int(Mb::No);
    QTest::newRow("typed, close box, Sì") << "Rossi" << false << "close box" << int(Mb::Yes);
}

void TestRowFacts::mistakenNewCard() {
    QFETCH(QString, typed);
    QFETCH(bool, erased);
    QFETCH(QString, leaveBy);
    QFETCH(int, answer);
    Fixture fx;
    const int before = patients(fx);
    frmScheda* card = newCardFromMenu();
    if (!typed.isEmpty()) {
        typeInto(card->txtFields[1], typed);
        if (erased)
            for (int i = 0; i < typed.size(); ++i)
                QTest::keyClick(card->txtFields[1], Qt::Key_Backspace);
    }
    if (answer)
        fx.platform.answers = {answer};
    if (leaveBy == "Menu")
        card->lblMnu->clicked();
    else if (leaveBy == "Esc")
        QTest::keyClick(card->txtFields[1], Qt::Key_Escape);
    else
        card->close();
    const bool asked = !typed.isEmpty() && !erased && leaveBy != "Menu";
    QCOMPARE(texts(fx), asked ? QStringList{"Annullare il nuovo paziente?"} : QStringList{});
    if (asked)
        QCOMPARE(fx.platform.boxes[0].title, QString("Nuovo paziente"));
    if (answer == Mb::No) {
        // Kept: still the new card with what was typed.
        QVERIFY(card->Data1->isNewRow());
        QCOMPARE(card->txtFields[1]->text(), typed);
        return;
    }
    QCOMPARE(patients(fx), before);
    if (leaveBy == "Menu" || leaveBy == "Esc") {
        // Opened from the main menu, the card given up goes back to it.
        QVERIFY(forms().find<frmInizio>()->isVisible());
        QVERIFY(!card->isVisible());
    } else
        QCOMPARE(fx.platform.quitCount, 1);
}

// No command stores a row without both surname and first name.
void TestRowFacts::namesNeverBothEmpty() {
    Fixture fx;
    const int before = patients(fx);
    frmScheda* card = newCardFromMenu();
    typeInto(card->txtFields[5], "06 123");
    // Kept without a name, the card stays open rather than lose the number.
    fx.platform.answers = {Mb::No};
    card->mnuFileExit->trigger();
    QCOMPARE(fx.platform.quitCount, 0);
    QVERIFY(card->isVisible());
    QCOMPARE(card->txtFields[5]->text(), QString("06 123"));
    QCOMPARE(patients(fx), before);
    // A stored patient whose names are both erased keeps them.
    fx.platform.answers = {Mb::Yes};
    QTest::keyClick(card->txtFields[5], Qt::Key_Escape);
    QVERIFY(forms().find<frmInizio>()->isVisible());
    QCOMPARE(forms().navigator().openPatient(nullptr, 1), Navigator::Opening::Opened);
    QVERIFY(!card->Data1->isNewRow());
    const QString surname = card->txtFields[1]->text();
    card->txtFields[1]->clear();
    card->txtFields[2]->clear();
    typeInto(card->txtFields[5], "07");
    QVERIFY(card->Data1->UpdateRecord());
    QCOMPARE(fx.scalar("SELECT cognome FROM Pazienti WHERE ID = 1").toString(), surname);
    QVERIFY(!fx.scalar("SELECT Nome FROM Pazienti WHERE ID = 1").toString().isEmpty());
    QVERIFY(fx.scalar("SELECT Telefono FROM Pazienti WHERE ID = 1").toString().endsWith("07"));
    QCOMPARE(patients(fx), before);
}

// Opened from the chart, the measurement window leads back to it, also after
// a visit from the main menu, and names the patient in full.
void TestRowFacts::measurementLeadsBackToTheChart() {
    Fixture fx;
    const QString longName = "Maria Margherita Annunziata";
    QSqlQuery q(fx.db().connection());
    QVERIFY(q.exec(QString("UPDATE Pazienti SET Nome = '%1' WHERE ID = 1").arg(longName)));
    frmInizio* menu = forms().show<frmInizio>();
    click(menu->LblElab);
    frmGoniom* goniom = forms().find<frmGoniom>();
    QVERIFY(goniom && goniom->isVisible());
    QVERIFY(!goniom->mnuCC->isEnabled());
    goniom->mnuEsci->trigger();
    QVERIFY(menu->isVisible());

    frmScheda* card = forms().show<frmScheda>();
    card->Label7->clicked();
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart->isVisible());
    chart->controls.get<QPushButton>("Command1")->click();  // "Elabora Immagine"
    QVERIFY(goniom->isVisible());
    QVERIFY(goniom->mnuCC->isEnabled());
    QCOMPARE(goniom->Label12->text(), longName);
    goniom->mnuCC->trigger();
    QVERIFY(chart->isVisible());
    QVERIFY(!goniom->isVisible());
}

namespace {

// The card on a patient as a user reaches it: the main menu's list, Enter on
// the patient's row.
frmScheda* cardFromList(qint64 id) {
    frmInizio* menu = forms().show<frmInizio>();
    click(menu->lblElenco);
    frmElenco* list = forms().find<frmElenco>();
    if (!list || !list->isVisible())
        qFatal("the main menu did not open the list");
    for (int row = 0; row < list->grid->rowCount(); ++row)
        if (list->grid->text(row, 0) == QString::number(id))
            list->MSFlexGrid1->setCurrentIndex(list->grid->index(row, 1));
    QTest::keyClick(list->MSFlexGrid1, Qt::Key_Return);
    frmScheda* card = forms().find<frmScheda>();
    if (!card || !card->isVisible() || card->txtFields[0]->text() != QString::number(id))
        qFatal("the list did not open the card on %lld", id);
    card->activateWindow();
    if (!QTest::qWaitForWindowActive(card))
        qFatal("the card did not become active");
    return card;
}

// What the recovery record holds once what is pending now is kept.
int keptEntries(Fixture& fx, RecoveryKeeper& keeper) {
    keeper.keepNow();
    return fx.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::kRecoveryTable)).toInt();
}

}  // namespace

// "Aggiungi nuovo paziente" on the card of a patient, then Esc: the card is
// back on that patient, and what is typed next goes there, never to the
// settings row.
void TestRowFacts::newCardGivenUpReturnsToThePatient() {
    Fixture fx;
    insert(fx.db(), 2, "Verdi", "Anna", "1980-05-01", "2020-05-01");
    const QString settingsRow =
        fx.scalar("SELECT cognome || Telefono FROM Pazienti WHERE ID = 1").toString();
    frmScheda* card = cardFromList(2);
    QTest::keyClick(card->txtFields[1], Qt::Key_Tab);
    card->toolbarButton(7)->trigger();  // "Aggiungi nuovo paziente"
    QVERIFY(card->Data1->isNewRow());
    QCOMPARE(fx.patient.beforeNew(), 2);
    typeInto(card->txtFields[1], "Sbagliato");
    fx.platform.answers = {Mb::Yes};
    QTest::keyClick(card->txtFields[1], Qt::Key_Escape);
    QCOMPARE(texts(fx), QStringList{"Annullare il nuovo paziente?"});
    QCOMPARE(card->txtFields[0]->text(), QString("2"));
    QCOMPARE(card->txtFields[1]->text(), QString("Verdi"));
    QCOMPARE(fx.patient.id(), 2);
    QVERIFY(!fx.patient.isNew());
    typeInto(card->txtFields[5], "06 777");
    card->lblLista->clicked();
    QCOMPARE(fx.scalar("SELECT Telefono FROM Pazienti WHERE ID = 2").toString(), QString("06 777"));
    QCOMPARE(fx.scalar("SELECT cognome || Telefono FROM Pazienti WHERE ID = 1").toString(),
             settingsRow);
    QCOMPARE(patients(fx), 2);
}

// The card's (or the chart's) patient deleted by another program while a
// value is typed: the first command asks once, and Sì makes the whole
// patient a new row, which every window then shows and which saves like any
// other.
void TestRowFacts::patientDeletedElsewhere_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Cartella Clinica") << "Label7";
    QTest::newRow("Seleziona immagine") << "Camera";
    QTest::newRow("Elabora immagine da schermo") << "Schermo";
    QTest::newRow("the chart's Scheda") << "mnuScheda";
}

void TestRowFacts::patientDeletedElsewhere() {
    QFETCH(QString, command);
    Fixture fx;
    RecoveryKeeper keeper(&fx.db());
    insert(fx.db(), 2, "Verdi", "Anna", "1980-05-01", "2020-05-01");
    frmScheda* card = cardFromList(2);
    card->Check2->setChecked(true);
    frmCartellaClinica* chart = nullptr;
    if (command == "mnuScheda") {
        card->Label7->clicked();
        chart = forms().find<frmCartellaClinica>();
        QVERIFY(chart->isVisible());
        chart->SSTab1->setCurrentIndex(1);
        chart->controls.get<QPlainTextEdit>("Text10")->setFocus();
        QTest::keyClicks(chart->controls.get<QPlainTextEdit>("Text10"), "Spee accentuata");
    } else {
        typeInto(card->txtFields[5], "06 555");
    }
    fx.scalar("DELETE FROM Pazienti WHERE ID = 2");
    fx.platform.answers = {Mb::Yes};
    if (command == "Label7")
        card->Label7->clicked();
    else if (command == "mnuScheda")
        chart->mnuScheda->trigger();
    else
        card->findChild<QAction*>(command)->trigger();
    QCOMPARE(fx.platform.boxes.size(), 1);
    QVERIFY2(fx.platform.lastText().contains("eliminata da un altro programma"),
             qPrintable(fx.platform.lastText()));
    const qint64 id =
        fx.scalar("SELECT max(ID) FROM Pazienti WHERE cognome = 'Verdi' AND Nome = 'Anna'")
            .toLongLong();
    QVERIFY(id > 2);
    QCOMPARE(patients(fx), 2);
    // The whole patient, dates included, on the new row.
    QCOMPARE(fx.scalar(QString("SELECT \"data di nascita\" || ' ' || \"data rx\" FROM Pazienti "
                               "WHERE ID = %1")
                           .arg(id))
                 .toString(),
             QString("1980-05-01 2020-05-01"));
    QCOMPARE(fx.scalar(QString("SELECT %1 FROM Pazienti WHERE ID = %2")
                           .arg(command == "mnuScheda" ? "spee" : "Telefono")
                           .arg(id))
                 .toString(),
             QString(command == "mnuScheda" ? "Spee accentuata" : "06 555"));
    // Every window agrees on it.
    QCOMPARE(fx.patient.id(), id);
    QCOMPARE(card->Data1->Fields("ID").toLongLong(), id);
    if (command == "Label7" || command == "Camera") {
        chart = forms().find<frmCartellaClinica>();
        QVERIFY(chart->isVisible());
        QCOMPARE(chart->txtFields[9]->text(), QString::number(id));
        QCOMPARE(chart->Label8[2]->text(), QString("Verdi"));
        chart->mnuScheda->trigger();
    } else if (command == "Schermo") {
        QCOMPARE(forms().find<frmPunti>()->Data1->Fields("ID").toLongLong(), id);
    }
    QVERIFY(card->isVisible());
    QCOMPARE(card->txtFields[0]->text(), QString::number(id));
    QCOMPARE(card->txtFields[6]->text(), QString("01/05/1980"));
    // The card saves and moves on as ever; nothing stays pending.
    typeInto(card->txtFields[4], "Via Roma 1");
    card->lblLista->clicked();
    QVERIFY(forms().find<frmElenco>()->isVisible());
    QCOMPARE(fx.scalar(QString("SELECT IndirIZZO FROM Pazienti WHERE ID = %1").arg(id)).toString(),
             QString("Via Roma 1"));
    QCOMPARE(fx.platform.boxes.size(), 1);
    QCOMPARE(keptEntries(fx, keeper), 0);
}

// A patient deleted elsewhere while the list or the search shows it: picking
// it says so, its entry goes, and the card is not opened blank.
void TestRowFacts::pickedInAStaleList_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("list") << "list";
    QTest::newRow("search") << "search";
}

void TestRowFacts::pickedInAStaleList() {
    QFETCH(QString, where);
    Fixture fx;
    insert(fx.db(), 2, "Verdi", "Anna", "1980-05-01", "2020-05-01");
    insert(fx.db(), 3, "Bianchi", "Bruno", "1970-01-01", "2020-01-01");
    frmInizio* menu = forms().show<frmInizio>();
    fx.scalar("DELETE FROM Pazienti WHERE ID = 2");
    if (where == "list") {
        click(menu->lblElenco);
        frmElenco* list = forms().find<frmElenco>();
        // The list was read before the deletion.
        fx.scalar("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (2, 'Verdi', 'Anna')");
        list->readAgainWhenShown();
        list->Activate();
        const int before = list->grid->rowCount();
        fx.scalar("DELETE FROM Pazienti WHERE ID = 2");
        for (int row = 0; row < list->grid->rowCount(); ++row)
            if (list->grid->text(row, 0) == "2")
                list->MSFlexGrid1->setCurrentIndex(list->grid->index(row, 1));
        QTest::keyClick(list->MSFlexGrid1, Qt::Key_Return);
        QVERIFY(list->isVisible());
        QCOMPARE(list->grid->rowCount(), before - 1);
    } else {
        click(menu->lblCerca);
        frmCerca* search = forms().find<frmCerca>();
        fx.scalar("INSERT INTO Pazienti (ID, cognome, Nome) VALUES (2, 'Verdi', 'Anna')");
        search->TXTCerca->setText("Ve");
        search->fillList();
        fx.scalar("DELETE FROM Pazienti WHERE ID = 2");
        search->cboCerca->setCurrentIndex(0);
        search->Label1->clicked();  // "Scheda"
        QVERIFY(search->isVisible());
        QCOMPARE(search->cboCerca->count(), 0);
    }
    QCOMPARE(fx.platform.boxes.size(), 1);
    QVERIFY2(fx.platform.lastText().contains("ID 2 è stata eliminata"),
             qPrintable(fx.platform.lastText()));
    QVERIFY(!forms().isLoaded<frmScheda>() || !forms().find<frmScheda>()->isVisible());
    QVERIFY(fx.patient.isNone());
    QCOMPARE(patients(fx), 2);
}

namespace {

// Presses Tab until `target` has the focus (at most a window's worth).
bool tabTo(QWidget* window, QWidget* target) {
    for (int i = 0; i < 400 && QApplication::focusWidget() != target; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                        Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

void activate(QWidget* window) {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qFatal("%s did not become active", window->metaObject()->className());
}

}  // namespace

// A receptionist without a mouse: from the main menu to a new patient saved,
// its chart, a picture loaded into a slot and handed to the measurement
// window, with keys only.
void TestRowFacts::keyboardWalkFromTheMainMenu() {
    Fixture fx;
    frmInizio* menu = forms().show<frmInizio>();
    activate(menu);
    QCOMPARE(QApplication::focusWidget(), menu->LblElab);
    QTest::keyClick(menu->LblElab, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), menu->lblNuovo);
    QTest::keyClick(menu->lblNuovo, Qt::Key_Return);
    frmScheda* card = forms().find<frmScheda>();
    QVERIFY(card && card->isVisible() && card->Data1->isNewRow());
    activate(card);
    QCOMPARE(QApplication::focusWidget(), card->txtFields[1]);
    QTest::keyClicks(card->txtFields[1], "Tastiera");
    QTest::keyClick(card->txtFields[1], Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "Ada");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), card->Check2);
    QTest::keyClick(card->Check2, Qt::Key_Space);
    QVERIFY(card->Check2->isChecked());
    QVERIFY(tabTo(card, card->txtFields[6]));
    QTest::keyClicks(card->txtFields[6], "2 3 1980");
    QTest::keyClick(card->txtFields[6], Qt::Key_Tab);
    QTest::keyClicks(card->txtFields[7], "4 5 2021");
    // Alt+R: "Ca&rtella Clinica".
    QTest::keyClick(card->txtFields[7], Qt::Key_R, Qt::AltModifier);
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart && chart->isVisible());
    const qint64 id = fx.scalar("SELECT max(ID) FROM Pazienti").toLongLong();
    QCOMPARE(fx.scalar(QString("SELECT cognome || ' ' || Nome || ' ' || Femminile || ' ' || "
                               "\"data rx\" FROM Pazienti WHERE ID = %1")
                           .arg(id))
                 .toString(),
             QString("Tastiera Ada 1 2021-05-04"));
    QCOMPARE(chart->txtFields[9]->text(), QString::number(id));
    // The chart's tabs: Tab reaches the tab shown, the arrows show another;
    // back to "Archivio immagini", its "Immagine 1", "Load picture".
    activate(chart);
    QCOMPARE(chart->SSTab1->currentIndex(), 8);
    QVERIFY(tabTo(chart, chart->SSTab1->tab(8)));
    QTest::keyClick(chart->SSTab1->tab(8), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), chart->SSTab1->tab(7));
    QCOMPARE(chart->SSTab1->currentIndex(), 7);
    QTest::keyClick(chart->SSTab1->tab(7), Qt::Key_Right);
    QCOMPARE(chart->SSTab1->currentIndex(), 8);
    QCOMPARE(chart->SSTab2->currentIndex(), 0);
    QWidget* load = chart->controls.get<QWidget>("Command6");
    QVERIFY(tabTo(chart, load));
    fx.platform.files << QString(DENTARC_SOURCE_DIR "/samples/opt_sample.jpg");
    QTest::keyClick(load, Qt::Key_Return);
    QVERIFY(chart->Image4[1]->hasPicture());
    // "Elabora Immagine": the measurement window, with the picture and the
    // patient's names; "Distanza" chosen by the keyboard.
    QWidget* process = chart->controls.get<QWidget>("Command1");
    QVERIFY(tabTo(chart, process));
    QTest::keyClick(process, Qt::Key_Return);
    frmGoniom* goniom = forms().find<frmGoniom>();
    QVERIFY(goniom && goniom->isVisible());
    QVERIFY(goniom->Picture1->hasPicture());
    QCOMPARE(goniom->Label13->text(), QString("Tastiera"));
    activate(goniom);
    QVERIFY(tabTo(goniom, goniom->OptionDist));
    QTest::keyClick(goniom->OptionDist, Qt::Key_Space);
    QVERIFY(goniom->OptionDist->isChecked());
    QVERIFY(fx.platform.boxes.isEmpty());
}

// Values kept after a crash, offered at the next start against what the
// archive holds now: each field with its caption and both values, as the
// user reads them; a field saved again after the crash goes back only on
// the user's word; a patient deleted meanwhile, or a new one, becomes a new
// row, named as kept or as the user names it.
void TestRowFacts::recoveryOffer_data() {
    QTest::addColumn<QString>("meanwhile");  // SQL run after the crash
    QTest::addColumn<qint64>("patient");     // of the kept values
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("named");    // typed when asked for a surname
    QTest::addColumn<QString>("offered");  // part of the offer
    QTest::addColumn<QString>("phone");    // of patient 2 afterwards, or of the new row
    const QString saved = Fixture::onServer()
                              ? "UPDATE Pazienti SET Telefono = '999', versione = versione + 1 "
                                "WHERE ID = 2"
                              : "UPDATE Pazienti SET Telefono = '999' WHERE ID = 2";
    QTest::newRow("nothing saved since") << "" << qint64(2) << QList<int>{Mb::Yes} << ""
                                         << "Telefono «111» (ora «06 1»)"
                                         << "111";
    QTest::newRow("saved since, kept") << saved << qint64(2) << QList<int>{Mb::Yes, Mb::No} << ""
                                       << "Telefono «111» (ATTENZIONE: salvato dopo come «999»)"
                                       << "999";
    QTest::newRow("saved since, taken") << saved << qint64(2) << QList<int>{Mb::Yes, Mb::Yes} << ""
                                        << "Data di nascita «03/01/1990» (ora «01/05/1980»)"
                                        << "111";
    QTest::newRow("deleted since")
        << "DELETE FROM Pazienti WHERE ID = 2" << qint64(2) << QList<int>{Mb::Yes} << ""
        << "Verdi Anna (ID 2, eliminato nel frattempo"
        << "111";
    QTest::newRow("a new patient without names")
        << "" << qint64(0) << QList<int>{Mb::Yes} << "Rossi"
        << "paziente senza nome (nuovo paziente): Telefono «111», Sesso «Sì»"
        << "111";
}

void TestRowFacts::recoveryOffer() {
    QFETCH(QString, meanwhile);
    QFETCH(qint64, patient);
    QFETCH(QList<int>, answers);
    QFETCH(QString, named);
    QFETCH(QString, offered);
    QFETCH(QString, phone);
    Fixture fx;
    insert(fx.db(), 2, "Verdi", "Anna", "1980-05-01", "2020-05-01");
    fx.scalar("UPDATE Pazienti SET Telefono = '06 1' WHERE ID = 2");
    Recovery::Entry e;
    e.source = "frmScheda.Data1";
    e.run = "prima";
    e.patient = patient;
    if (patient) {
        e.surname = "Verdi";
        e.firstName = "Anna";
        e.order = {"Telefono", "Data di nascita"};
        e.values = {{"Telefono", "111"}, {"Data di nascita", "3 1 90"}};
        e.captions = {{"Telefono", "Telefono:"}, {"Data di nascita", "Data di nascita:"}};
        e.base = {{"Telefono", "06 1"}, {"Data di nascita", "01/05/1980"}};
    } else {
        e.order = {"Telefono", "Femminile"};
        e.values = {{"Telefono", "111"}, {"Femminile", 1}};
        e.captions = {{"Telefono", "Telefono:"}, {"Femminile", "Sesso:"}};
    }
    e.when = QDateTime::currentDateTime().addSecs(-60);
    QVERIFY(Recovery::keep(fx.db().connection(), {e}));
    if (!meanwhile.isEmpty())
        fx.scalar(meanwhile);
    fx.platform.answers = answers;
    if (!named.isEmpty())
        fx.platform.texts = {named};
    const QList<Recovery::Entry> later = RecoveryOffer::offer(fx.db());
    QVERIFY(later.isEmpty());
    QVERIFY2(fx.platform.boxes.value(0).text.contains(offered),
             qPrintable(fx.platform.boxes.value(0).text));
    QCOMPARE(fx.platform.boxes.size(), answers.size());
    QCOMPARE(fx.platform.textPrompts.size(), named.isEmpty() ? 0 : 1);
    const QString where = meanwhile.startsWith("DELETE") || patient == 0
                              ? QString("ID = (SELECT max(ID) FROM Pazienti)")
                              : QString("ID = 2");
    QCOMPARE(fx.scalar("SELECT Telefono FROM Pazienti WHERE " + where).toString(), phone);
    if (patient == 0)
        QCOMPARE(fx.scalar("SELECT cognome FROM Pazienti WHERE " + where).toString(), named);
    else
        QCOMPARE(fx.scalar("SELECT cognome || ' ' || Nome FROM Pazienti WHERE " + where).toString(),
                 QString("Verdi Anna"));
    // The date typed goes back with the phone, whatever was chosen for it.
    if (patient)
        QCOMPARE(fx.scalar("SELECT \"data di nascita\" FROM Pazienti WHERE " + where)
                     .toString()
                     .left(10),
                 QString("1990-01-03"));
    QCOMPARE(fx.scalar(QString("SELECT count(*) FROM %1").arg(Schema::kRecoveryTable)).toInt(), 0);
}

// A new patient asked for from the main menu and given up with Esc, blank
// or after a word and the question: the main menu comes back, nothing is
// stored, and the card later shows the patient it showed before.
void TestRowFacts::newCardFromTheMenuGivenUpReturnsToTheMenu() {
    Fixture fx;
    insert(fx.db(), 2, "Verdi", "Anna", "1980-05-01", "2020-05-01");
    frmScheda* card = cardFromList(2);
    card->lblMnu->clicked();
    frmInizio* menu = forms().find<frmInizio>();
    QVERIFY(menu && menu->isVisible() && !card->isVisible());
    for (const bool typed : {false, true}) {
        activate(menu);
        menu->lblNuovo->setFocus();
        QTest::keyClick(menu->lblNuovo, Qt::Key_Return);
        QVERIFY(card->isVisible() && card->Data1->isNewRow());
        activate(card);
        if (typed) {
            typeInto(card->txtFields[1], "Sbagliato");
            fx.platform.answers = {Mb::Yes};
        }
        QTest::keyClick(card->txtFields[1], Qt::Key_Escape);
        QCOMPARE(texts(fx), typed ? QStringList{"Annullare il nuovo paziente?"} : QStringList());
        fx.platform.boxes.clear();
        QVERIFY(menu->isVisible());
        QVERIFY(!card->isVisible());
        QCOMPARE(patients(fx), 2);
    }
    // The card's own "Aggiungi nuovo paziente" still returns to its patient.
    card = cardFromList(2);
    card->toolbarButton(7)->trigger();
    QTest::keyClick(card->txtFields[1], Qt::Key_Escape);
    QVERIFY(card->isVisible());
    QCOMPARE(card->txtFields[0]->text(), QString("2"));
}

QTEST_MAIN(TestRowFacts)
#include "tst_rowfacts.moc"
