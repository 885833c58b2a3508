#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>
#include <functional>

#include "fixture.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmGoniom.h"
#include "frmInizio.h"
#include "frmInput.h"
#include "frmPunti.h"
#include "frmScheda.h"
#include "frmSplash.h"
#include "layoutcheck.h"
#include "measureview.h"
#include "tabcontrol.h"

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
            forms().get<frmGoniom>()};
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
                insideCombo(control) ||
                control->objectName().startsWith("qt_"))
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

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
