#pragma once

#include <QObject>

// Which patient the windows show: a stored patient, a new patient being
// typed on the card and not stored yet, or none. The card moves it as the
// user chooses (a search, the list, a new card, a save that made a new
// row); every other window is placed on it before it is shown and learns of
// its changes from here, never from another window's controls.
class CurrentPatient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The stored patient; 0 when there is none (also while a new patient is
    // typed).
    qint64 id() const { return m_id; }
    bool isNew() const { return m_new; }
    bool isNone() const { return m_id == 0 && !m_new; }
    // The patient shown before the new one, to return to when the new one
    // is given up; 0 when there was none.
    qint64 beforeNew() const { return m_beforeNew; }

    // A stored patient became the current one.
    void show(qint64 id);
    // A new patient is being typed; the one shown until now is remembered.
    void startNew();
    // The new patient is given up: the one before comes back (0: none).
    qint64 cancelNew();
    // What was typed became the stored row `id` (a new patient saved, or a
    // patient deleted elsewhere saved again as a new one).
    void saved(qint64 id);
    // No patient: the program's start, the main menu.
    void clear();
    // The program wrote the stored patient `id` outside the windows that
    // show it (a picture put back from the history): they read it again.
    void rewritten(qint64 id) { emit storedChanged(id); }

signals:
    void changed();
    void storedChanged(qint64 id);

private:
    qint64 m_id = 0;
    bool m_new = false;
    qint64 m_beforeNew = 0;
};
