/*
 * Drives the measuring window with synthetic mouse, key, wheel and focus events and checks the
 * labels, drawings, point lists, message boxes and stored settings that result. A Window opens the
 * form on a plain picture at 100%, so that a point in millimetres maps to a known pixel; the
 * checks read the form's widgets directly, and a fake platform in the fixture queues dialog
 * answers and records the boxes shown. The coefficient c, held as text in the input window, turns
 * picture millimetres into real ones, and a mouse move over the picture sets it again from the
 * resolution box and the landmark factor. Tests that type their own coefficient therefore click
 * without moving first. After a completed measurement the next click only wipes, which is why many
 * sequences contain a click whose position does not matter.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QWheelEvent>
#include <QtTest>

#include "fixture.h"
#include "frmGoniom.h"
#include "frmInizio.h"
#include "frmInput.h"
#include "layoutcheck.h"
#include "measureview.h"
#include "pictures.h"
#include "recordset.h"
#include "vb.h"

namespace {

// The sample is 2400 x 1200 pixels at 200 dpi, and several tests rely on that size for their
// scroll and zoom numbers.
const QString kSample = QStringLiteral(DENTARC_SOURCE_DIR "/samples/opt_sample.jpg");

// Converts picture millimetres to widget pixels at 96 dpi, the scale of the form's own
// coordinates. 25.4 mm gives 96 pixels, and (30, 40) gives about (113.4, 151.2). It holds only at
// zoom 1, because no zoom factor enters the sum.
QPointF pixels(double xmm, double ymm) {
    return QPointF(xmm * 96.0 / 25.4, ymm * 96.0 / 25.4);
}

// Delivers one event synchronously, so the caller can check the form on the next line. The event
// lives on the stack, which is fine for sendEvent because it does not take ownership, unlike
// postEvent.
void mouse(QWidget* w, QEvent::Type type, const QPointF& pos,
           Qt::MouseButton button = Qt::LeftButton) {
    // Qt separates the button that caused an event from the buttons held down. A move has no
    // causing button, a press reports its button as held, and a release reports nothing held any
    // more.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                  type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Points are taken on a picture only: a plain one, 423 mm square.
QImage plainPicture() {
    // 1600 pixels x 25.4 / 96 is about 423 mm, so the coordinates used on this picture, up to
    // about 106 mm, stay inside it.
    QImage plain(1600, 1600, QImage::Format_RGB32);
    plain.fill(Qt::white);
    return plain;
}

// Opens the measuring form over a fresh fixture, so each test starts from the default settings
// row. The fixture is a member and is built before the constructor body runs, hence before any
// form is shown.
struct Window {
    // The locale decides the decimal separator of the texts read and written, so it is set before
    // the form is shown. The input window is looked up after that, and the tests use the pointer
    // unchecked, so it must exist by then.
    explicit Window(const char* locale = "it_IT") {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        g = forms().show<frmGoniom>();
        input = forms().find<frmInput>();
        g->Picture1->setImage(plainPicture());
        // The points below are given in pixels of the picture at 100%.
        g->zoomTo(1.0);
    }
    // Puts Italian back even when a failed check leaves the test early. Tests that build only a
    // Fixture also expect decimal commas, so the en_US row must not leave its locale behind.
    ~Window() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }

    // A click on the picture at a point given in picture millimetres.
    void click(double xmm, double ymm, Qt::MouseButton button = Qt::LeftButton) {
        mouse(g->Picture1, QEvent::MouseMove, pixels(xmm, ymm));
        mouse(g->Picture1, QEvent::MouseButtonPress, pixels(xmm, ymm), button);
        mouse(g->Picture1, QEvent::MouseButtonRelease, pixels(xmm, ymm), button);
    }
    // Keeps the coefficient typed by the test, since no move event reaches the picture. With c at
    // 1 the expected results are plain geometry in millimetres.
    void clickWithoutMove(double xmm, double ymm) {
        mouse(g->Picture1, QEvent::MouseButtonPress, pixels(xmm, ymm));
        mouse(g->Picture1, QEvent::MouseButtonRelease, pixels(xmm, ymm));
    }
    // Adds no point; it is used for its side effect of refreshing c. The position is in pixels,
    // not millimetres.
    void move() { mouse(g->Picture1, QEvent::MouseMove, QPointF(5, 5)); }
    // Reads the coefficient in the default locale, the one the window was opened with. Text that
    // does not parse gives 0, which would fail the comparisons.
    double c() const { return QLocale().toDouble(input->TextTaratura->text()); }

    Fixture fx;
    frmGoniom* g = nullptr;
    frmInput* input = nullptr;
};

// Finds the mode's button by its object name, so data rows can name modes as text. A misspelt name
// gives a null pointer, which the callers use without checking.
QRadioButton* modeNamed(frmGoniom* g, const QString& name) {
    return g->findChild<QRadioButton*>(name);
}

}  // namespace

// Qt Test runs the private slots one after another in the order declared. A slot whose name ends
// in _data fills the table for the slot with the same stem, which then runs once per row with a
// new fixture.
class TestMeasure : public QObject {
    Q_OBJECT
private slots:
    void modes_data();
    void modes();
    void clickCycleAndModeChange();
    void noModeSelected();
    void zeroDivisorClearsTheScreen();
    void landmarkCorrection_data();
    void landmarkCorrection();
    void landmarkProblemsAreExplained();
    void resolutionAndStoredCoefficient();
    void focusLossRemovesTheFactor();
    void loadingPictures();
    void removingThePicture();
    void printingHidesTheButtons();
    void pictureScrollsAtItsOwnSize();
    void closeBoxAndMenus();
    void sampleBallMeasuresAsPromised();
    void letterheadWindow();
    void landmarkValueOutOfRange_data();
    void landmarkValueOutOfRange();
    void remeasuredLandmarkGivesItsRealValue();
    void garbledCoefficientFallsBack_data();
    void garbledCoefficientFallsBack();
    void panelClicksAreNotTheBackground();
    void zoomKeepsEveryResult();
    void scaleLabelSaysWhereTheScaleComesFrom();
    void calibrationStaysTheScale_data();
    void calibrationStaysTheScale();
    void newPictureClearsEveryResult_data();
    void newPictureClearsEveryResult();
    void clicksOffThePictureAreNotPoints();
    void picturesOfEveryDepthShowTheirColours_data();
    void picturesOfEveryDepthShowTheirColours();
};

// The columns must agree in name and type with the QFETCH lines of modes(). Rows with scanned off
// use c = 1; the others use 0.478, so the 3-4-5 triangle of 50 mm becomes 50 x 0.478 = 23.9 mm.
void TestMeasure::modes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("scanned");  // c from 200 dpi instead of 1
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::addColumn<QStringList>("texts");  // Label22, Label8, Label9, Label4, Label3
    QTest::addColumn<QStringList>("shown");  // captions made visible
    QTest::addColumn<int>("segments");
    using V = QVector<QPointF>;
    QTest::newRow("distance") << "OptionDist" << false << V{{0, 0}, {30, 40}}
                              << QStringList{"", "50,0 mm", "", "", ""} << QStringList{"Label10"}
                              << 1;
    QTest::newRow("distance 200 dpi")
        << "OptionDist" << true << V{{0, 0}, {30, 40}} << QStringList{"", "23,9 mm", "", "", ""}
        << QStringList{"Label10"} << 1;
    // The first point is the vertex. From (10, 10) the sides reach (20, 0) and (0, 0), each the
    // square root of 200, or 14.14 mm, and they meet at a right angle.
    QTest::newRow("angle") << "OptionAngolo" << false << V{{10, 10}, {20, 0}, {0, 0}}
                           << QStringList{"90,00°", "14,1 mm", "14,1 mm", "", ""}
                           << QStringList{"Label5", "Label6", "Label7"} << 2;
    // One side is 30 mm along x, giving 30 x 0.478 = 14.34, the other 14.14 mm at 45 degrees,
    // giving 6.76. The angle itself does not depend on the coefficient.
    QTest::newRow("angle 200 dpi") << "OptionAngolo" << true << V{{10, 10}, {40, 10}, {20, 0}}
                                   << QStringList{"45,00°", "14,3 mm", "6,8 mm", "", ""}
                                   << QStringList{"Label5", "Label6", "Label7"} << 2;
    // The first two points make one line and the last two the other. The diagonals of this square
    // cross at 90 degrees, and no length is expected in this mode.
    QTest::newRow("intersection") << "OptionIntesez" << false
                                  << V{{0, 0}, {10, 10}, {0, 10}, {10, 0}}
                                  << QStringList{"90,00°", "", "", "", ""} << QStringList{"Label5"}
                                  << 4;
    // The first two points are 14.14 mm apart and make the line. The perpendicular from (0, 10)
    // meets it at (5, 5), which is 7.07 mm away.
    QTest::newRow("projection") << "OptionPro" << false << V{{0, 0}, {10, 10}, {0, 10}}
                                << QStringList{"", "14,1 mm", "7,1 mm", "", ""}
                                << QStringList{"Label6", "Label7"} << 2;
    // Consecutive corners give four sides of 30, 40, 30 and 40 mm. The expected texts differ in
    // form: a whole 30 appears without a decimal while 40 keeps its ",0", so the two pairs of
    // labels are formatted differently.
    QTest::newRow("implant outline")
        << "OptionQuadr" << false << V{{0, 0}, {30, 0}, {30, 40}, {0, 40}}
        << QStringList{"", "30 mm", "40,0 mm", "30 mm", "40,0 mm"}
        << QStringList{"Label1", "Label2", "Label6", "Label7"} << 4;
    QTest::newRow("implant outline 200 dpi")
        << "OptionQuadr" << true << V{{0, 0}, {30, 0}, {30, 40}, {0, 40}}
        << QStringList{"", "14,3 mm", "19,1 mm", "14,3 mm", "19,1 mm"}
        << QStringList{"Label1", "Label2", "Label6", "Label7"} << 4;
}

void TestMeasure::modes() {
    QFETCH(QString, mode);
    QFETCH(bool, scanned);
    QFETCH(QVector<QPointF>, points);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, shown);
    QFETCH(int, segments);
    Window w;
    // Typed after the window is open, and kept because the unscanned rows use clickWithoutMove. A
    // move would replace it with the 200 dpi value.
    if (!scanned)
        w.input->TextTaratura->setText("1");
    modeNamed(w.g, mode)->click();
    for (const QPointF& p : points) {
        if (scanned)
            w.click(p.x(), p.y());
        else
            w.clickWithoutMove(p.x(), p.y());
    }
    // This order has to match the texts column: angle first, then the lengths in the order the
    // sides are drawn, with Label4 before Label3.
    const QList<QLabel*> values = {w.g->Label22, w.g->Label8, w.g->Label9, w.g->Label4,
                                   w.g->Label3};
    QStringList got;
    for (QLabel* l : values)
        got << l->text();
    QCOMPARE(got, texts);
    // Captions outside the row's list must be hidden, so the loop also catches a caption left over
    // or shown in the wrong mode. isHidden reads the widget's own flag and does not depend on its
    // parents being visible.
    for (const char* name : {"Label10", "Label1", "Label2", "Label5", "Label6", "Label7"})
        QCOMPARE(!w.g->findChild<QLabel*>(name)->isHidden(), shown.contains(name));
    QCOMPARE(w.g->Picture1->segmentCount(), segments);
    QCOMPARE(w.g->Picture1->dotCount(), points.size());
    // The combo boxes hold the points' coordinates, so their count has to keep step with the dots
    // drawn.
    QCOMPARE(w.g->cboX->count(), points.size());
    QVERIFY(w.fx.platform.boxes.isEmpty());
}

// Follows the click cycle for a mode of n points: n clicks measure, click n+1 wipes, click n+2
// starts again. It then checks the two other ways to wipe, which are choosing another mode and the
// clear button.
void TestMeasure::clickCycleAndModeChange() {
    Window w;
    w.input->TextTaratura->setText("1");
    w.g->OptionDist->click();
    w.clickWithoutMove(0, 0);
    QCOMPARE(w.g->Label8->text(), QString());
    QCOMPARE(w.g->Picture1->dotCount(), 1);
    w.clickWithoutMove(30, 40);
    QCOMPARE(w.g->Label8->text(), QString("50,0 mm"));
    // The segment is drawn in dark red (&H000000C0&), two pixels wide.
    const QImage shot = w.g->Picture1->grab().toImage();
    // Halfway between (0, 0) and (30, 40) mm, which is pixel (57, 76) after rounding. Antialiasing
    // blends the edges of a slanted line, so a 5 x 5 patch is searched and two pixels of the exact
    // colour are enough.
    const QPoint middle = pixels(15, 20).toPoint();
    int red = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            red += shot.pixelColor(middle + QPoint(dx, dy)) == QColor(192, 0, 0);
    QVERIFY2(red >= 2, qPrintable(QString::number(red)));
    // Click n+1 only wipes: its point is dropped.
    w.clickWithoutMove(5, 5);
    QCOMPARE(w.g->Label8->text(), QString());
    QCOMPARE(w.g->Picture1->dotCount(), 0);
    QCOMPARE(w.g->Picture1->segmentCount(), 0);
    QCOMPARE(w.g->cboX->count(), 0);
    QVERIFY(w.g->Label10->isHidden());
    // Click n+2 starts the next measurement.
    w.clickWithoutMove(1, 1);
    QCOMPARE(w.g->cboX->count(), 1);
    QCOMPARE(w.g->cboX->itemText(0), QString("1"));
    // Another mode clears points, drawings and results; other buttons add nothing.
    w.clickWithoutMove(4, 5);
    w.g->OptionAngolo->click();
    QCOMPARE(w.g->cboX->count(), 0);
    QCOMPARE(w.g->Picture1->segmentCount(), 0);
    QCOMPARE(w.g->Label8->text(), QString());
    // A right click, even with a full press and release, must not become the vertex of the angle
    // now selected.
    w.click(3, 3, Qt::RightButton);
    QCOMPARE(w.g->cboX->count(), 0);
    // "Cancella" clears too, leaving the mode.
    w.clickWithoutMove(1, 2);
    w.g->Command1->click();
    QCOMPARE(w.g->cboX->count(), 0);
    QVERIFY(w.g->OptionAngolo->isChecked());
}

// Covers clicks that have no mode to serve, and clicks on the bare window. The first bring one
// message and leave no point behind; the second never add points, but still evaluate a measurement
// that is complete.
void TestMeasure::noModeSelected() {
    Window w;
    QVERIFY(!w.g->OptionDist->isChecked());
    w.click(10, 10);
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QCOMPARE(w.fx.platform.boxes[0].text, QString(" Selezionare l'opzione desiderata."));
    QCOMPARE(w.fx.platform.boxes[0].style, 0);
    QCOMPARE(w.g->Picture1->dotCount(), 0);
    QCOMPARE(w.g->cboX->count(), 0);
    // A click on the window's background clears without a word.
    mouse(w.g->surface(), QEvent::MouseButtonRelease,
          QPointF(w.g->surface()->width() - 2, w.g->surface()->height() - 2));
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    // On the background a complete measurement is evaluated without new points.
    w.input->TextTaratura->setText("1");
    w.g->OptionDist->click();
    w.clickWithoutMove(0, 0);
    w.clickWithoutMove(0, 20);
    // Emptied by hand so that the text can return only through a new evaluation; the background
    // click then has to write 20.0 mm again.
    w.g->Label8->clear();
    mouse(w.g->surface(), QEvent::MouseButtonRelease,
          QPointF(w.g->surface()->width() - 2, w.g->surface()->height() - 2));
    QCOMPARE(w.g->Label8->text(), QString("20,0 mm"));
    QCOMPARE(w.g->cboX->count(), 2);
    QCOMPARE(w.g->Picture1->segmentCount(), 1);  // the one drawn on the picture only
}

// Points for which the geometry would divide by zero must end in one critical message and a clean
// screen, with the points dropped as well, so that the user can start over with the next click.
void TestMeasure::zeroDivisorClearsTheScreen() {
    Window w;
    w.g->OptionAngolo->click();
    w.click(10, 10);
    // The side from (10, 10) to (10, 0) is vertical, so its horizontal difference, the divisor of
    // a slope, is 0.
    w.click(10, 0);  // same pixel column as the vertex
    w.click(0, 0);
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QCOMPARE(w.fx.platform.boxes[0].text,
             QString("Nell'eseguire i calcoli Dentarc ha incontrato un divisore pari a zero: è "
                     "necessario pertanto ripetere la localizzazione dei punti!"));
    QCOMPARE(w.fx.platform.boxes[0].style, int(Mb::Critical));
    QCOMPARE(w.g->Label22->text(), QString());
    QCOMPARE(w.g->Picture1->segmentCount(), 0);
    QCOMPARE(w.g->Picture1->dotCount(), 0);
    QCOMPARE(w.g->cboX->count(), 0);
    // Parallel lines in "Intersezione": segments drawn first go with it.
    w.g->OptionIntesez->click();
    // Both lines rise by 10 over 10 and lie 5 mm apart, so their slopes are equal and no crossing
    // exists. The total of 2 boxes means that this failure is reported once.
    for (QPointF p : {QPointF(0, 0), QPointF(10, 10), QPointF(0, 5), QPointF(10, 15)})
        w.click(p.x(), p.y());
    QCOMPARE(w.fx.platform.boxes.size(), 2);
    QCOMPARE(w.g->Picture1->segmentCount(), 0);
}

// The two rows hold the same numbers in two locales, so a parse or format that assumes one
// separator fails in the other. The real landmark is 10 mm and measures 12.3, so the factor is 10
// / 12.3 = 0.813 and a bone of 15.1 mm becomes 12.28. That shows as 12.3, equal to the landmark's
// reading only by rounding.
void TestMeasure::landmarkCorrection_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("landmark");
    QTest::addColumn<QString>("bone");
    QTest::addColumn<QString>("usable");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QString>("corrected");
    QTest::newRow("decimal comma") << "it_IT"
                                   << "12,3 mm"
                                   << "15,1 mm"
                                   << "12,3 mm"
                                   << "0,81"
                                   << "38,9 mm";
    QTest::newRow("decimal point") << "en_US"
                                   << "12.3 mm"
                                   << "15.1 mm"
                                   << "12.3 mm"
                                   << "0.81"
                                   << "38.9 mm";
}

// Walks the whole correction: landmark, wipe, bone, factor in force, panel hidden, factor removed.
// The steps build on each other, because the factor and the selected mode carry over from one
// block to the next.
void TestMeasure::landmarkCorrection() {
    QFETCH(QString, locale);
    QFETCH(QString, landmark);
    QFETCH(QString, bone);
    QFETCH(QString, usable);
    QFETCH(QString, factor);
    QFETCH(QString, corrected);
    Window w(qPrintable(locale));
    w.g->mnushow->trigger();
    QVERIFY(!w.g->PictureOPT->isHidden());
    QVERIFY(w.g->Frame1->isHidden());
    QVERIFY(w.g->OptionDist->isChecked());
    w.g->Text1->setText("10");
    // The landmark: 12.3 mm at 200 dpi.
    const double landmarkMm = 12.3 / 0.478, boneMm = 15.1 / 0.478;
    w.click(0, 0);
    w.click(landmarkMm, 0);
    QCOMPARE(w.g->Label8->text(), landmark);
    QCOMPARE(w.g->Label15->text(), landmark);
    w.click(50, 50);  // wipes
    QCOMPARE(w.g->Label15->text(), landmark);
    QCOMPARE(w.g->Label17->text(), QString());
    // The bone.
    w.click(0, 10);
    w.click(boneMm, 10);
    QCOMPARE(w.g->Label17->text(), bone);
    QCOMPARE(w.g->Label16->text(), usable);
    QCOMPARE(w.g->Label25->text(), factor);
    QVERIFY(w.fx.platform.boxes.isEmpty());
    // From the next mouse move c is the 200 dpi coefficient times the factor.
    w.move();
    QVERIFY(!w.g->Label25->isHidden());
    // The factor is shown with 2 decimals and used with all of them.
    QVERIFY(qAbs(w.c() - 0.478 * 10 / 12.3) < 1e-6);
    // A second move must start again from the 200 dpi value. Multiplying the current c once more
    // would bring it down to about 0.316.
    w.move();
    QVERIFY(qAbs(w.c() - 0.478 * 10 / 12.3) < 1e-6);
    // The click after the result wipes and turns "Distanza" off; then every
    // click on the picture first erases the drawings.
    w.click(60, 60);
    QVERIFY(!w.g->OptionDist->isChecked());
    QCOMPARE(w.g->Label16->text(), usable);
    w.click(61, 61);
    QCOMPARE(w.g->Picture1->dotCount(), 0);
    // "Nascondi" keeps the factor: the other modes measure with it.
    w.g->mnunasc->trigger();
    QVERIFY(w.g->PictureOPT->isHidden());
    QCOMPARE(w.g->Label25->text(), factor);
    QCOMPARE(w.g->Label16->text(), QString());
    // The mode has to be chosen again, because the wiping click above switched it off. 100 mm then
    // gives 100 x 0.3886 = 38.9; the rounded factor would give 38.7, so this also tells the two
    // apart.
    w.g->OptionDist->click();
    w.click(0, 0);
    w.click(100, 0);
    QCOMPARE(w.g->Label8->text(), corrected);
    // The panel's "Cancella" starts a new correction and removes the factor.
    w.g->mnushow->trigger();
    w.g->Command2->click();
    QCOMPARE(w.g->Label25->text(), QString());
    QVERIFY(w.g->Label25->isHidden());
    QVERIFY(w.g->OptionDist->isChecked());
    // The clear button removes the factor, but c changes only with the next move, so the move has
    // to come before the check.
    w.move();
    QCOMPARE(w.c(), 0.478);
}

// Takes the correction through inputs that cannot give a factor. In each case one message appears
// and the result labels stay empty. c is 1 and the mouse never moves, so the readings equal the
// distances clicked.
void TestMeasure::landmarkProblemsAreExplained() {
    Window w;
    w.input->TextTaratura->setText("1");
    w.g->mnushow->trigger();
    // No real value typed: message, yellow box, nothing computed.
    w.clickWithoutMove(0, 0);
    w.clickWithoutMove(12, 0);
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QCOMPARE(w.fx.platform.boxes[0].text, QString(" Devi indicare il valore reale del repere!"));
    // In this colour layout the low byte is red and the next one green, so 0x0000FFFF is yellow.
    QCOMPARE(Vb::backColor(w.g->Text1), Vb::color(0x0000FFFF));
    QCOMPARE(w.g->Label15->text(), QString("12,0 mm"));
    // A landmark that reads as 0: a message, no division, no factor.
    w.g->Command2->click();
    w.g->Command1->click();
    w.fx.platform.boxes.clear();
    w.g->Text1->setText("10");
    w.clickWithoutMove(0, 0);
    // 0.02 mm is less than a tenth of a pixel. The distance is not exactly zero but reads 0.0, and
    // that reading is enough to refuse the landmark as a divisor.
    w.clickWithoutMove(0.02f, 0);
    QCOMPARE(w.g->Label15->text(), QString("0,0 mm"));
    w.clickWithoutMove(5, 5);
    w.clickWithoutMove(0, 0);
    w.clickWithoutMove(15, 0);
    QCOMPARE(w.g->Label17->text(), QString("15,0 mm"));
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QVERIFY(w.fx.platform.boxes[0].text.contains("repere misurato"));
    QCOMPARE(w.g->Label16->text(), QString());
    QCOMPARE(w.g->Label25->text(), QString());
    // A real value that is no number.
    w.g->Command2->click();
    w.g->Command1->click();
    w.fx.platform.boxes.clear();
    w.g->Text1->setText("dieci");
    w.clickWithoutMove(0, 0);
    w.clickWithoutMove(12, 0);
    w.clickWithoutMove(5, 5);
    w.clickWithoutMove(0, 0);
    w.clickWithoutMove(15, 0);
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QVERIFY(w.fx.platform.boxes[0].text.contains("non è un numero"));
    QCOMPARE(w.g->Label16->text(), QString());
    // The click that wipes the bone does not say it again.
    w.clickWithoutMove(30, 30);
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    // A point is accepted as the decimal separator of the real value.
    w.g->Text1->setText("10.0");
    w.clickWithoutMove(0, 0);
    w.clickWithoutMove(15, 0);
    QCOMPARE(w.g->Label17->text(), QString("15,0 mm"));
    QCOMPARE(w.g->Label16->text(), QString("12,5 mm"));
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    // A double click on the distance transcribes it again, with the real
    // value as it is typed now.
    w.g->Text1->setText("12");
    // Sent to the label itself, without a new click on the picture. The bone of 15 mm and the
    // landmark of 12 are kept and only the real value is read again, so 15 x 12 / 12 gives 15.0
    // mm.
    QMouseEvent dc(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.g->Label8, &dc);
    QCOMPARE(w.g->Label16->text(), QString("15,0 mm"));
    QCOMPARE(w.fx.platform.boxes.size(), 1);
}

// Follows the coefficient from the resolution box to the input window and at last to the settings
// row. It also covers entries that are unlisted, empty or not a number.
void TestMeasure::resolutionAndStoredCoefficient() {
    Window w;
    QCOMPARE(w.input->TextTaratura->text(), QString("0,478"));
    struct Case {
        const char* resolution;
        double c;
    };
    // The order matters: 150 has to come straight after 100, because its expected value is the one
    // already in force. The trailing blank in "100 " must be ignored, and 800 shows that a listed
    // value works again after an unlisted one.
    for (const Case& k :
         {Case{"300", 0.317}, Case{"100 ", 0.954}, Case{"150", 0.954}, Case{"800", 0.119}}) {
        w.g->Combo1->setEditText(k.resolution);
        w.move();
        QCOMPARE(w.c(), k.c);
    }
    // The unlisted 150 keeps the coefficient in force, and says so once.
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QVERIFY(w.fx.platform.boxes[0].text.contains("150 dpi non è nell'elenco"));
    QVERIFY(w.fx.platform.boxes[0].text.contains("0,954"));
    w.fx.platform.boxes.clear();
    // An empty resolution: message once (also when the box it opens takes
    // the focus from the resolution box), and back to 200.
    w.g->Combo1->setEditText(QString());
    // Called while a box is being shown. Losing the focus would run the same check on the still
    // empty text, so a second box here would mean that the check had re-entered itself.
    w.fx.platform.onBox = [&w](const TestPlatform::Box&) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(w.g->Combo1, &out);
    };
    w.move();
    w.fx.platform.onBox = nullptr;
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QCOMPARE(w.fx.platform.boxes[0].text,
             QString("Devi indicare la risoluzione con la quale è stata acquisita l'immagine."));
    QCOMPARE(w.g->Combo1->currentText(), QString("200"));
    QCOMPARE(w.c(), 0.478);
    // Leaving the box with text that is no number.
    w.g->Combo1->setEditText("duecento");
    QFocusEvent out(QEvent::FocusOut);
    // The focus event alone has to trigger the check, with no mouse move. The total of 2 is the
    // empty entry's box plus this one.
    QApplication::sendEvent(w.g->Combo1, &out);
    QCOMPARE(w.fx.platform.boxes.size(), 2);
    QCOMPARE(w.g->Combo1->currentText(), QString("200"));
    // The last coefficient reaches the settings row at the end of the program.
    w.g->Combo1->setEditText("300");
    // The move makes 300 dpi take effect; without it c would still be 0.478 when the program ends
    // and that value would be stored.
    w.move();
    QVERIFY(forms().endProgram());
    QCOMPARE(w.fx.scalar("SELECT Taratura FROM Pazienti WHERE ID = 1").toDouble(), 0.317);
}

// A landmark factor belongs to one sitting at the window. Switching to another window drops it,
// and the menu's exit resets the mode without putting a question to the user.
void TestMeasure::focusLossRemovesTheFactor() {
    Window w;
    w.g->mnushow->trigger();
    w.g->Text1->setText("10");
    w.click(0, 0);
    w.click(12.3 / 0.478, 0);
    w.click(50, 50);
    w.click(0, 0);
    w.click(15.1 / 0.478, 0);
    QCOMPARE(w.g->Label25->text(), QString("0,81"));
    // Another window becomes active: the factor goes, and on return the
    // window is back in mode "Distanza" with the panel hidden.
    forms().show<frmInput>();
    QCOMPARE(w.g->Label25->text(), QString());
    QVERIFY(w.g->Label25->isHidden());
    forms().show(w.g);
    QVERIFY(w.g->PictureOPT->isHidden());
    QVERIFY(!w.g->Frame1->isHidden());
    QVERIFY(w.g->OptionDist->isChecked());
    w.move();
    QCOMPARE(w.c(), 0.478);
    // Leaving the window after a measurement asks nothing of the user.
    w.fx.platform.boxes.clear();
    // A mode other than "Distanza" and a finished result give the exit something to reset, so the
    // check for "Distanza" at the end is not met beforehand.
    w.g->OptionAngolo->click();
    w.click(10, 10);
    w.click(20, 0);
    w.click(0, 0);
    QVERIFY(!w.g->Label8->text().isEmpty());
    w.g->mnuEsci->trigger();
    QVERIFY(w.fx.platform.boxes.isEmpty());
    QVERIFY(w.g->OptionDist->isChecked());
}

// Checks the load button for an accepted file, a file that is not a picture and a cancelled
// dialog, then other formats through loadPicture. Whatever fails, the picture on display stays as
// it was.
void TestMeasure::loadingPictures() {
    Window w;
    const QString notPicture = w.fx.dir() + "/note.jpg";
    {
        // The inner block closes the file before it is loaded, so the text is really on disk. The
        // .jpg name shows that the content decides, not the extension.
        QFile f(notPicture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("questo non è un'immagine");
    }
    w.fx.platform.files << kSample;
    w.g->Command16->click();
    QCOMPARE(w.fx.platform.openFilters, QStringList{Pictures::dialogFilter()});
    QVERIFY(Pictures::dialogFilter().startsWith("Immagini|*.BMP;*.JPG;"));
    QVERIFY(Pictures::dialogFilter().endsWith("|Tutti i file|*.*"));
    QCOMPARE(w.g->Picture1->image().size(), QSize(2400, 1200));
    QVERIFY(!w.g->PictureOPT->isHidden());
    QVERIFY(w.g->OptionDist->isChecked());
    // QImage shares its data until one side is changed, so this copy costs nothing and keeps the
    // old pixels for comparison.
    const QImage before = w.g->Picture1->image();
    QVERIFY(w.g->windowTitle().endsWith(" - opt_sample.jpg"));
    w.fx.platform.files << notPicture;
    w.g->Command16->click();
    QCOMPARE(w.g->Picture1->image(), before);
    // The refusal says which file and why; the picture that stays is named.
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QCOMPARE(w.fx.platform.lastText(),
             QString("Il file \"%1\" non è stato caricato: non è un'immagine in un formato che "
                     "Dentarc legge (BMP, JPEG, PNG, TIFF, DICOM...). Resta l'immagine di prima, "
                     "\"opt_sample.jpg\".")
                 .arg(notPicture));
    QVERIFY(w.g->windowTitle().endsWith(" - opt_sample.jpg"));
    w.fx.platform.clear();
    // A cancelled dialog too ends with the panel shown and "Distanza" selected.
    w.g->mnunasc->trigger();
    w.g->OptionAngolo->click();
    // An empty optional in the queue stands for a dialog closed without choosing a file.
    w.fx.platform.files << std::nullopt;
    w.g->Command16->click();
    QCOMPARE(w.g->Picture1->image(), before);
    QVERIFY(!w.g->PictureOPT->isHidden());
    QVERIFY(w.g->OptionDist->isChecked());
    QVERIFY(w.fx.platform.boxes.isEmpty());
    // Bitmaps, PNG and TIFF files load as well.
    for (const char* format : {"bmp", "png", "tif"}) {
        const QString file = w.fx.dir() + "/opt." + format;
        QImage small(300, 150, QImage::Format_RGB32);
        small.fill(QColor(90, 90, 90));
        QVERIFY2(small.save(file), format);
        QVERIFY2(w.g->loadPicture(file), format);
        QCOMPARE(w.g->Picture1->image().size(), QSize(300, 150));
    }
}

// Removing the picture needs a confirmation whose default button is No. On Yes the landmark's real
// value and its reading go too, since they belong to the picture.
void TestMeasure::removingThePicture() {
    Window w;
    QVERIFY(w.g->loadPicture(kSample));
    // Loading fits the picture to the window, so the zoom goes back to 1 before points are clicked
    // through pixels().
    w.g->zoomTo(1.0);
    w.g->mnushow->trigger();
    w.g->Text1->setText("10");
    w.click(0, 0);
    w.click(12.3 / 0.478, 0);
    QCOMPARE(w.g->Label15->text(), QString("12,3 mm"));
    w.fx.platform.answers << Mb::No;
    w.g->Command17->click();
    QCOMPARE(w.fx.platform.boxes.last().text, QString("Cancellare l'immagine?"));
    QCOMPARE(w.fx.platform.boxes.last().title, QString("Attenzione!"));
    QCOMPARE(w.fx.platform.boxes.last().style, Mb::YesNo + Mb::DefaultButton2);
    QVERIFY(w.g->Picture1->hasPicture());
    w.fx.platform.answers << Mb::Yes;
    w.g->Command17->click();
    QVERIFY(!w.g->Picture1->hasPicture());
    QCOMPARE(w.g->Text1->text(), QString());
    QCOMPARE(w.g->Label15->text(), QString());
}

// The buttons must be out of the way while the window is printed and back afterwards. A cancelled
// print dialog must not start printing at all.
void TestMeasure::printingHidesTheButtons() {
    Window w;
    QList<bool> visibleWhilePrinting;
    // Records the state at the moment of printing; looking afterwards would miss it, because the
    // buttons are shown again by then. isHidden also works for Command2, whose panel may itself be
    // hidden.
    w.fx.platform.onPrint = [&](QWidget*) {
        for (QAbstractButton* b : {w.g->Command1, w.g->Command16, w.g->Command17, w.g->Command2})
            visibleWhilePrinting << !b->isHidden();
    };
    // An empty file name plays the cancelled dialog, so the recorder must stay empty.
    w.fx.platform.printFiles << QString();
    w.g->mnuStampa->trigger();
    QVERIFY(visibleWhilePrinting.isEmpty());
    const QString pdf = w.fx.dir() + "/misura.pdf";
    w.fx.platform.printFiles << pdf;
    w.g->mnuStampa->trigger();
    QCOMPARE(visibleWhilePrinting, QList<bool>({false, false, false, false}));
    for (QAbstractButton* b : {w.g->Command1, w.g->Command16, w.g->Command17, w.g->Command2})
        QVERIFY(!b->isHidden());
    QVERIFY(QFileInfo(pdf).size() > 1000);
}

// Points are stored relative to the picture, not to the visible part of it. A segment started
// before scrolling and finished after it must still have its true length.
void TestMeasure::pictureScrollsAtItsOwnSize() {
    Window w;
    w.input->TextTaratura->setText("1");
    QVERIFY(w.g->loadPicture(kSample));
    // A new picture opens whole in the window; at 100% it scrolls.
    QVERIFY(w.g->Picture1Area->horizontalScrollBar()->maximum() == 0 &&
            w.g->Picture1Area->verticalScrollBar()->maximum() == 0);
    QVERIFY(w.g->Picture1->zoom() < 1.0);
    w.g->mnuCento->trigger();
    QCOMPARE(w.g->Picture1->size(), QSize(2400, 1200));  // one image pixel per screen pixel
    QVERIFY(w.g->Picture1Area->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(w.g->Picture1Area->geometry().topLeft(), QPoint(0, 0));
    QVERIFY(w.g->Picture1Area->width() >= Vb::px(6915));
    // Scrolling changes nothing of a result.
    w.g->OptionDist->click();
    // This click includes a move, which puts c back to the 200 dpi value. That is why the
    // coefficient is typed as 1 again before the second point.
    w.click(500, 200);
    w.g->Picture1Area->horizontalScrollBar()->setValue(700);
    w.g->Picture1Area->verticalScrollBar()->setValue(300);
    w.input->TextTaratura->setText("1");
    // The second point is 30 mm right and 40 mm down from the first, so 50 mm is expected. Had the
    // scroll offset of 700 by 300 pixels leaked in, the length would be far off.
    w.clickWithoutMove(530, 240);
    QCOMPARE(w.g->Label8->text(), QString("50,0 mm"));
    QCOMPARE(w.g->cboX->itemText(0), QString("500"));
}

// Tells two ways of leaving apart: the exit menu hides the form but keeps it loaded, while the
// close box unloads it. Both lead to the main menu.
void TestMeasure::closeBoxAndMenus() {
    Window w;
    QCOMPARE(w.g->mnuCC->text(), QString("Cartella Clinica"));
    w.g->mnuinf->trigger();
    QVERIFY(w.fx.platform.lastText().startsWith("Se l'opzione scelta è 'Angolo'"));
    QVERIFY(w.fx.platform.lastText().endsWith("sulla retta medesima. "));
    w.g->mnuEsci->trigger();
    QVERIFY(w.g->isHidden());
    QVERIFY(forms().isLoaded<frmGoniom>());
    QVERIFY(forms().find<frmInizio>()->isVisible());
    forms().show(w.g);
    // The form is no longer loaded after this, so w.g is not used again in this test.
    w.g->close();
    QVERIFY(!forms().isLoaded<frmGoniom>());
    QCOMPARE(forms().active(), forms().find<frmInizio>());
}

// The ball of the sample measures about 12.3 mm with the 200 dpi coefficient.
void TestMeasure::sampleBallMeasuresAsPromised() {
    QImage img(kSample);
    QCOMPARE(img.size(), QSize(2400, 1200));
    QCOMPARE(qRound(img.dotsPerMeterX() * 0.0254), 200);
    // Takes the longest horizontal run of nearly white pixels as the ball's diameter. The count
    // starts again at each row, so a run cannot continue from the right edge to the left one.
    int best = 0;
    for (int y = 0; y < img.height(); ++y) {
        int run = 0;
        for (int x = 0; x < img.width(); ++x) {
            run = qGray(img.pixel(x, y)) > 250 ? run + 1 : 0;
            best = qMax(best, run);
        }
    }
    // One pixel is worth 25.4 / 96 x 0.478, about 0.126 mm, so the tolerance of 0.3 mm accepts
    // runs of 95 to 99 pixels.
    const double measured = best * 25.4 / 96.0 * 0.478;
    QVERIFY2(qAbs(measured - 12.3) < 0.3, qPrintable(QString::number(measured)));
}

// Follows the input window through its life: created hidden, shown, hidden with values pending,
// closed with values saved, and loaded again. Hiding does not write to the settings row; closing
// does.
void TestMeasure::letterheadWindow() {
    Fixture fx;
    // Touching the coefficient creates the window hidden, on the settings row.
    frmInput* in = forms().get<frmInput>();
    QVERIFY(in->isHidden());
    QCOMPARE(in->TextTaratura->text(), QString("0,478"));
    QCOMPARE(in->Text1->text(), QString("Studio dentistico"));
    const QColor normal = in->Text1->palette().color(QPalette::Text);
    forms().show(in);
    // Every letterhead line shows whole, from its first character.
    const QList<QLineEdit*> lines = {in->Text1, in->Text2, in->Text3, in->Text4};
    for (int i = 0; i < lines.size(); ++i) {
        QLineEdit* line = lines[i];
        QCOMPARE(line->text(), frmInput::defaultLetterhead()[i]);
        const int frame = line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        // The width of the text plus the frame on both sides and 4 spare pixels. A line narrower
        // than this would cut the text off or scroll it.
        const int need = QFontMetrics(line->font()).horizontalAdvance(line->text()) + 2 * frame + 4;
        QVERIFY2(need <= line->width(), qPrintable(line->text()));
        QVERIFY(in->surface()->rect().contains(line->geometry()));
        QVERIFY(!line->geometry().intersects(in->cmdClose->geometry()));
    }
    QVERIFY(in->surface()->rect().contains(in->cmdClose->geometry()));
    // A coefficient of every digit a double holds shows from its start.
    forms().hide(in);
    in->TextTaratura->setText("0,47244094488188976");
    forms().show(in);
    QCOMPARE(in->TextTaratura->cursorPosition(), 0);
    QCOMPARE(in->TextTaratura->toolTip(), QString("0,47244094488188976"));
    in->TextTaratura->setText("0,478");
    QCOMPARE(in->Text1->palette().color(QPalette::Text), normal);  // empty colour
    // Cancelling the colour dialog changes nothing.
    fx.platform.colors << std::nullopt;
    in->mnuFont->trigger();
    QCOMPARE(in->Text5->text(), QString());
    // 16711680 is 0xFF0000. Red sits in the low byte of this colour layout, so the high one is
    // blue and the text becomes QColor(0, 0, 255).
    fx.platform.colors << 16711680u;
    in->mnuFont->trigger();
    QCOMPARE(in->Text5->text(), QString("16711680"));
    for (QLineEdit* l : {in->Text1, in->Text2, in->Text3, in->Text4})
        QCOMPARE(l->palette().color(QPalette::Text), QColor(0, 0, 255));
    // "&Chiudi" hides it and shows the main menu; the values stay pending.
    in->cmdClose->click();
    QVERIFY(in->isHidden());
    QVERIFY(forms().find<frmInizio>()->isVisible());
    // The colour is already on screen, but the row still holds the old value because the window
    // was only hidden.
    QCOMPARE(fx.scalar("SELECT Colore FROM Pazienti WHERE ID = 1").toString(), QString());
    forms().show(in);
    in->Check1->setChecked(true);
    in->Text2->setText("Dott.ssa Anna Verdi");
    // The close box saves the row and shows the main menu.
    in->close();
    QVERIFY(!forms().isLoaded<frmInput>());
    QCOMPARE(fx.scalar("SELECT Colore FROM Pazienti WHERE ID = 1").toString(), QString("16711680"));
    QCOMPARE(fx.scalar("SELECT nomilunghi FROM Pazienti WHERE ID = 1").toInt(), 1);
    QCOMPARE(fx.scalar("SELECT int2 FROM Pazienti WHERE ID = 1").toString(),
             QString("Dott.ssa Anna Verdi"));
    QCOMPARE(forms().active(), forms().find<frmInizio>());
    // Shown again, the stored colour is applied when it becomes active.
    frmInput* again = forms().show<frmInput>();
    QCOMPARE(again->Text3->palette().color(QPalette::Text), QColor(0, 0, 255));
}

// Values on both sides of the accepted range of 0.1 to 200 mm. 1e308 is still a finite double, so
// parsing accepts it and only the upper limit can refuse it.
void TestMeasure::landmarkValueOutOfRange_data() {
    QTest::addColumn<QString>("real");
    QTest::newRow("zero") << "0";
    QTest::newRow("tiny") << "0,05";
    QTest::newRow("negative") << "-10";
    QTest::newRow("too large") << "250";
    QTest::newRow("exponent") << "1e308";
    QTest::newRow("words") << "dieci";
}

// A refused value must leave no trace: one message for landmark and bone together, no result, no
// factor, and the plain 0.478 both after a move and in the stored row.
void TestMeasure::landmarkValueOutOfRange() {
    QFETCH(QString, real);
    Window w;
    w.g->mnushow->trigger();
    w.g->Text1->setText(real);
    w.click(0, 0);
    w.click(12.3 / 0.478, 0);
    w.click(50, 50);
    w.click(0, 10);
    w.click(15.1 / 0.478, 10);
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QVERIFY(w.fx.platform.boxes[0].text.contains("compreso fra 0,1 e 200 mm"));
    QCOMPARE(w.fx.platform.boxes[0].style, int(Mb::Exclamation));
    // Nothing computed, the coefficient unchanged, also at the end.
    QCOMPARE(w.g->Label16->text(), QString());
    QCOMPARE(w.g->Label25->text(), QString());
    w.move();
    QCOMPARE(w.c(), 0.478);
    QVERIFY(forms().endProgram());
    QCOMPARE(w.fx.scalar("SELECT Taratura FROM Pazienti WHERE ID = 1").toDouble(), 0.478);
}

// The factor is shown rounded and used whole: measured again, the landmark
// reads its real value.
void TestMeasure::remeasuredLandmarkGivesItsRealValue() {
    Window w;
    w.g->mnushow->trigger();
    w.g->Text1->setText("10");
    // A landmark of 10 mm that measures 12,27 mm: a factor of 0,8149, shown
    // 0,81.
    const double landmark = 10 / 0.8149 / 0.478;
    w.click(20, 20);
    w.click(20 + landmark, 20);
    w.click(50, 50);
    w.click(0, 10);
    w.click(15.1 / 0.478, 10);
    QCOMPARE(w.g->Label25->text(), QString("0,81"));
    // Hiding the panel keeps the factor, and the clear button removes the points of the bone, so
    // the next click is a first point and not a wipe.
    w.g->mnunasc->trigger();
    w.g->Command1->click();
    w.click(20, 20);
    w.click(20 + landmark, 20);
    QCOMPARE(w.g->Label8->text(), QString("10,0 mm"));
    QVERIFY(w.fx.platform.boxes.isEmpty());
}

void TestMeasure::garbledCoefficientFallsBack_data() {
    QTest::addColumn<QString>("stored");  // SQL for the settings row's Taratura
    QTest::newRow("empty") << "NULL";
    QTest::newRow("garbled") << "'zero virgola'";
}

// Starts from a settings row without a usable coefficient. The 200 dpi value takes over, one
// message says so, and the input window shows it from then on.
void TestMeasure::garbledCoefficientFallsBack() {
    QFETCH(QString, stored);
    // The quoted row is text and cannot be stored in a numeric column; the NULL row runs on both
    // databases.
    if (Fixture::onServer() && stored.startsWith('\''))
        QSKIP("the server's column holds numbers only");
    Fixture fx;
    // The row has to be spoilt before the form is shown. A Window would open the form in its
    // constructor, so the steps are written out here.
    QVERIFY(QSqlQuery(fx.db().connection())
                .exec("UPDATE Pazienti SET Taratura = " + stored + " WHERE ID = 1"));
    frmGoniom* g = forms().show<frmGoniom>();
    g->Picture1->setImage(plainPicture());
    g->zoomTo(1.0);
    g->OptionDist->click();
    for (const QPointF& p : {pixels(0, 0), pixels(0, 50)}) {
        mouse(g->Picture1, QEvent::MouseButtonPress, p);
        mouse(g->Picture1, QEvent::MouseButtonRelease, p);
    }
    // The 200 dpi coefficient, said once.
    QCOMPARE(g->Label8->text(), QString("23,9 mm"));
    QCOMPARE(fx.platform.boxes.size(), 1);
    QVERIFY(fx.platform.boxes[0].text.contains("200 dpi (0,478)"));
    // Clears the first result so that the next two clicks make a new segment. 100 x 0.478 is 47.8
    // mm, and the box count stays at 1.
    g->Command1->click();
    for (const QPointF& p : {pixels(0, 0), pixels(0, 100)}) {
        mouse(g->Picture1, QEvent::MouseButtonPress, p);
        mouse(g->Picture1, QEvent::MouseButtonRelease, p);
    }
    QCOMPARE(g->Label8->text(), QString("47,8 mm"));
    QCOMPARE(fx.platform.boxes.size(), 1);
    QCOMPARE(forms().find<frmInput>()->TextTaratura->text(), QString("0,478"));
}

// A mouse event that a child widget ignores travels on to its parent. Clicks on labels, frames and
// panels must not reach the background's handler that way and set off an evaluation.
void TestMeasure::panelClicksAreNotTheBackground() {
    Window w;
    w.input->TextTaratura->setText("1");
    w.g->OptionDist->click();
    w.clickWithoutMove(0, 0);
    w.clickWithoutMove(30, 40);
    QCOMPARE(w.g->Label8->text(), QString("50,0 mm"));
    w.g->Label8->clear();  // a background click would compute it again
    for (QWidget* target :
         {static_cast<QWidget*>(w.g->Label5), static_cast<QWidget*>(w.g->Frame1),
          static_cast<QWidget*>(w.g->PicturePlant), static_cast<QWidget*>(w.g->lblScala)}) {
        mouse(target, QEvent::MouseButtonPress, QPointF(2, 2));
        mouse(target, QEvent::MouseButtonRelease, QPointF(2, 2));
    }
    QCOMPARE(w.g->Label8->text(), QString());
    QCOMPARE(w.g->cboX->count(), 2);
    // The window's own free surface is.
    const QPoint free(w.g->PicturePlant->x() - 1, 5);
    QVERIFY(!w.g->surface()->childAt(free));
    mouse(w.g->surface(), QEvent::MouseButtonRelease, free);
    QCOMPARE(w.g->Label8->text(), QString("50,0 mm"));
}

// Results belong to the picture's pixels, not to the screen's, so the same two image points must
// give the same text at every zoom tried. The reference is taken at the zoom the load chose, and
// clicks are sent without moves.
void TestMeasure::zoomKeepsEveryResult() {
    Window w;
    QVERIFY(w.g->loadPicture(kSample));
    w.g->mnunasc->trigger();
    w.g->OptionDist->click();
    const QPointF a(412, 305), b(1690, 877);  // image pixels
    // Turns an image pixel into the widget position at the current zoom: at zoom 2 the point (412,
    // 305) is clicked at (824, 610).
    auto clickImage = [&](QPointF pixel) {
        const QPointF at = pixel * w.g->Picture1->zoom();
        mouse(w.g->Picture1, QEvent::MouseButtonPress, at);
        mouse(w.g->Picture1, QEvent::MouseButtonRelease, at);
    };
    clickImage(a);
    clickImage(b);
    const QString atOwnSize = w.g->Label8->text();
    QVERIFY(!atOwnSize.isEmpty());
    for (double zoom : {2.0, 0.3125, 4.0, 0.8}) {
        w.g->Command1->click();
        w.g->zoomTo(zoom);
        QCOMPARE(w.g->Picture1->zoom(), zoom);
        // Below a certain zoom the picture is smaller than the view, and the widget then fills the
        // view instead of shrinking with it.
        QCOMPARE(
            w.g->Picture1->size(),
            (QSizeF(2400, 1200) * zoom).toSize().expandedTo(w.g->Picture1Area->viewport()->size()));
        // Shifts the view so that an offset mixed into the coordinates would show. Where the
        // picture fits the view the bar has no range and the value stays at 0.
        w.g->Picture1Area->horizontalScrollBar()->setValue(137);
        clickImage(a);
        clickImage(b);
        QCOMPARE(w.g->Label8->text(), atOwnSize);
        // The drawing follows the zoom.
        QCOMPARE(w.g->Picture1->toWidget(
                     {Geometry::pixelsToMillimetres(b.x()), Geometry::pixelsToMillimetres(b.y())}),
                 b * zoom);
    }
    // A click lands on the image pixel under the pointer.
    w.g->Command1->click();
    w.g->zoomTo(4.0);
    // 402 / 4 is 100.5 and 243 / 4 is 60.75, so the pointer is inside image pixel (100, 60). A
    // press without a release is enough, since the point is taken on the press.
    mouse(w.g->Picture1, QEvent::MouseButtonPress, QPointF(4 * 100 + 2, 4 * 60 + 3));
    const double x = Geometry::millimetresToPixels(QLocale().toDouble(w.g->cboX->itemText(0)));
    const double y = Geometry::millimetresToPixels(QLocale().toDouble(w.g->cboY->itemText(0)));
    QCOMPARE(int(x), 100);
    QCOMPARE(int(y), 60);
    // The keys zoom in and out and fit the picture to the window.
    w.g->zoomTo(1.0);
    w.g->activateWindow();
    // Activation is asynchronous, so the keys wait for it.
    QVERIFY(QTest::qWaitForWindowActive(w.g));
    QTest::keyClick(w.g, Qt::Key_Plus);
    QCOMPARE(w.g->Picture1->zoom(), 1.25);
    QTest::keyClick(w.g, Qt::Key_Minus);
    QCOMPARE(w.g->Picture1->zoom(), 1.0);
    QTest::keyClick(w.g, Qt::Key_0);
    // The size the view has without scroll bars, which is the room a fitted picture gets. The
    // tighter of the two ratios wins, so neither side overflows.
    const QSize view = w.g->Picture1Area->maximumViewportSize();
    QCOMPARE(w.g->Picture1->zoom(), std::min(view.width() / 2400.0, view.height() / 1200.0));
    // The wheel with Ctrl zooms around the pointer: the picture's point under
    // it stays under it.
    w.g->zoomTo(1.0);
    QScrollBar* h = w.g->Picture1Area->horizontalScrollBar();
    h->setValue(300);
    const QPointF pointer(250, 120);  // in the viewport
    const double before = (h->value() + pointer.x()) / w.g->Picture1->zoom();
    const QPointF onPicture =
        w.g->Picture1->mapFrom(w.g->Picture1Area->viewport(), pointer.toPoint());
    // An angle delta of 240 is two notches of 120, so the zoom goes up by 1.25 twice, to 1.5625.
    QWheelEvent wheel(onPicture, w.g->Picture1->mapToGlobal(onPicture), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.g->Picture1, &wheel);
    QCOMPARE(w.g->Picture1->zoom(), 1.5625);
    const double after = (h->value() + pointer.x()) / w.g->Picture1->zoom();
    // The pointer stands over picture position 300 + 250 = 550. Keeping it there needs a scroll
    // value of 609.4, but scroll bars hold whole numbers, so a difference of less than one pixel
    // is accepted.
    QVERIFY2(qAbs(after - before) < 1, qPrintable(QString("%1 %2").arg(before).arg(after)));
    // Without Ctrl the wheel is left to the scroll area, which pans.
    QWheelEvent plain(onPicture, w.g->Picture1->mapToGlobal(onPicture), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.g->Picture1, &plain);
    QCOMPARE(w.g->Picture1->zoom(), 1.5625);
    // An ignored wheel event is passed on to the parent widget, which is how the scroll area comes
    // to receive it.
    QVERIFY(!plain.isAccepted());
}

// The label must name the scale that is really in use. That includes an unlisted resolution, which
// keeps the previous coefficient, and a result that was taken under a different scale from the
// next one.
void TestMeasure::scaleLabelSaysWhereTheScaleComesFrom() {
    Window w;
    QCOMPARE(w.g->lblScala->text(), QString("Scala: 200 dpi (0,478)"));
    w.g->Combo1->setEditText("300");
    w.move();
    QCOMPARE(w.g->lblScala->text(), QString("Scala: 300 dpi (0,317)"));
    w.g->Combo1->setEditText("1200");
    w.move();
    QCOMPARE(w.g->lblScala->text(), QString("Scala: 1200 dpi non in elenco (0,317)"));
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    w.move();
    QCOMPARE(w.fx.platform.boxes.size(), 1);  // said once
    w.g->Combo1->setEditText("200");
    w.move();
    w.g->mnushow->trigger();
    w.g->Text1->setText("10");
    w.click(0, 0);
    w.click(12.3 / 0.478, 0);
    w.click(50, 50);
    w.click(0, 10);
    w.click(15.1 / 0.478, 10);
    // The bone on display was measured before the landmark's correction:
    // both scales are named until it is wiped.
    QCOMPARE(w.g->lblScala->text(),
             QString("Misure mostrate: 200 dpi (0,478)\nNuove misure: 200 dpi × repere 0,81"));
    QCOMPARE(w.g->Label10->text(), QString("Distanza su OPT:"));
    // The two-line text is the longest the label shows in this test, so this is the moment to
    // check that nothing in the window is cut off.
    QVERIFY2(clippedTexts(w.g).isEmpty(), qPrintable(clippedTexts(w.g).join("; ")));
    // Wiping the old bone leaves just one scale to name, and the label goes back to a single line.
    w.click(70, 70);
    QCOMPARE(w.g->lblScala->text(), QString("Scala: 200 dpi × repere 0,81"));
    w.g->mnunasc->trigger();
    QCOMPARE(w.g->Label10->text(), QString("Distanza:"));
}

// A landmark's calibration is the scale until it is dropped: a resolution
// typed afterwards asks first, and never mixes with it.
void TestMeasure::calibrationStaysTheScale_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("toCoefficient");
    QTest::newRow("200 then 300") << "200"
                                  << "300" << 0.317;
    QTest::newRow("300 then 200") << "300"
                                  << "200" << 0.478;
}

// First checks that calibrated results do not depend on the resolution, then answers the question
// about a new resolution with No and with Yes.
void TestMeasure::calibrationStaysTheScale() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, toCoefficient);
    // The inverse of pixels(): positions are thought of here in screen pixels, while click() takes
    // millimetres.
    const auto mm = [](double px) { return px * 25.4 / 96; };
    Window w;
    w.g->Combo1->setEditText(from);
    w.move();
    w.g->mnushow->trigger();
    w.g->Text1->setText("10");
    // The landmark: 80 pixels for 10 mm; the bone: 400 pixels.
    w.click(mm(100), mm(100));
    w.click(mm(180), mm(100));
    w.click(mm(300), mm(300));
    w.click(mm(100), mm(200));
    w.click(mm(500), mm(200));
    QCOMPARE(w.g->Label16->text(), QString("50,0 mm"));
    w.g->mnunasc->trigger();
    w.g->OptionDist->click();
    w.g->Command1->click();
    w.move();
    w.click(mm(100), mm(400));
    w.click(mm(180), mm(400));
    QCOMPARE(w.g->Label8->text(), QString("10,0 mm"));

    // Another resolution: kept calibration, the resolution goes back.
    w.g->Command1->click();
    w.fx.platform.clear();
    w.g->Combo1->setEditText(to);
    w.fx.platform.answers << Mb::No;
    // The typed resolution is noticed on the move. With No, the box returns to its old text and
    // 400 pixels still give 50.0 mm.
    w.move();
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QVERIFY(w.fx.platform.lastText().contains("calibrata sul repere"));
    QCOMPARE(w.g->Combo1->currentText(), from);
    w.click(mm(100), mm(400));
    w.click(mm(500), mm(400));
    QCOMPARE(w.g->Label8->text(), QString("50,0 mm"));
    QVERIFY(w.g->lblScala->text().contains("repere"));

    // Dropped: the resolution's own coefficient, no factor left. While the
    // question is open, the focus leaves the resolution box and the mouse
    // moves over the picture (a real box takes the focus): asked once.
    w.g->Command1->click();
    w.fx.platform.clear();
    w.g->Combo1->setEditText(to);
    // Yes answers the expected question. The extra No is there for a second one, so a repeated
    // question would show up in the box count below.
    w.fx.platform.answers << Mb::Yes << Mb::No;
    w.fx.platform.onBox = [&w](const TestPlatform::Box&) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(w.g->Combo1, &out);
        w.move();
    };
    w.move();
    w.fx.platform.onBox = nullptr;
    QCOMPARE(w.fx.platform.boxes.size(), 1);
    QCOMPARE(w.g->Label25->text(), QString());
    QVERIFY(qAbs(w.c() - toCoefficient) < 1e-9);
    w.click(mm(100), mm(400));
    w.click(mm(180), mm(400));
    // 80 pixels are 21.17 mm, which gives 6.7 mm at 0.317 and 10.1 at 0.478. Neither equals the
    // calibrated 10.0, so a factor left in force would be seen.
    QCOMPARE(w.g->Label8->text(), QLocale().toString(toCoefficient * mm(80), 'f', 1) + " mm");
    w.move();
    QCOMPARE(w.fx.platform.boxes.size(), 1);  // asked once
}

// A new picture leaves nothing of the last measurement; the first click
// on it is a point.
void TestMeasure::newPictureClearsEveryResult_data() {
    // The points column is the number of clicks that completes each mode, and the test also uses
    // one click less to leave a measurement half done.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("points");
    QTest::newRow("distance") << "OptionDist" << 2;
    QTest::newRow("outline") << "OptionQuadr" << 4;
    QTest::newRow("projection") << "OptionPro" << 3;
    QTest::newRow("angle") << "OptionAngolo" << 3;
    QTest::newRow("intersection") << "OptionIntesez" << 4;
}

void TestMeasure::newPictureClearsEveryResult() {
    QFETCH(QString, mode);
    QFETCH(int, points);
    Window w;
    modeNamed(w.g, mode)->click();
    // No two points share an x, and the lines through the first and second pair are not parallel.
    // None of the modes therefore runs into a zero divisor, which would clear the screen by
    // itself.
    const QList<QPointF> at = {{10, 10}, {60, 15}, {50, 70}, {5, 60}};
    for (int i = 0; i < points; ++i)
        w.click(at[i].x(), at[i].y());
    QVERIFY(w.g->Picture1->segmentCount() > 0);
    QImage other(800, 800, QImage::Format_RGB32);
    other.fill(Qt::gray);
    const QString file = w.fx.dir() + "/altra.png";
    QVERIFY(other.save(file));
    QVERIFY(w.g->loadPicture(file));
    for (QLabel* l : {w.g->Label22, w.g->Label8, w.g->Label9, w.g->Label4, w.g->Label3})
        QCOMPARE(l->text(), QString());
    QCOMPARE(w.g->Picture1->dotCount(), 0);
    QCOMPARE(w.g->Picture1->segmentCount(), 0);
    QCOMPARE(w.g->cboX->count(), 0);
    // "Load picture" by its button ends in "Distanza"; a picture from the
    // chart keeps the mode. Either way the first click is a point.
    modeNamed(w.g, mode)->click();
    // One point short of a result, so no evaluation has happened. The pending points must go as
    // well, or the first click on the new picture would complete a measurement across two
    // pictures.
    for (int i = 0; i < points - 1; ++i)
        w.click(at[i].x(), at[i].y());
    w.g->receivePicture(fileBytes(file), "altra.png");
    QCOMPARE(w.g->cboX->count(), 0);
    QCOMPARE(w.g->Picture1->dotCount(), 0);
    w.click(20, 20);
    QCOMPARE(w.g->cboX->count(), 1);
    QCOMPARE(w.g->Picture1->dotCount(), 1);
}

// Only points on the picture count: not the empty area around a small
// picture, not a surface without one.
void TestMeasure::clicksOffThePictureAreNotPoints() {
    Window w;
    w.input->TextTaratura->setText("1");
    QImage small(64, 64, QImage::Format_RGB32);
    small.fill(Qt::gray);
    w.g->Picture1->setImage(small);
    w.g->zoomTo(1.0);
    w.g->OptionDist->click();
    w.clickWithoutMove(5, 5);      // on the picture (17 mm wide)
    w.clickWithoutMove(100, 100);  // beside it
    w.clickWithoutMove(200, 30);
    QCOMPARE(w.g->cboX->count(), 1);
    QCOMPARE(w.g->Label8->text(), QString());
    w.clickWithoutMove(10, 15);
    // Measured from (5, 5) to (10, 15): the square root of 125 is 11.18. The two stray clicks in
    // between did not count as the second point.
    QCOMPARE(w.g->Label8->text(), QString("11,2 mm"));
    w.g->Picture1->clearPicture();
    QCOMPARE(w.g->Label8->text(), QString());
    w.clickWithoutMove(5, 5);
    w.clickWithoutMove(10, 10);
    QCOMPARE(w.g->cboX->count(), 0);
    QCOMPARE(w.g->Label8->text(), QString());
    QVERIFY(w.fx.platform.boxes.isEmpty());
}

void TestMeasure::picturesOfEveryDepthShowTheirColours_data() {
    QTest::addColumn<int>("format");  // as written to the file
    QTest::addColumn<bool>("grey");
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("colour palette") << int(QImage::Format_Indexed8) << false << QByteArray("PNG");
    QTest::newRow("grey palette") << int(QImage::Format_Indexed8) << true << QByteArray("PNG");
    QTest::newRow("16-bit grey") << int(QImage::Format_Grayscale16) << true << QByteArray("PNG");
    QTest::newRow("16-bit colour") << int(QImage::Format_RGBX64) << false << QByteArray("PNG");
    QTest::newRow("1 bit") << int(QImage::Format_Mono) << true << QByteArray("PNG");
    QTest::newRow("16-bit grey TIFF")
        << int(QImage::Format_Grayscale16) << true << QByteArray("TIFF");
}

// Pictures of every depth are kept at one byte a grey or palette pixel or
// three a colour one, and the window shows their colours at every zoom: four
// quadrants of known colours, sampled at their centres.
void TestMeasure::picturesOfEveryDepthShowTheirColours() {
    QFETCH(int, format);
    QFETCH(bool, grey);
    QFETCH(QByteArray, kind);
    // Indexed top left, top right, bottom left, bottom right. The grey set uses black and white
    // only, so that the 1 bit row can hold it without loss.
    const QColor colours[4] = {grey ? QColor(0, 0, 0) : QColor(200, 30, 40),
                               grey ? QColor(255, 255, 255) : QColor(20, 180, 60),
                               grey ? QColor(255, 255, 255) : QColor(30, 40, 220),
                               grey ? QColor(0, 0, 0) : QColor(240, 220, 20)};
    const int side = 400;
    QImage picture(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.setPixel(x, y, colours[(x >= side / 2) + 2 * (y >= side / 2)].rgb());
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono)
        picture = picture.convertToFormat(QImage::Format(format), Qt::ThresholdDither);
    else
        picture = picture.convertToFormat(QImage::Format(format));
    Window w;
    // Shades of grey between the quadrants' own: 16-bit values narrowed to
    // the nearest of 256 steps, within one of Qt's own narrowing.
    if (format == QImage::Format_Grayscale16)
        for (int x = 0; x < side; ++x)
            reinterpret_cast<quint16*>(picture.scanLine(side / 2 - 1))[x] = quint16(x * 163);
    const QString file = w.fx.dir() + "/quadranti." + kind.toLower();
    QVERIFY(picture.save(file, kind.constData()));
    if (format == QImage::Format_Grayscale16) {
        const QImage qts = QImage(file).convertToFormat(QImage::Format_Grayscale8);
        const auto ours = Pictures::decode(Pictures::readFile(file).value());
        QVERIFY(ours);
        QCOMPARE(ours->image.format(), qts.format());
        QCOMPARE(ours->image.size(), qts.size());
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                QVERIFY2(std::abs(qGray(ours->image.pixel(x, y)) - qGray(qts.pixel(x, y))) <= 1,
                         qPrintable(QString("%1,%2: %3 for %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(qGray(ours->image.pixel(x, y)))
                                        .arg(qGray(qts.pixel(x, y)))));
        // A file cut short is refused, not shown in part.
        QFile whole(file);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // Two thirds of the file keep an intact header, so the decoder has to notice the missing
        // pixel data and not just an unknown format.
        QVERIFY(!Pictures::decode(whole.read(whole.size() * 2 / 3)));
    }
    QVERIFY2(w.g->loadPicture(file), qPrintable(w.fx.platform.lastText()));
    const QImage::Format kept = w.g->Picture1->image().format();
    // Grey wins over the file's layout, so a grey palette and a 1 bit picture both become 8-bit
    // grey. A colour palette stays indexed, and the 16-bit colour picture is reduced to three
    // bytes a pixel.
    const QImage::Format expected = grey                                ? QImage::Format_Grayscale8
                                    : format == QImage::Format_Indexed8 ? QImage::Format_Indexed8
                                                                        : QImage::Format_RGB888;
    QCOMPARE(int(kept), int(expected));
    for (const double zoom : {1.0, 0.5, 0.25, 0.125}) {
        w.g->zoomTo(zoom);
        const QImage shot = w.g->Picture1->grab().toImage();
        for (int q = 0; q < 4; ++q) {
            // q % 2 picks the column and q / 2 the row. At zoom 0.125 the picture is 50 pixels
            // wide and the samples fall at 12 and 37, still well inside their quadrants.
            const QPoint centre(int(side * zoom * (0.25 + 0.5 * (q % 2))),
                                int(side * zoom * (0.25 + 0.5 * (q / 2))));
            const QColor seen = shot.pixelColor(centre);
            const QColor want = colours[q];
            QVERIFY2(std::abs(seen.red() - want.red()) <= 2 &&
                         std::abs(seen.green() - want.green()) <= 2 &&
                         std::abs(seen.blue() - want.blue()) <= 2,
                     qPrintable(QString("zoom %1, quadrant %2: %3 for %4")
                                    .arg(zoom)
                                    .arg(q)
                                    .arg(seen.name(), want.name())));
        }
    }
}

QTEST_MAIN(TestMeasure)
#include "tst_measure.moc"
