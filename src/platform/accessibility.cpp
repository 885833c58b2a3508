/*
 * Registers a factory with Qt that supplies accessible interfaces for command labels and for the
 * buttons of a tab control. The interfaces read name and state from the live widget at each query,
 * so there is no copy to keep in step. A press requested by an assistive tool ends in the same
 * clicked signal that a mouse click gives.
 */
#include "accessibility.h"

#include <QAccessibleWidget>
#include <QPushButton>

#include "controls.h"
#include "tabcontrol.h"

namespace Accessibility {

namespace {

// A command label: a button, named by its caption, pressed as a click.
class CommandAccessible : public QAccessibleWidget {
public:
    explicit CommandAccessible(CommandLabel* label)
        : QAccessibleWidget(label, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            // An explicit accessible name takes precedence over the visible caption.
            return name.isEmpty() ? static_cast<CommandLabel*>(widget())->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction())
            emit static_cast<CommandLabel*>(widget())->clicked();
    }
};

// A tab of a tab control: a page tab, selected when its page is shown.
class TabAccessible : public QAccessibleWidget {
public:
    explicit TabAccessible(QPushButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        // The ampersand that marks a mnemonic would otherwise be part of the spoken name.
        if (t == QAccessible::Name)
            return static_cast<QPushButton*>(widget())->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // The button's check state is reported as selection, and the check flags are cleared so
        // that the tab isn't also announced as a check box.
        s.selected = static_cast<QPushButton*>(widget())->isChecked();
        s.checkable = false;
        s.checked = false;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<QPushButton*>(widget())->click();
    }
};

QAccessibleInterface* factory(const QString& key, QObject* object) {
    // Qt asks with class names, from the most derived class upwards, so these strings must match
    // the class names. A null result lets Qt go on to the base class or another factory, which is
    // how ordinary push buttons keep their standard interface.
    if (key == QLatin1String("CommandLabel"))
        if (auto* label = qobject_cast<CommandLabel*>(object))
            return new CommandAccessible(label);
    if (key == QLatin1String("QPushButton"))
        if (auto* tab = qobject_cast<QPushButton*>(object);
            tab && qobject_cast<TabControl*>(tab->parentWidget()))
            return new TabAccessible(tab);
    return nullptr;
}

}  // namespace

void install() {
    // The static initialiser runs once, so repeated calls register the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace Accessibility
