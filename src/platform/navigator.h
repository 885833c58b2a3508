#pragma once

#include <QByteArray>
#include <QString>

class Form;

// A picture of the current patient's chart handed to the measurement window.
struct ChartPicture {
    QByteArray bytes;  // empty: the slot holds none
    QString name;      // the name it is shown with
    QString firstName;
    QString surname;
};

// How a window asks for another one: it names the window it wants, and the
// program's shell, which knows them all, shows it placed on the current
// patient and hides the window that asked (`from`, may be null). No window
// reads or writes another window's controls.
class Navigator {
public:
    virtual ~Navigator() = default;

    virtual void showCard(Form* from) = 0;
    // The card on the stored patient `id`, chosen in the search or the
    // list: the card's pending row is written first.
    enum class Opening {
        Opened,
        NotSaved,  // the card's pending row could not be written: it stays as it was
        Gone,      // the patient was deleted since it was listed (the user was told)
        Unknown,   // no patient has that ID: nothing changes
    };
    virtual Opening openPatient(Form* from, qint64 id) = 0;
    // The clinical chart on the current patient (and the landmark sheet with
    // it); false when there is no patient to show.
    virtual bool showChart(Form* from) = 0;
    virtual void showList(Form* from) = 0;
    virtual void showSearch(Form* from) = 0;
    virtual void showSettings(Form* from) = 0;
    // The history of the changes of the current patient, beside the window
    // that asked (which stays shown).
    virtual void showHistory(Form* from) = 0;
    // The measurement window with a picture of the current patient's chart
    // (the bytes of a slot, empty for none) and the name it is shown with.
    virtual void showMeasurement(Form* from, const ChartPicture& picture) = 0;
    // The landmark sheet placed on the current patient, without showing it.
    virtual void placeLandmarkSheet() = 0;
    // The practice's settings read from the archive (the letterhead window
    // loaded, hidden), for the windows that use them.
    virtual void loadSettings() = 0;
};
