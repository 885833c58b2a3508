/*
 * Shows one page at a time under rows of checkable buttons. Clicks, arrow keys and calls from code
 * all go through setCurrentIndex(), which swaps the page, moves the focus policy and emits
 * currentChanged. The lists of tabs and pages and the button group's ids share one index, so a tab
 * and its page have to be added together.
 */
#include "tabcontrol.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>

#include "accessibility.h"
#include "vb.h"

TabControl::TabControl(int tabsPerRow, int tabHeight, QWidget* parent)
    : QWidget(parent), m_tabsPerRow(tabsPerRow), m_tabHeight(tabHeight) {
    Accessibility::install();
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &TabControl::setCurrentIndex);
}

// The object name must be set before the first call, because the names of page and tab are built
// from it here. The first tab added becomes current at once, which emits currentChanged.
QWidget* TabControl::addTab(const QString& caption) {
    const int index = int(m_pages.size());
    auto* page = new QWidget(this);
    page->setObjectName(Vb::indexed(qPrintable(objectName() + QStringLiteral("Page")), index));
    page->setGeometry(rect());
    page->hide();
    m_pages.append(page);

    auto* tab = new QPushButton(caption, this);
    tab->setObjectName(Vb::indexed(qPrintable(objectName() + QStringLiteral("Tab")), index));
    tab->setCheckable(true);
    // Tab reaches the tab shown; the arrows go from tab to tab.
    tab->setFocusPolicy(m_current < 0 ? Qt::TabFocus : Qt::NoFocus);
    tab->installEventFilter(this);
    m_group->addButton(tab, index);
    m_tabs.append(tab);
    layoutTabs();
    if (m_current < 0)
        setCurrentIndex(0);
    return page;
}

QRect TabControl::pageArea() const {
    // Rounds up: 7 tabs at 3 per row give (7 + 3 - 1) / 3 = 3 rows.
    const int rows = (int(m_tabs.size()) + m_tabsPerRow - 1) / std::max(1, m_tabsPerRow);
    return rect().adjusted(0, rows * m_tabHeight, 0, 0);
}

void TabControl::setCurrentIndex(int index) {
    if (index < 0 || index >= m_pages.size() || index == m_current)
        return;
    if (m_current >= 0)
        m_pages[m_current]->hide();
    // Read before m_current moves on. Focus passes to the new tab only if the old one had it, so a
    // change made by code does not pull it out of another field.
    const bool focused = m_current >= 0 && m_tabs[m_current]->hasFocus();
    m_current = index;
    // Does not emit idClicked, so this does not call back into the function.
    m_tabs[index]->setChecked(true);
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setFocusPolicy(i == index ? Qt::TabFocus : Qt::NoFocus);
    if (focused)
        m_tabs[index]->setFocus(Qt::TabFocusReason);
    m_pages[index]->show();
    // The rows of tabs stay over the page.
    for (QPushButton* t : std::as_const(m_tabs))
        t->raise();
    emit currentChanged(index);
}

// The arrows wrap around: with 5 tabs, Left on tab 0 gives (0 - 1 + 5) % 5 = 4, and Right on tab 4
// gives 0. Returning true keeps the button from handling the key as well.
bool TabControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && m_tabs.contains(qobject_cast<QPushButton*>(watched))) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        int to = -1;
        if (key == Qt::Key_Left || key == Qt::Key_Up)
            to = (m_current - 1 + count()) % count();
        else if (key == Qt::Key_Right || key == Qt::Key_Down)
            to = (m_current + 1) % count();
        else if (key == Qt::Key_Home)
            to = 0;
        else if (key == Qt::Key_End)
            to = count() - 1;
        if (to >= 0) {
            setCurrentIndex(to);
            m_tabs[to]->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TabControl::layoutTabs() {
    const int n = std::max(1, m_tabsPerRow);
    const int width = this->width() / n;
    for (int i = 0; i < m_tabs.size(); ++i) {
        const int row = i / n, column = i % n;
        const int x = column * width;
        // The last column takes the pixels lost in the division: 100 wide with 3 columns gives 33,
        // 33 and 34.
        const int w = column == n - 1 ? this->width() - x : width;
        m_tabs[i]->setGeometry(x, row * m_tabHeight, w, m_tabHeight);
    }
    for (QWidget* p : std::as_const(m_pages))
        p->setGeometry(rect());
}

void TabControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTabs();
}

void TabControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    // The frame goes around the area below the tabs, not the whole control.
    frame.rect = pageArea();
    frame.lineWidth = 1;
    frame.frameShape = QFrame::Panel;
    frame.state |= QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
}
