#pragma once

#include <QString>
#include <QVector>

#include "fieldrules.h"
#include "form.h"
#include "navigator.h"

class CommandLabel;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;
class RecordSet;

// The patient card: the identity of the current patient, the checks of what
// is typed, the age at the radiograph, and the commands that hand the patient
// to the other screens. Closing it ends the program.
class frmScheda : public Form {
    Q_OBJECT
public:
    frmScheda();

    void Load() override;
    void Activate() override;
    void closeBox() override;
    // Its closing ends the program: Escape only drops a new patient.
    bool escapeCloses() const override { return false; }

    // The occasions on which ControlloVoci runs, each with its own step 5.
    enum class Occasion { LeaveField, WindowClick, MouseMove };
    void ControlloVoci(Occasion occasion);
    bool DatiIndispensabili() const;
    bool DatiIndispensabiliConSesso() const;

    // The card placed on the current patient (a new, empty row when the
    // current patient is a new one); false when its pending row could not
    // be written or the patient is no longer there (the user was told).
    bool showCurrentPatient();
    // The card on the stored patient `id`, its pending row written first;
    // the current patient follows.
    Navigator::Opening openPatient(qint64 id);
    // A new, empty card for a new patient, as the main menu asks for it;
    // false when the card's pending row could not be written. Given up with
    // Esc, it goes back to the main menu.
    bool startNewPatient();

    // The commands of the card.
    void cmdMenu();
    void cmdCerca();
    void cmdElenco();
    void cmdNuovo();
    void cmdCartellaClinica();
    void cmdCancella();
    void cmdSchermo();
    void cmdAnalisi();

    // "Record: n" for the current row of the card's record set.
    QString recordPositionText() const { return m_recordPosition; }
    // Toolbar button by its position, 1 to 9.
    QAction* toolbarButton(int index) const;

    RecordSet* Data1;
    QVector<QLineEdit*> txtFields;  // 0-9; 3 is the hidden sex marker
    QVector<QLabel*> lblLabels;     // the captions of the rows, 0-9
    QCheckBox* Check1;
    QCheckBox* Check2;
    QLabel* Label1;  // "Età:"
    QLabel* Label2;  // years
    QLabel* Label3;  // "anni e    "
    QLabel* Label4;  // months
    QLabel* Label5;  // "mesi"
    CommandLabel* lblLista;
    CommandLabel* lblCerca;
    CommandLabel* lblMnu;
    CommandLabel* lblNuovo;
    CommandLabel* Label7;
    QToolBar* Toolbar1;
    QStatusBar* sbStatusBar;
    QAction* mnuFileExit;
    QMenu* mnuView;
    QAction* mnuCC;
    QAction* mnuStoria;
    QAction* mnuHelpContents;
    QAction* mnuprint;
    QAction* mnuHelp;
    QAction* mnuEdit;

    static QString cardHelpText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Whether the new patient on the card was asked for by the main menu,
    // where Esc returns.
    bool m_newFromMenu = false;
    void buildToolbar();
    void buildTabOrder();
    void buildMenus();
    void buildStatusBar();
    void toolbarCommand(const QString& key);
    bool complete(bool withSex, bool focusSurname);
    bool trapped(bool ok);
    // Writes the card's row and makes it the current patient; false when it
    // could not be written.
    bool handOver();
    void rowAdded(qint64 id, qint64 replaces);
    void sexRule(QCheckBox* clicked, QCheckBox* other);
    void showAge();
    void setAge(const FieldRules::Age& age);
    void hideAgeIfDatesEmpty();
    void setAgeVisible(bool visible);
    void repositioned();
    void beforeSave(int action, bool* save);
    bool isBlankNewRow() const;
    bool cancelNewPatient();
    void escapeKey();
    void updateClock();

    QList<QLabel*> ageLabels() const;
    QString m_recordPosition;
    QList<QLabel*> m_panels;
    QTimer* m_clock;
    bool m_checking = false;
    bool m_surfacePressed = false;
};
