#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QTableView>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <functional>

#include "controls.h"
#include "fixture.h"
#include "frmArchivioCondiviso.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmGoniom.h"
#include "frmGuida.h"
#include "frmInizio.h"
#include "frmInput.h"
#include "frmPunti.h"
#include "frmScheda.h"
#include "frmSplash.h"
#include "frmStoria.h"
#include "layoutcheck.h"
#include "localsettings.h"
#include "measureview.h"
#include "picturebox.h"
#include "tabcontrol.h"
#include "vb.h"

// Every caption, value and button text of every window fits its control, at
// the window's own size and maximised, with the longest results the
// measurement window writes.

namespace {

const QString kSample = QStringLiteral(DENTARC_SOURCE_DIR "/samples/opt_sample.jpg");

void clickPixel(frmGoniom* g, QPointF pixel) {
    for (auto type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, pixel, g->Picture1->mapToGlobal(pixel),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(g->Picture1, &e);
    }
}

// The texts cut anywhere in `w` in each of the states `visit` walks it
// through, at its own size and maximised.
QStringList clippedEverywhere(Form* w,
                              const std::function<void(const std::function<void()>&)>& visit) {
    QStringList clipped;
    auto check = [&] {
        for (const QString& text : clippedTexts(w))
            clipped << QStringLiteral("%1 %2: %3")
                           .arg(w->objectName(),
                                w->windowState() & Qt::WindowMaximized ? "maximised" : "own size",
                                text);
    };
    w->showNormal();
    visit(check);
    w->showMaximized();
    if (!(w->windowState() & Qt::WindowMaximized))
        clipped << w->objectName() + QStringLiteral(" not maximised");
    visit(check);
    clipped.removeDuplicates();
    return clipped;
}

void once(const std::function<void()>& check) {
    check();
}

}  // namespace

class TestLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void registerWindows();
    void chartWithEveryTab();
    void measurementWindowWithItsLongestResults();
    void mnemonicsAreUniqueInEachMenuAndWindow();
    void everyControlHasAnAccessibleName();
    void namesAndRolesAScreenReaderHears();
    void maximisedWindowsUseTheScreen();
    void windowsComeBackWhereTheyWereLeft();
    void guideFitsTheScreen();
};

void TestLayout::initTestCase() {
    // A small screen of a practice's workstation.
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().width() >= 800);
}

void TestLayout::registerWindows() {
    Fixture fx;
    addPatient(fx.db(), 2, "Dell'Acqua Castelbarco");
    QStringList clipped;
    clipped += clippedEverywhere(forms().show<frmSplash>(), once);
    clipped += clippedEverywhere(forms().show<frmInizio>(), once);
    clipped += clippedEverywhere(forms().show<frmScheda>(), once);
    clipped += clippedEverywhere(forms().show<frmCerca>(), once);
    clipped += clippedEverywhere(forms().show<frmElenco>(), once);
    clipped += clippedEverywhere(forms().show<frmInput>(), once);
    clipped += clippedEverywhere(forms().show<frmPunti>(), once);
    clipped += clippedEverywhere(forms().show<frmArchivioCondiviso>(), once);
    clipped += clippedEverywhere(forms().show<frmStoria>(), once);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
}

void TestLayout::chartWithEveryTab() {
    Fixture fx;
    forms().show<frmScheda>()->cmdCartellaClinica();
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart && chart->isVisible());
    const QStringList clipped =
        clippedEverywhere(chart, [chart](const std::function<void()>& check) {
            for (int tab = 0; tab < chart->SSTab1->count(); ++tab) {
                chart->SSTab1->setCurrentIndex(tab);
                check();
            }
            chart->SSTab1->setCurrentIndex(8);
            for (int tab = 0; tab < chart->SSTab2->count(); ++tab) {
                chart->SSTab2->setCurrentIndex(tab);
                check();
            }
        });
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
}

void TestLayout::measurementWindowWithItsLongestResults() {
    Fixture fx;
    frmGoniom* g = forms().show<frmGoniom>();
    QVERIFY(g->loadPicture(kSample));
    const QStringList clipped = clippedEverywhere(g, [g, &fx](const std::function<void()>& check) {
        g->zoomTo(1.0);
        // Every kind of measurement across the whole picture: lengths of
        // hundreds of millimetres, angles with two decimals.
        const struct {
            const char* mode;
            std::vector<QPointF> points;
        } measurements[] = {
            {"OptionDist", {{3, 3}, {2390, 1190}}},
            {"OptionAngolo", {{1200, 600}, {2390, 620}, {3, 615}}},
            {"OptionIntesez", {{3, 3}, {2390, 1187}, {5, 1190}, {2385, 7}}},
            {"OptionPro", {{3, 3}, {2390, 1190}, {20, 1150}}},
            {"OptionQuadr", {{3, 3}, {2390, 9}, {2385, 1190}, {7, 1185}}},
        };
        for (const auto& m : measurements) {
            g->Command1->click();
            g->findChild<QRadioButton*>(m.mode)->click();
            for (const QPointF& p : m.points)
                clickPixel(g, p);
            check();
        }
        // The OPT panel with a landmark, the bone and the factor.
        g->Command1->click();
        g->mnushow->trigger();
        g->Command2->click();
        g->Text1->setText("10");
        g->OptionDist->click();
        clickPixel(g, QPointF(3, 3));
        clickPixel(g, QPointF(30, 4));
        clickPixel(g, QPointF(600, 600));  // wipes the segment
        clickPixel(g, QPointF(3, 3));
        clickPixel(g, QPointF(2390, 1190));
        QVERIFY2(!g->Label25->text().isEmpty(), qPrintable(fx.platform.lastText()));
        check();
        // No value runs into a caption of the panel.
        const QStringList overlapping = overlappingChildren(g->PictureOPT);
        QVERIFY2(overlapping.isEmpty(), qPrintable(overlapping.join("; ")));
        for (QWidget* w : g->PictureOPT->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(g->PictureOPT->rect().contains(w->geometry()), qPrintable(w->objectName()));
        g->Command2->click();
    });
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
}

namespace {

// Every window of the program, loaded, the chart on the card's patient.
QList<Form*> everyWindow() {
    forms().show<frmScheda>()->cmdCartellaClinica();
    return {forms().get<frmSplash>(), forms().get<frmInizio>(),
            forms().get<frmScheda>(), forms().get<frmCerca>(),
            forms().get<frmElenco>(), forms().get<frmInput>(),
            forms().get<frmPunti>(),  forms().get<frmCartellaClinica>(),
            forms().get<frmGoniom>(), forms().get<frmArchivioCondiviso>(),
            forms().get<frmGuida>(),  forms().get<frmStoria>()};
}

// The letter after "&" in a caption ("&&" is a plain ampersand).
QChar mnemonic(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

// "owner: letter taken by a, b" for each letter two captions take.
QStringList clashes(const QString& owner, const QList<QPair<QString, QString>>& captions) {
    QMap<QChar, QStringList> by;
    for (const auto& [name, text] : captions)
        if (const QChar m = mnemonic(text); !m.isNull())
            by[m] << QStringLiteral("%1 \"%2\"").arg(name, text);
    QStringList out;
    for (auto it = by.cbegin(); it != by.cend(); ++it)
        if (it.value().size() > 1)
            out << QStringLiteral("%1: Alt+%2 for %3").arg(owner, it.key(), it.value().join(", "));
    return out;
}

QStringList menuClashes(const QString& owner, const QList<QAction*>& actions) {
    QList<QPair<QString, QString>> captions;
    QStringList out;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        captions << qMakePair(a->objectName(), a->text());
        if (a->menu())
            out += menuClashes(owner + " > " + a->text(), a->menu()->actions());
    }
    return out + clashes(owner, captions);
}

}  // namespace

// Alt and a letter reach one thing only: in each menu, and in each window
// among its menu bar and its buttons.
void TestLayout::mnemonicsAreUniqueInEachMenuAndWindow() {
    Fixture fx;
    QStringList found;
    for (Form* w : everyWindow()) {
        const QString owner = w->metaObject()->className();
        QList<QPair<QString, QString>> captions;
        for (QAction* a : w->menuBar()->actions())
            captions << qMakePair(a->objectName(), a->text());
        found += menuClashes(owner + " menu", w->menuBar()->actions());
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            captions << qMakePair(b->objectName(), b->text());
        found += clashes(owner, captions);
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join("\n")));
}

namespace {

// The parts of a combo box (its list, its text) are named by the combo.
bool insideCombo(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p))
            return true;
    return qobject_cast<const QAbstractItemView*>(w) && w->window() != w &&
           QByteArray(w->metaObject()->className()) == "QComboBoxListView";
}

}  // namespace

// A screen reader names every control a user can reach: its caption, or
// the label beside it.
void TestLayout::everyControlHasAnAccessibleName() {
    Fixture fx;
    QStringList nameless;
    for (Form* w : everyWindow()) {
        for (QWidget* control : w->findChildren<QWidget*>()) {
            if (control->focusPolicy() == Qt::NoFocus || control->isWindow() ||
                !control->isEnabledTo(w) || control->isHidden() ||
                qobject_cast<QAbstractScrollArea*>(control->parentWidget()) ||
                insideCombo(control) || control->objectName().startsWith("qt_"))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
            if (!a || a->text(QAccessible::Name).trimmed().remove('&').isEmpty())
                nameless << QStringLiteral("%1.%2 (%3)")
                                .arg(w->metaObject()->className(), control->objectName(),
                                     control->metaObject()->className());
        }
    }
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join("\n")));
}

namespace {

// The pairs of controls that cover one another anywhere under `root` (only
// what is shown counts), each as "parent: a/b".
QSet<QString> overlapsUnder(QWidget* root) {
    QSet<QString> found;
    QList<QWidget*> holders{root};
    holders += root->findChildren<QWidget*>();
    for (QWidget* w : std::as_const(holders)) {
        if (!w->isVisible() || qobject_cast<QAbstractScrollArea*>(w) || insideCombo(w))
            continue;
        for (const QString& pair : overlappingChildren(w))
            found.insert(w->objectName() + QStringLiteral(": ") + pair);
    }
    return found;
}

// The overlaps of the chart on each of its tabs, and of the image archive's
// tabs.
QSet<QString> chartOverlaps(frmCartellaClinica* chart) {
    QSet<QString> found;
    for (int tab = 0; tab < chart->SSTab1->count(); ++tab) {
        chart->SSTab1->setCurrentIndex(tab);
        found += overlapsUnder(chart->surface());
    }
    chart->SSTab1->setCurrentIndex(8);
    for (int tab = 0; tab < chart->SSTab2->count(); ++tab) {
        chart->SSTab2->setCurrentIndex(tab);
        found += overlapsUnder(chart->surface());
    }
    return found;
}

QString joined(const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list.join("\n");
}

}  // namespace

// Maximised on the screen the tests run on (the suite runs this at 800 x
// 600, 1366 x 768 and 1920 x 1080): the list's grid fills its window, the
// chart stands in the middle and its areas grow, the measurement window
// shows the whole radiograph; nothing grown covers what it did not cover at
// the design size, and no control leaves its window.
void TestLayout::maximisedWindowsUseTheScreen() {
    Fixture fx;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("screen %dx%d", screen.width(), screen.height());

    frmElenco* list = forms().show<frmElenco>();
    QVERIFY(list->windowState() & Qt::WindowMaximized);
    QTRY_COMPARE(list->frameGeometry().size(), screen.size());
    QCOMPARE(list->MSFlexGrid1->height(), list->surface()->height());
    const int besideGrid = list->lblCerca->x() - list->MSFlexGrid1->geometry().right();
    QVERIFY2(besideGrid > 0 && besideGrid < Vb::px(600), qPrintable(QString::number(besideGrid)));
    QVERIFY(list->surface()->rect().contains(list->lblmnu->geometry()));
    QVERIFY(list->surface()->rect().contains(list->Image1->geometry()));
    QVERIFY2(overlapsUnder(list->surface()).isEmpty(),
             qPrintable(joined(overlapsUnder(list->surface()))));

    forms().show<frmScheda>()->cmdCartellaClinica();
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart->isVisible());
    chart->showNormal();
    chart->resize(chart->minimumSizeHint());
    QTRY_COMPARE(chart->surface()->size(), chart->surface()->minimumSize());
    auto* sheet = chart->findChild<QWidget*>("sheet");
    QVERIFY(sheet);
    const QSize designTabs = chart->SSTab1->size();
    const QSize designNotes = chart->findChild<QTextEdit*>("RichTextBox2")->size();
    const QSet<QString> atDesign = chartOverlaps(chart);
    chart->showMaximized();
    QTRY_COMPARE(chart->frameGeometry().size(), screen.size());
    const QRect room = chart->surface()->rect();
    QVERIFY(room.contains(sheet->geometry()));
    QVERIFY(qAbs(sheet->x() - (room.width() - sheet->geometry().right() - 1)) <= 1);
    QVERIFY(sheet->rect().contains(chart->SSTab1->geometry()));
    QVERIFY(sheet->rect().contains(chart->txtFields[8]->geometry()));
    if (room.width() > sheet->width() - 1 && room.height() > designTabs.height() * 1.2) {
        QVERIFY(chart->SSTab1->width() > designTabs.width());
        QVERIFY(chart->SSTab1->height() > designTabs.height());
        QVERIFY(chart->findChild<QTextEdit*>("RichTextBox2")->width() > designNotes.width());
        QVERIFY(chart->findChild<QTextEdit*>("RichTextBox2")->height() > designNotes.height());
    }
    const QSet<QString> maximised = chartOverlaps(chart);
    QVERIFY2((maximised - atDesign).isEmpty(), qPrintable(joined(maximised - atDesign)));
    for (const QString& pair : maximised)
        QVERIFY2(!pair.contains("Command"), qPrintable(pair));  // no button covers another
    for (QWidget* w : chart->SSTab1->findChildren<QWidget*>())
        if (w->isVisible() && w->parentWidget() != chart->SSTab1)
            QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
                     qPrintable(w->objectName()));

    frmGoniom* g = forms().show<frmGoniom>();
    QVERIFY(g->loadPicture(kSample));
    QTRY_COMPARE(g->frameGeometry().size(), screen.size());
    const QRect seen = g->Picture1Area->viewport()->rect();
    QVERIFY(seen.contains(g->Picture1->mapTo(g->Picture1Area->viewport(), QPoint(0, 0))));
    const QPointF far = QPointF(2399, 1199) * g->Picture1->zoom();
    const QPoint farCorner(int(far.x()), int(far.y()));
    QVERIFY(seen.contains(g->Picture1->mapTo(g->Picture1Area->viewport(), farCorner)));
    QVERIFY(overlappingChildren(g->surface()).isEmpty());
    QVERIFY(g->surface()->rect().contains(g->PicturePlant->geometry()));
}

// A window the user moved and sized opens there again, also in the next
// run; a maximised one opens maximised.
void TestLayout::windowsComeBackWhereTheyWereLeft() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect left(screen.topLeft() + QPoint(2, 40), QSize(790, 620));
    {
        Fixture fx;
        frmCerca* search = forms().show<frmCerca>();
        search->move(left.topLeft());
        QTRY_COMPARE(search->pos(), left.topLeft());
        frmElenco* list = forms().showInstead<frmElenco>(search);
        QVERIFY(list->isMaximized());
        list->showNormal();
        list->setGeometry(left.translated(3, 5));
        QTRY_COMPARE(list->geometry(), left.translated(3, 5));
        forms().showInstead<frmCerca>(list);
        QCOMPARE(search->pos(), left.topLeft());
        QVERIFY(!list->isMaximized());
        unloadAllForms();
        // The next run: the same settings, new windows.
        const QByteArray kept = LocalSettings::windowPlace("frmCerca");
        QVERIFY(!kept.isEmpty());
        frmCerca* again = forms().show<frmCerca>();
        QTRY_COMPARE(again->pos(), left.topLeft());
        frmElenco* listAgain = forms().show<frmElenco>();
        QVERIFY(!listAgain->isMaximized());
        QTRY_COMPARE(listAgain->geometry(), left.translated(3, 5));
        // The main menu stands in the middle, whatever was done with it.
        QCOMPARE(LocalSettings::windowPlace("frmInizio"), QByteArray());
    }
    // Without a place kept, the windows open as designed.
    Fixture fx;
    QVERIFY(forms().show<frmElenco>()->isMaximized());
}

// What a screen reader hears of every window: the command labels (the main
// menu's included) as buttons named by their captions, the tabs as page
// tabs, the picture slots by their tabs, the chart header's ID as "ID", the
// resolution box by its caption and not by its value.
void TestLayout::namesAndRolesAScreenReaderHears() {
    Fixture fx;
    QStringList wrong;
    const auto interfaceOf = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
    for (Form* w : everyWindow()) {
        const QString owner = w->metaObject()->className();
        for (CommandLabel* c : w->findChildren<CommandLabel*>()) {
            QAccessibleInterface* a = interfaceOf(c);
            if (!a || a->role() != QAccessible::Button || a->text(QAccessible::Name) != c->text() ||
                !a->actionInterface())
                wrong << owner + "." + c->objectName() + " is no button named by its caption";
        }
        for (TabControl* tabs : w->findChildren<TabControl*>())
            for (int i = 0; i < tabs->count(); ++i) {
                QAccessibleInterface* a = interfaceOf(tabs->tab(i));
                if (!a || a->role() != QAccessible::PageTab ||
                    a->text(QAccessible::Name) != tabs->tab(i)->text() ||
                    a->state().selected != (tabs->currentIndex() == i) || a->state().checkable)
                    wrong << owner + "." + tabs->tab(i)->objectName() + " is no page tab";
            }
        for (PictureBox* p : w->findChildren<PictureBox*>()) {
            if (p->isHidden() || qobject_cast<MeasureView*>(p) ||
                !p->parentWidget()->isVisibleTo(w))
                continue;
            if (interfaceOf(p)->text(QAccessible::Name).trimmed().isEmpty())
                wrong << owner + "." + p->objectName() + " has no name";
        }
    }
    const auto named = [&](QWidget* w, const QString& name) {
        const QString heard = interfaceOf(w)->text(QAccessible::Name);
        if (heard != name)
            wrong << QStringLiteral("%1 is heard as \"%2\", not \"%3\"")
                         .arg(w->objectName(), heard, name);
    };
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    named(chart->txtFields[9], "ID");
    named(chart->controls.get<QTextEdit>("RichTextBox2"), "Diario clinico");
    named(chart->Image4[1], "Immagine 1");
    named(chart->Picture5[1], "Foto 1");
    // A combo box is named by the label it stands beside.
    QAccessibleInterface* resolution = interfaceOf(forms().find<frmGoniom>()->Combo1);
    const auto labels = resolution->relations(QAccessible::Label);
    if (labels.isEmpty() || labels.first().first->text(QAccessible::Name) != "Risoluzione:")
        wrong << "Combo1 is labelled by no \"Risoluzione:\"";
    named(forms().find<frmInizio>()->LblElab, "Elabora immagine");
    QVERIFY2(!interfaceOf(forms().find<frmElenco>()->Image1)->text(QAccessible::Name).isEmpty(),
             "the list's palette picture has no name");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

QTEST_MAIN(TestLayout)
namespace {

// Each picture of the guide's page: its file, the size it is drawn at, and
// the text of the paragraph under it.
struct ShownPicture {
    QString file;
    QSize drawn;
    QString under;
    bool alone = false;  // nothing else on its line
};

QList<ShownPicture> shownPictures(QTextBrowser* browser) {
    QList<ShownPicture> out;
    QTextDocument* page = browser->document();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isImageFormat())
                continue;
            const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
            ShownPicture p;
            p.file = f.name();
            p.drawn = QSize(int(f.width()), int(f.height()));
            p.alone = block.text().remove(QChar::ObjectReplacementCharacter).trimmed().isEmpty();
            p.under = block.next().text();
            out << p;
        }
    }
    return out;
}

}  // namespace

// The guide opened from the main menu fits the screen, on a laptop too; its
// pictures are no wider than its text, in their own proportions, with their
// captions under them; narrowed, the pictures follow.
void TestLayout::guideFitsTheScreen() {
    Fixture fx;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    frmInizio* menu = forms().show<frmInizio>();
    menu->mnuGuida->trigger();
    frmGuida* guide = forms().find<frmGuida>();
    QVERIFY(guide && guide->isVisible());
    QVERIFY2(screen.contains(guide->frameGeometry()),
             qPrintable(QString("%1,%2 %3x%4")
                            .arg(guide->frameGeometry().x())
                            .arg(guide->frameGeometry().y())
                            .arg(guide->frameGeometry().width())
                            .arg(guide->frameGeometry().height())));
    QTextBrowser* text = guide->txtGuida;
    const QString folder = QFileInfo(text->source().toLocalFile()).path();
    const auto fits = [&] {
        const int room = text->viewport()->width() - int(2 * text->document()->documentMargin());
        const QList<ShownPicture> pictures = shownPictures(text);
        QStringList wrong;
        if (pictures.size() < 8)
            wrong << QString("%1 pictures").arg(pictures.size());
        for (const ShownPicture& p : pictures) {
            const QSize own = QImage(QDir(folder).filePath(p.file)).size();
            // Never wider than the room nor than itself, in its own
            // proportions; a picture well inside the room is left alone.
            const bool sized =
                own.width() <= room * 9 / 10
                    ? p.drawn == own
                    : p.drawn.width() > 0 && p.drawn.width() <= qMin(room, own.width()) &&
                          qAbs(p.drawn.height() * own.width() - own.height() * p.drawn.width()) <=
                              own.width();
            if (!sized)
                wrong << QString("%1 drawn %2x%3, own %4x%5, room %6")
                             .arg(p.file)
                             .arg(p.drawn.width())
                             .arg(p.drawn.height())
                             .arg(own.width())
                             .arg(own.height())
                             .arg(room);
            if (!p.alone || p.under.trimmed().isEmpty())
                wrong << QString("%1: caption beside it, under it \"%2\"").arg(p.file, p.under);
        }
        return wrong;
    };
    QTRY_VERIFY2(fits().isEmpty(), qPrintable(fits().join("; ")));
    const QList<ShownPicture> wide = shownPictures(text);
    QCOMPARE(wide.first().under.trimmed(),
             QString("Il menu principale: da qui si aprono tutte le finestre del programma."));
    // A window made narrower than the menu's own picture.
    guide->resize(520, guide->height());
    QTRY_VERIFY2(text->viewport()->width() < 520, "not narrowed");
    QTRY_VERIFY2(fits().isEmpty(), qPrintable(fits().join("; ")));
    QVERIFY(shownPictures(text).first().drawn.width() < wide.first().drawn.width());
}

#include "tst_layout.moc"
