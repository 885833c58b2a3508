#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QPushButton;

// A tab control whose tabs stand in rows of a fixed number of tabs. Each tab
// has a page that covers the whole control, so that the controls of a tab are
// placed relative to the tab control as in the window designs; the rows of
// tabs lie over the pages' top.
class TabControl : public QWidget {
    Q_OBJECT
public:
    TabControl(int tabsPerRow, int tabHeight, QWidget* parent = nullptr);

    // Adds a tab; its page is named "<name>Page(<index>)".
    QWidget* addTab(const QString& caption);
    QWidget* page(int index) const { return m_pages.value(index); }
    QPushButton* tab(int index) const { return m_tabs.value(index); }
    int count() const { return int(m_pages.size()); }
    // The area under the rows of tabs, in the control's coordinates.
    QRect pageArea() const;

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

signals:
    void currentChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutTabs();

    int m_tabsPerRow;
    int m_tabHeight;
    int m_current = -1;
    QList<QPushButton*> m_tabs;
    QList<QWidget*> m_pages;
    QButtonGroup* m_group;
};
