// Every window placed on a patient shows that patient's facts, however it got
// there, and nothing typed is dropped on the way.
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include "controls.h"
#include "design.h"
#include "fixture.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmScheda.h"
#include "gridmodel.h"
#include "recordset.h"
#include "sync.h"

namespace {

void insert(Database& db, qint64 id, const QString& surname, const QString& name,
            const QVariant& birth, const QVariant& rx) {
    QSqlQuery q(db.connection());
    q.prepare(
        "INSERT INTO Pazienti (ID, cognome, Nome, \"Data di nascita\", \"Data RX\") "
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

QTEST_MAIN(TestRowFacts)
#include "tst_rowfacts.moc"
