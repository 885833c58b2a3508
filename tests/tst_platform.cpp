/*
 * Runs Qt Test cases against the layer that stands between the program's windows and Qt: form
 * loading and activation, unit and colour conversion, message, choice, file and print dialogs, and
 * the Italian texts. FormA and FormB append their lifecycle events to a shared log, and the form
 * tests compare that log as an ordered list, so an extra event fails them as surely as a lost one.
 * Tests that open forms build a Fixture first and read saved values back through it. Message boxes
 * are checked both through TestPlatform, which queues answers and records calls, and as real
 * QMessageBox objects prepared by QtPlatform.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeView>
#include <QtTest>

#include "boundcontrols.h"
#include "fixture.h"
#include "form.h"
#include "qtgaps.h"
#include "qtplatform.h"
#include "recordset.h"
#include "regional.h"
#include "vb.h"

namespace {
// Shared by both forms and emptied by init(), since a form cannot hand its events to the test once
// it is deleted.
QStringList g_log;
}

// Windows that write their events into a log.
class FormA : public Form {
    Q_OBJECT
public:
    // The binding is made before any row is read; Load() then opens the record set, and that is
    // what fills Text1.
    FormA() {
        Data1 = new RecordSet(*Database::current(), RecordSet::Cursor::Table, "Pazienti", this);
        Text1 = new QLineEdit(surface());
        Bound::text(Data1, Text1, "Operatore");
    }
    // The log entry comes before Refresh(), so it shows that Load ran even if the refresh fails.
    void Load() override {
        g_log << "A load";
        Data1->Refresh();
    }
    void Activate() override { g_log << "A activate"; }
    void Deactivate() override { g_log << "A deactivate"; }
    void Unload() override { g_log << "A unload"; }
    RecordSet* Data1;
    QLineEdit* Text1;
};

// Has no record set, so it can be loaded and left without anything to save. It does not override
// Unload, so its unloading leaves no entry in the log.
class FormB : public Form {
    Q_OBJECT
public:
    void Load() override { g_log << "B load"; }
    void Activate() override { g_log << "B activate"; }
    void Deactivate() override { g_log << "B deactivate"; }
};

// Qt Test runs the slots in the order declared here, so the test that loads the Italian
// translations comes before those that compare button texts.
class TestPlatformLayer : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row.
    void init() { g_log.clear(); }
    void qtDialogsSpeakItalian();
    void destructiveQuestionsDefaultToNo();
    void twipsAndColours_data();
    void twipsAndColours();
    void systemColoursFollowThePalette();
    void firstReferenceCreatesHidden();
    void activationOrderAndNoRepeats();
    void unloadWritesEditsAndNextReferenceRecreates();
    void closeBoxUnloads();
    void endProgramUnloadsAllOrKeepsTheUnsaved();
    void messageBoxesAreRecorded();
    void realMessageBoxes_data();
    void realMessageBoxes();
    void choiceFieldByFieldFitsTheScreen();
    void printingRendersTheWindowScaledToThePage();
    void renderKeepsProportions();
    void fileFilterForQtDialogs();
};

// A pixel is 15 twips, so 8115 twips give 541 pixels. The colour number holds red in its lowest
// byte and blue in the third, the reverse of the usual RRGGBB: 0x00FF0000 is blue and 0x000000C0
// is a red of 192.
void TestPlatformLayer::twipsAndColours_data() {
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<quint32>("vb");
    QTest::addColumn<QColor>("color");
    QTest::newRow("splash width, purple") << 8115 << 541 << 0x00800080u << QColor(128, 0, 128);
    QTest::newRow("one inch, blue") << 1440 << 96 << 0x00FF0000u << QColor(0, 0, 255);
    QTest::newRow("one pixel, drawing red") << 15 << 1 << 0x000000C0u << QColor(192, 0, 0);
    QTest::newRow("rest text") << 3735 << 249 << 0x00808000u << QColor(0, 128, 128);
    QTest::newRow("hover cyan") << 615 << 41 << 0x00FFFF00u << QColor(0, 255, 255);
}

void TestPlatformLayer::twipsAndColours() {
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QFETCH(quint32, vb);
    QFETCH(QColor, color);
    QCOMPARE(Vb::px(twips), pixels);
    QCOMPARE(Vb::color(vb), color);
    // The way back must give the same number, with the top byte zero.
    QCOMPARE(Vb::fromColor(color), vb);
}

// A number with the top bit set names a system colour instead of holding one: 0x8000000F must
// follow the palette's Button role and 0x80000005 its Base role. The odd values 1, 2, 3 and 4, 5,
// 6 make a chance match with the theme unlikely.
void TestPlatformLayer::systemColoursFollowThePalette() {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Button, QColor(1, 2, 3));
    p.setColor(QPalette::Base, QColor(4, 5, 6));
    QApplication::setPalette(p);
    QCOMPARE(Vb::color(0x8000000F), QColor(1, 2, 3));
    QCOMPARE(Vb::color(0x80000005), QColor(4, 5, 6));
    // A default palette drops the override, which would otherwise colour the widgets of later
    // tests.
    QApplication::setPalette(QPalette());
}

// get() creates the form and runs Load, but neither shows nor activates it.
void TestPlatformLayer::firstReferenceCreatesHidden() {
    Fixture fx;
    FormA* a = forms().get<FormA>();
    QVERIFY(forms().isLoaded<FormA>());
    QVERIFY(!a->isVisible());
    QCOMPARE(a->objectName(), QString("FormA"));
    QCOMPARE(a->Text1->text(), QString("Dott. Rossi"));  // its record set is open
    // A second reference returns the same object, and the log below shows that Load did not run
    // again.
    QCOMPARE(forms().get<FormA>(), a);
    QCOMPARE(g_log, QStringList({"A load"}));
}

// Showing A logs its load and activation. get() only loads B; showing it then deactivates A before
// activating B. Hiding B and showing A again adds B's deactivation and A's activation, with no
// second load, because hiding keeps a form loaded.
void TestPlatformLayer::activationOrderAndNoRepeats() {
    Fixture fx;
    FormA* a = forms().show<FormA>();
    FormB* b = forms().get<FormB>();
    QVERIFY(a->isVisible());
    forms().show(b);
    // A lost its activation when B was shown, so hiding it adds nothing to the log.
    forms().hide(a);
    forms().show(b);  // already active: nothing runs again
    // The window system's own activation events change nothing more.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(b, &activate);
    QApplication::sendEvent(a, &activate);  // hidden: ignored
    QApplication::processEvents();
    forms().hide(b);
    forms().show(a);
    QCOMPARE(g_log, QStringList({"A load", "A activate", "B load", "A deactivate", "B activate",
                                 "B deactivate", "A activate"}));
    QCOMPARE(forms().active(), a);
    // A visible window the user brings to the front becomes active once.
    forms().show(b);
    g_log.clear();
    QApplication::sendEvent(a, &activate);
    // The second event finds A already active and must log nothing.
    QApplication::sendEvent(a, &activate);
    QCOMPARE(g_log, QStringList({"B deactivate", "A activate"}));
}

// Unloading saves the text still pending in the bound box, and the next get() builds a new form
// that reads the saved row.
void TestPlatformLayer::unloadWritesEditsAndNextReferenceRecreates() {
    Fixture fx;
    QPointer<FormA> a = forms().show<FormA>();
    a->Text1->setText("Dott.ssa Neri");
    QVERIFY(forms().unload(a));
    QVERIFY(!forms().isLoaded<FormA>());
    QCOMPARE(forms().active(), nullptr);
    // The form may be deleted later than unload() returns, so the QPointer is tested only after
    // pending deletions have run.
    processDeletes();
    QVERIFY(a.isNull());
    QCOMPARE(fx.scalar("SELECT Operatore FROM Pazienti WHERE ID = 1").toString(),
             QString("Dott.ssa Neri"));
    FormA* again = forms().get<FormA>();
    QCOMPARE(again->Text1->text(), QString("Dott.ssa Neri"));
    // Unloading the active form logs its unload without a deactivation before it.
    QCOMPARE(g_log, QStringList({"A load", "A activate", "A unload", "A load"}));
}

void TestPlatformLayer::closeBoxUnloads() {
    Fixture fx;
    QPointer<FormA> a = forms().show<FormA>();
    a->Text1->setText("Chiusa");
    // Either result of close() is accepted, provided the window is no longer visible: a form may
    // refuse Qt's close event and still unload itself.
    QVERIFY(a->close() || !a->isVisible());
    QVERIFY(!forms().isLoaded<FormA>());
    processDeletes();
    QVERIFY(a.isNull());
    QCOMPARE(fx.scalar("SELECT Operatore FROM Pazienti WHERE ID = 1").toString(),
             QString("Chiusa"));
}

// endProgram() must be all or nothing: while one row cannot be saved, no form is unloaded and the
// platform is not told to quit, not even for FormB, which has nothing to save.
void TestPlatformLayer::endProgramUnloadsAllOrKeepsTheUnsaved() {
    Fixture fx;
    FormA* a = forms().get<FormA>();
    forms().show<FormB>();
    // The handler gives its reply through the pointer r. Having the form as context ends the
    // connection when the form is destroyed.
    connect(a->Data1, &RecordSet::Error, a,
            [](int, const QString&, int* r) { *r = RecordSet::ErrContinue; });
    // A row that cannot be saved keeps every window and the program.
    auto* birth = new QLineEdit(a->surface());
    Bound::text(a->Data1, birth, "Data RX");
    // The 31st of February does not exist, so the date cannot be stored.
    birth->setText("31 2 90");
    QVERIFY(!forms().endProgram());
    QCOMPARE(fx.platform.quitCount, 0);
    QVERIFY(forms().isLoaded<FormA>());
    QVERIFY(forms().isLoaded<FormB>());
    // The form was loaded hidden; the refusal shows and activates it, so the user sees which
    // window holds the unsaved row.
    QVERIFY(a->isVisible());
    QCOMPARE(forms().active(), a);
    // Read as day, month and year, this is stored as 2026-03-02.
    birth->setText("2 3 26");
    QVERIFY(forms().endProgram());
    QCOMPARE(fx.platform.quitCount, 1);
    QVERIFY(forms().loaded().isEmpty());
    QCOMPARE(fx.scalar("SELECT \"data rx\" FROM Pazienti WHERE ID = 1").toString(),
             QString("2026-03-02"));
}

// The first box takes the queued Yes. With the queue empty, a box with only OK answers OK and a
// Yes/No box answers No, so a test that forgets to queue an answer does not confirm a question.
void TestPlatformLayer::messageBoxesAreRecorded() {
    TestPlatform p;
    p.answers << Mb::Yes;
    QCOMPARE(platform().MsgBox("Cancellare l'immagine?", Mb::YesNo, "Attenzione!"), Mb::Yes);
    QCOMPARE(platform().MsgBox("Fatto", Mb::Critical), Mb::OK);
    QCOMPARE(platform().MsgBox("Ancora?", Mb::YesNo | Mb::Exclamation), Mb::No);
    QCOMPARE(p.boxes.size(), 3);
    QCOMPARE(p.boxes[0].title, QString("Attenzione!"));
    QCOMPARE(p.boxes[1].title, QString("Dentarc"));
    QCOMPARE(p.boxes[1].style, 16);
    // 52 is Yes/No (4) plus the warning icon (48).
    QCOMPARE(p.boxes[2].style, 52);
}

// The style is a sum of buttons and icon: 51 is 3 for Yes, No and Cancel plus 48 for the warning.
// Answers are 1 for OK, 2 for Cancel, 6 for Yes and 7 for No. Closing the box gives Cancel where
// there is one, otherwise No, or OK when that is the only button.
void TestPlatformLayer::realMessageBoxes_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QList<int>>("answers");  // of each button, then of the box closed
    using I = QMessageBox::Icon;
    QTest::newRow("0 OK only") << 0 << "" << int(I::NoIcon) << QStringList{"OK"}
                               << QList<int>{1, 1};
    QTest::newRow("4 Yes and No") << 4 << "Attenzione!" << int(I::NoIcon)
                                  << QStringList{"&Sì", "&No"} << QList<int>{6, 7, 7};
    QTest::newRow("16 critical") << 16 << "" << int(I::Critical) << QStringList{"OK"}
                                 << QList<int>{1, 1};
    QTest::newRow("48 warning") << 48 << "" << int(I::Warning) << QStringList{"OK"}
                                << QList<int>{1, 1};
    QTest::newRow("64 information")
        << 64 << "" << int(I::Information) << QStringList{"OK"} << QList<int>{1, 1};
    QTest::newRow("52 Yes and No, warning")
        << 52 << "" << int(I::Warning) << QStringList{"&Sì", "&No"} << QList<int>{6, 7, 7};
    QTest::newRow("51 Yes, No and Cancel, warning")
        << 51 << "" << int(I::Warning) << QStringList{"&Sì", "&No", "Annulla"}
        << QList<int>{6, 7, 2, 2};
}

// The boxes the program shows: icon, buttons, title and the answer of each
// button, on the real message box (built, never waited on).
void TestPlatformLayer::realMessageBoxes() {
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QList<int>, answers);
    // One turn more than there are buttons: for style 51, turns 0 to 2 click a button and turn 3
    // closes the box. Each turn needs a new box, because a box remembers the button clicked.
    for (int pressed = 0; pressed <= buttons.size(); ++pressed) {
        QMessageBox box;
        QtPlatform::prepareBox(box, "Testo", style, title);
        QCOMPARE(box.text(), QString("Testo"));
        QCOMPARE(box.windowTitle(), title.isEmpty() ? QString("Dentarc") : title);
        QCOMPARE(int(box.icon()), icon);
        QStringList shown;
        for (QAbstractButton* b : box.buttons())
            shown << b->text();
        // The order of the buttons depends on the desktop style, so both lists are sorted before
        // comparing.
        shown.sort();
        QStringList expected = buttons;
        expected.sort();
        QCOMPARE(shown, expected);
        if (pressed < buttons.size()) {
            QAbstractButton* button = nullptr;
            for (QAbstractButton* b : box.buttons())
                if (b->text() == buttons[pressed])
                    button = b;
            QVERIFY(button);
            button->click();
        } else {
            // Closed with Escape.
            box.show();
            QTest::keyClick(&box, Qt::Key_Escape);
        }
        QCOMPARE(QtPlatform::answerOf(box), answers[pressed]);
    }
}

// The choice of a save refused because another chair saved first, with
// more fields than a screen holds: the dialog stays within the screen, the
// fields scroll, and the choice is made by keyboard (arrows within a field,
// Tab to the next, Enter for OK; Esc cancels).
void TestPlatformLayer::choiceFieldByFieldFitsTheScreen() {
    // Thirty fields with two long values each make the content taller than a screen. The final 0
    // is the value chosen at the start.
    QList<Platform::Pick> picks;
    for (int i = 0; i < 30; ++i)
        picks.append(
            {QString("Campo %1").arg(i),
             {"Scritto qui: \u00AB" + QString("Visita di controllo. ").repeated(5) + "\u00BB",
              "Salvato sull'altra postazione: \u00ABControllo\u00BB"},
             0});
    for (const bool cancel : {false, true}) {
        QDialog dialog;
        const QList<QButtonGroup*> groups =
            QtPlatform::prepareChoices(dialog, "Questo paziente è stato modificato.", picks);
        QCOMPARE(groups.size(), 30);
        dialog.show();
        // Size, scroll range and keyboard focus can be relied on only once the window is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect room = dialog.screen()->availableGeometry();
        QVERIFY2(dialog.frameGeometry().height() <= room.height() &&
                     dialog.frameGeometry().width() <= room.width(),
                 qPrintable(QString("%1x%2").arg(dialog.width()).arg(dialog.height())));
        auto* area = dialog.findChild<QScrollArea*>();
        // A maximum above zero means the content is taller than the visible area, so it scrolls
        // instead of stretching the dialog.
        QVERIFY(area && area->verticalScrollBar()->maximum() > 0);
        // The dialog must open with the focus in the first field, or the arrow keys would not
        // reach it.
        QWidget* first = QApplication::focusWidget();
        QVERIFY(first && groups[0]->buttons().contains(qobject_cast<QAbstractButton*>(first)));
        QTest::keyClick(first, Qt::Key_Down);
        QCOMPARE(groups[0]->checkedId(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(groups[1]->buttons().contains(
            qobject_cast<QAbstractButton*>(QApplication::focusWidget())));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), cancel ? Qt::Key_Escape : Qt::Key_Return);
        QCOMPARE(dialog.result(), cancel ? int(QDialog::Rejected) : int(QDialog::Accepted));
        // Down was pressed once in fields 0 and 1; the other 28 keep 0. The groups hold the same
        // choices after Esc, so a caller must look at the dialog's result before using them.
        QList<int> expected(30, 0);
        expected[0] = expected[1] = 1;
        QCOMPARE(QtPlatform::choicesOf(groups), expected);
    }
}

// Each PrintForm call takes the next queued file name. The cancelled one must return false and
// leave no file; the second must write a PDF, known by its first four bytes.
void TestPlatformLayer::printingRendersTheWindowScaledToThePage() {
    Fixture fx;
    FormB* b = forms().show<FormB>();
    b->resize(400, 300);
    const QString pdf = fx.dir() + "/stampa.pdf";
    fx.platform.printFiles << QString();  // cancelled
    QVERIFY(!platform().PrintForm(b));
    QVERIFY(!QFile::exists(pdf));
    fx.platform.printFiles << pdf;
    QVERIFY(platform().PrintForm(b));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(4) == "%PDF");
    QVERIFY(f.size() > 1000);
}

// The 200 by 100 window is enlarged five times to fill the page's width, giving 1000 by 500 at the
// top. Points (500, 250) and (990, 490) fall inside it, while (500, 750) lies below and stays
// white; stretching to the whole page would turn it red.
void TestPlatformLayer::renderKeepsProportions() {
    QWidget w;
    w.resize(200, 100);
    w.setAutoFillBackground(true);
    QPalette p = w.palette();
    p.setColor(QPalette::Window, Qt::red);
    w.setPalette(p);
    QImage page(1000, 1000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QVERIFY(renderWindow(&w, &page));
    QCOMPARE(page.pixelColor(500, 250), QColor(Qt::red));
    QCOMPARE(page.pixelColor(990, 490), QColor(Qt::red));
    QCOMPARE(page.pixelColor(500, 750), QColor(Qt::white));
}

// The input alternates names and patterns, with semicolons between patterns of one name. Each
// pattern is repeated in lower case for file systems that tell the cases apart, and *.* becomes *
// because it would pass over names without a dot.
void TestPlatformLayer::fileFilterForQtDialogs() {
    QCOMPARE(QtPlatform::qtFilter("Bitmap|*.BMP|JPG|*.JPG|Tutti i file|*.*"),
             QString("Bitmap (*.BMP *.bmp);;JPG (*.JPG *.jpg);;Tutti i file (*)"));
    QCOMPARE(QtPlatform::qtFilter("Immagini|*.BMP;*.DCM|Tutti i file|*.*"),
             QString("Immagini (*.BMP *.bmp *.DCM *.dcm);;Tutti i file (*)"));
}

// Enter answers Yes to an ordinary question and No to one that destroys
// something; Escape answers No to both.
void TestPlatformLayer::destructiveQuestionsDefaultToNo() {
    for (const int style : {Mb::YesNo, Mb::YesNo + Mb::DefaultButton2,
                            Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2}) {
        QMessageBox box;
        QtPlatform::prepareBox(box, "Cancellare l'immagine?", style, "Attenzione!");
        // Checked first because the next line uses the pointer.
        QVERIFY(box.defaultButton());
        QCOMPARE(box.defaultButton()->text(), QString(style & Mb::DefaultButton2 ? "&No" : "&Sì"));
        QCOMPARE(box.escapeButton()->text(), QString("&No"));
        QCOMPARE(int(box.icon()),
                 style & Mb::Exclamation ? int(QMessageBox::Warning) : int(QMessageBox::NoIcon));
    }
}

// Qt's own dialogs and menus speak Italian, from Debian's translations.
void TestPlatformLayer::qtDialogsSpeakItalian() {
    // The translations must be in place before the dialogs are built, as widgets take their texts
    // when created.
    QVERIFY2(Regional::loadQtItalian(), "qt6-translations-l10n is missing: run tools/deps.sh");
    QtGaps::install();
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("Radiografie"));
    QFileDialog dialog(nullptr, QStringLiteral("Apri"), folder.path());
    // A native dialog would have no Qt child widgets to read the texts from.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text();
    const QString all = texts.join(QLatin1Char('|'));
    QVERIFY2(!all.contains("Look in") && !all.contains("File name") && !all.contains("Cancel"),
             qPrintable(all));
    QVERIFY2(all.contains("Annulla"), qPrintable(all));
    // The kind of a folder in the detailed view, which Debian's translation
    // lacks.
    auto* view = dialog.findChild<QTreeView*>("treeView");
    QVERIFY(view);
    // The file model reads the folder in the background, so the row is waited for.
    QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
    QCOMPARE(view->model()->index(0, 2, view->rootIndex()).data().toString(), QString("Cartella"));
    // The print dialog's range and double-sided printing.
    QPrinter printer;
    QPrintDialog print(&printer);
    QStringList printTexts;
    for (QAbstractButton* button : print.findChildren<QAbstractButton*>())
        printTexts << button->text();
    for (QGroupBox* group : print.findChildren<QGroupBox*>())
        printTexts << group->title();
    const QString printed = printTexts.join(QLatin1Char('|'));
    for (const char* english : {"Pages", "Double Sided", "binding", "Off"})
        QVERIFY2(!printed.contains(QLatin1String(english)), qPrintable(printed));
    QVERIFY2(printed.contains("Stampa fronte-retro") && printed.contains("Pagine"),
             qPrintable(printed));
    // The text boxes' own menu.
    QLineEdit box;
    // The caller owns the menu that Qt creates here, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << a->text();
    QVERIFY2(entries.join('|').contains("Incolla"), qPrintable(entries.join('|')));
}

QTEST_MAIN(TestPlatformLayer)
#include "tst_platform.moc"
