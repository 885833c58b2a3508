/*
 * The windows' life cycle is run here: Form turns close, key and activation events into calls on
 * the Forms registry, which shows, hides, activates and unloads windows. Closing goes from
 * closeEvent through closeBox to Forms::unload, which asks the form, closes its record sets and
 * only then removes it. The registry's list, active form and unloading list are shared by these
 * steps, and they are updated before most callbacks because a callback may come back into the
 * registry. Ending the program runs the same unloading over all windows, after a first pass that
 * closes every record set.
 */
#include "form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScreen>

#include "localsettings.h"
#include "platform.h"
#include "recordset.h"

Form::Form(QWidget* parent) : QMainWindow(parent), m_surface(new QWidget(this)) {
    m_surface->setObjectName(QStringLiteral("surface"));
    // The windows' designs are laid out for an 8 point sans-serif font.
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setStyleHint(QFont::SansSerif);
    designFont.setPointSizeF(8);
    setFont(designFont);
    setCentralWidget(m_surface);
    // Deletion belongs to Forms::unload, which uses deleteLater; deleting on close as well would
    // destroy the window twice.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void Form::showWindow() {
    // The remembered place or the maximised state applies to the first showing only; later ones
    // keep the place the window has. If restoreGeometry fails, the choice falls to
    // opensMaximised().
    if (!m_placed) {
        m_placed = true;
        if (remembersPlace() && restoreGeometry(LocalSettings::windowPlace(objectName()))) {
            show();
            return;
        }
        if (opensMaximised()) {
            showMaximized();
            return;
        }
    }
    show();
}

void Form::rememberPlace() {
    // The place is stored only while the window is visible, so callers have to call this before
    // hiding it.
    if (remembersPlace() && m_placed && isVisible())
        LocalSettings::setWindowPlace(objectName(), saveGeometry());
}

void Form::centerOnScreen() {
    if (const QScreen* screen = this->screen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

QList<RecordSet*> Form::recordSets() const {
    return findChildren<RecordSet*>();
}

void Form::closeEvent(QCloseEvent* event) {
    // The registry destroys the window when it is unloaded.
    event->ignore();
    // A form that has left the registry, or a close that arrives while the program is ending, must
    // not start another unload.
    if (forms().contains(this) && !forms().isEnding())
        closeBox();
}

void Form::keyPressEvent(QKeyEvent* event) {
    // Goes through close() rather than unloading directly, so Escape takes the same path as the
    // window's close button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && escapeCloses()) {
        event->accept();
        close();
        return;
    }
    // Enter presses the button that has the focus, as Space does ("Load
    // picture", "Elabora Immagine"); a box to tick keeps its own keys.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    if (enter && button && button->isEnabled() && !qobject_cast<QCheckBox*>(button) &&
        !qobject_cast<QRadioButton*>(button) &&
        (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
        event->accept();
        button->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void Form::closeBox() {
    forms().unload(this);
}

bool Form::event(QEvent* event) {
    // Activation by the window system brings the registry's active form up to date. Exceptions
    // from the form's handlers are caught here because they must not pass through Qt's event loop.
    if (event->type() == QEvent::WindowActivate && isVisible() && forms().contains(this)) {
        try {
            forms().setActive(this);
        } catch (const std::exception& e) {
            platform().MsgBox(QString::fromStdString(e.what()), Mb::Critical);
        }
    }
    return QMainWindow::event(event);
}

Forms& Forms::instance() {
    static Forms registry;
    return registry;
}

void Forms::ensureNoModal() const {
    if (platform().modalShown())
        throw PlatformError(401, QStringLiteral("Impossibile mostrare una finestra non modale "
                                                "mentre è visualizzata una finestra modale."));
}

void Forms::registerForm(const QString& key, Form* form) {
    form->setObjectName(key);
    m_forms.insert(key, form);
    m_order.append(form);
}

bool Forms::contains(const Form* form) const {
    return m_order.contains(const_cast<Form*>(form));
}

void Forms::setActive(Form* form) {
    if (m_active == form)
        return;
    Form* previous = m_active;
    // The new form is recorded before Deactivate runs. That handler may itself activate another
    // window, so Activate is called only if this form is still the active one.
    m_active = form;
    if (previous)
        previous->Deactivate();
    if (form && m_active == form)
        form->Activate();
}

void Forms::show(Form* form) {
    ensureNoModal();
    form->showWindow();
    // The offscreen platform used by the tests has no stacking order.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        form->raise();
        form->activateWindow();
    }
    // If activating the window has already delivered its event, the form is active by now and this
    // call does nothing.
    setActive(form);
}

Form* Forms::showMainMenu() {
    if (!m_mainMenu)
        return nullptr;
    Form* menu = m_mainMenu();
    show(menu);
    return menu;
}

namespace {

// Until the shell names its navigator, asking for a window shows nothing.
class NoNavigator : public Navigator {
public:
    void showCard(Form*) override {}
    Opening openPatient(Form*, qint64) override { return Opening::NotSaved; }
    bool showChart(Form*) override { return false; }
    void showList(Form*) override {}
    void showSearch(Form*) override {}
    void showSettings(Form*) override {}
    void showHistory(Form*) override {}
    void showMeasurement(Form*, const ChartPicture&) override {}
    void placeLandmarkSheet() override {}
    void loadSettings() override {}
};

}  // namespace

Navigator& Forms::navigator() {
    // The fallback lets callers use the reference without a null check.
    static NoNavigator none;
    return m_navigator ? *m_navigator : none;
}

Form* Forms::showMainMenuInstead(Form* source) {
    // The menu becomes active first, which already deactivates the source; hide() then finds
    // another active form and does not deactivate it again.
    Form* menu = showMainMenu();
    hide(source);
    return menu;
}

void Forms::hide(Form* form) {
    form->rememberPlace();
    form->hide();
    if (m_active == form) {
        m_active = nullptr;
        form->Deactivate();
    }
}

// Returns false when the form refuses or a record set cannot be closed; the window then stays
// registered. Sets closed before the failing one are not reopened.
bool Forms::unload(Form* form) {
    // A form already gone, or one whose unload is under way, counts as done; this stops the
    // recursion when QueryUnload or Unload closes the window again.
    if (!contains(form) || m_unloading.contains(form))
        return true;
    m_unloading.append(form);
    bool ok = form->QueryUnload();
    if (ok) {
        for (RecordSet* rs : form->recordSets()) {
            if (rs->isOpen() && !rs->Close()) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        m_unloading.removeAll(form);
        return false;
    }
    form->rememberPlace();
    if (m_active == form)
        m_active = nullptr;
    m_forms.remove(m_forms.key(form));
    // The form leaves the registry before Unload runs, so contains() is already false for whatever
    // that handler triggers.
    m_order.removeAll(form);
    form->Unload();
    m_unloading.removeAll(form);
    form->hide();
    // Deletion waits for the event loop because the unload may have been started from one of the
    // form's own event handlers.
    form->deleteLater();
    return true;
}

bool Forms::saveAll() {
    for (Form* form : std::as_const(m_order)) {
        for (RecordSet* rs : form->recordSets()) {
            // Sets without pending edits are skipped, and the first failed write stops the loop;
            // the sets stay open, unlike in unloadAll().
            if (rs->isOpen() && !rs->pendingEdits().isEmpty() && !rs->UpdateRecord())
                return false;
        }
    }
    return true;
}

bool Forms::unloadAll() {
    if (m_ending)
        return true;
    m_ending = true;
    // A copy is needed because unload() takes forms out of m_order. Both loops run backwards, from
    // the window registered last.
    const QList<Form*> all = m_order;
    // Every pending edit is written before any window goes away: a row that
    // cannot be written stops the end with every window as it was, and the
    // window that holds the row is shown with what was typed.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        for (RecordSet* rs : (*it)->recordSets()) {
            if (rs->isOpen() && !rs->Close()) {
                // Reset before show(), so that the window brought back can be closed in the normal
                // way.
                m_ending = false;
                show(*it);
                return false;
            }
        }
    }
    Form* refused = nullptr;
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        Form* f = *it;
        if (m_unloading.contains(f) || !contains(f))
            continue;
        // A refusal does not stop the loop: the other windows are still unloaded, and the first
        // one that refused is shown at the end.
        if (!unload(f) && !refused)
            refused = f;
    }
    m_ending = false;
    if (refused) {
        show(refused);
        return false;
    }
    return true;
}

// Drops every window without QueryUnload, Unload or closing its record sets through Close(). The
// registry is emptied first, so events caused by hiding find no registered form.
void Forms::discardAll() {
    const QList<Form*> all = m_order;
    m_forms.clear();
    m_order.clear();
    m_unloading.clear();
    m_active = nullptr;
    for (Form* f : all) {
        f->hide();
        f->deleteLater();
    }
}

bool Forms::endProgram() {
    if (m_ending)
        return true;
    // The program quits only when every window agreed to go; otherwise it carries on with the
    // refusing window in front.
    if (!unloadAll())
        return false;
    platform().quit(0);
    return true;
}
