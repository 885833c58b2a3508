#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <functional>

#include "currentpatient.h"
#include "navigator.h"
#include "practicesettings.h"

class RecordSet;

// A window of the program. It exists at most once per run (see Forms): the
// first reference creates it hidden and runs Load; show and hide keep it and
// its state; unload writes the pending edits of its record sets and destroys
// it. Controls are placed on surface() in twips (Vb::rect).
class Form : public QMainWindow {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    // Event handlers, in the order the registry runs them.
    virtual void Load() {}
    virtual void Activate() {}
    virtual void Deactivate() {}
    // Before the form is unloaded; false keeps it loaded.
    virtual bool QueryUnload() { return true; }
    // The window's close box: unloads the window. The windows whose closing
    // ends the program (the main menu, the patient card) override it.
    virtual void closeBox();
    // After its record sets are saved, before it is destroyed.
    virtual void Unload() {}

    // Whether Escape does what the close box does (the same saves and the
    // same refusals); not for the windows whose closing ends the program.
    virtual bool escapeCloses() const { return true; }

    // Makes the window visible. Its first showing puts it where the user
    // last left it (remembersPlace), or else maximised (opensMaximised) or
    // where the window placed itself; later showings keep its place.
    void showWindow();
    virtual bool opensMaximised() const { return false; }
    // Whether the window comes back where the user left it, also in the
    // next run; not for the windows that stand fixed in the screen's middle.
    virtual bool remembersPlace() const { return true; }
    // Keeps the window's place for its next showing (when it is shown).
    void rememberPlace();
    // Places the window in the middle of its screen.
    void centerOnScreen();

    QWidget* surface() const { return m_surface; }

    // A window whose bound controls take their values only when it is shown:
    // for the windows that are placed on a patient while hidden and that no
    // other window reads controls of.
    bool showsValuesOnlyWhenShown() const { return m_valuesWhenShown; }
    void setShowsValuesOnlyWhenShown(bool on) { m_valuesWhenShown = on; }
    // The record sets saved when the form is unloaded.
    QList<RecordSet*> recordSets() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* m_surface;
    bool m_valuesWhenShown = false;
    bool m_placed = false;
};

// The registry of the loaded windows: one per kind.
class Forms {
public:
    static Forms& instance();

    template <class T>
    T* get() {
        const QString key = QString::fromLatin1(T::staticMetaObject.className());
        if (Form* f = m_forms.value(key))
            return static_cast<T*>(f);
        ensureNoModal();
        T* form = new T();
        registerForm(key, form);
        form->Load();
        return form;
    }

    template <class T>
    T* find() const {
        return static_cast<T*>(m_forms.value(QString::fromLatin1(T::staticMetaObject.className())));
    }

    template <class T>
    bool isLoaded() const {
        return find<T>() != nullptr;
    }

    template <class T>
    T* show() {
        T* form = get<T>();
        show(form);
        return form;
    }

    // Goes from one screen to another: shows the target, hides the source.
    template <class T>
    T* showInstead(Form* source) {
        T* target = show<T>();
        hide(source);
        return target;
    }

    // The main menu, the window every screen returns to. The program's shell
    // names it at start, so that the windows need not know the shell.
    void setMainMenu(std::function<Form*()> mainMenu) { m_mainMenu = std::move(mainMenu); }
    // Shows the main menu (loading it first); nothing when none is named.
    Form* showMainMenu();
    // Goes from a screen back to the main menu: shows it, hides the source.
    Form* showMainMenuInstead(Form* source);

    // The patient every window shows, the practice's shared settings and the
    // navigator between the windows, as the program's shell (or a test)
    // registers them; a registry without them has its own, empty.
    void setCurrentPatient(CurrentPatient* patient) { m_patient = patient; }
    CurrentPatient& currentPatient() { return m_patient ? *m_patient : m_ownPatient; }
    void setPractice(PracticeSettings* practice) { m_practice = practice; }
    PracticeSettings& practice() { return m_practice ? *m_practice : m_ownPractice; }
    void setNavigator(Navigator* navigator) { m_navigator = navigator; }
    Navigator& navigator();

    // Makes the form visible and the active window (Deactivate of the window
    // that was active, then Activate of this one).
    void show(Form* form);
    // Makes the form invisible; an active form is deactivated.
    void hide(Form* form);
    // Saves the form's record sets, runs Unload and destroys the form; false
    // when a pending row could not be saved (the form then stays loaded).
    bool unload(Form* form);
    // Unloads every loaded window in turn, then ends the process. When a
    // window cannot be unloaded (its pending row could not be saved) the
    // program goes on with that window shown, and false is returned.
    bool endProgram();
    // Unloads every loaded window in turn, as the end of the program does,
    // without ending the process; false when a window stayed loaded.
    bool unloadAll();
    // Writes what every window has typed, keeping the windows; false (the
    // window told the user why) when one could not be written.
    bool saveAll();
    // Destroys every window without writing its pending edits, for when the
    // archive under the windows goes away.
    void discardAll();

    // The active window of the program, and the one entry point that makes a
    // window active; runs Deactivate and Activate once per change.
    Form* active() const { return m_active; }
    void setActive(Form* form);

    bool contains(const Form* form) const;
    QList<Form*> loaded() const { return m_order; }
    bool isEnding() const { return m_ending; }

private:
    void registerForm(const QString& key, Form* form);
    void ensureNoModal() const;

    QHash<QString, Form*> m_forms;
    QList<Form*> m_order;
    QList<Form*> m_unloading;
    Form* m_active = nullptr;
    bool m_ending = false;
    std::function<Form*()> m_mainMenu;
    CurrentPatient* m_patient = nullptr;
    CurrentPatient m_ownPatient;
    PracticeSettings* m_practice = nullptr;
    PracticeSettings m_ownPractice;
    Navigator* m_navigator = nullptr;
};

inline Forms& forms() {
    return Forms::instance();
}
