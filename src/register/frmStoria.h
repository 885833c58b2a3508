#pragma once

#include "form.h"

#include <QList>

#include "history.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

// The history of the changes of the current patient, newest first: when,
// who, from which workstation, what, from and to. It can be narrowed to one
// field, and printed (or saved as PDF through the printer dialog). The card
// and the chart open it; it follows the current patient.
class frmStoria : public Form {
    Q_OBJECT
public:
    frmStoria();
    void Activate() override;

    // Reads the entries of the current patient again.
    void refresh();
    // Prints what the window lists (all its rows under the chosen field).
    bool print();
    // Puts back the picture the chosen entry replaced or removed.
    bool putPictureBack();

    QLabel* lblPaziente;
    QLabel* lblCampo;
    QComboBox* cboCampo;
    QTableView* grdStoria;
    QPushButton* cmdRipristina;
    QLabel* imgAnteprima;
    QPushButton* cmdStampa;
    QPushButton* cmdChiudi;

    // What the window lists now, in its order.
    const QList<History::Entry>& shownEntries() const { return m_shown; }

private:
    void fill();
    const History::Entry* currentEntry() const;
    void showChosenPicture();
    // The facts of the picture the chosen entry can put back; empty: none.
    QString pictureToPutBack() const;

    QStandardItemModel* m_model;
    QList<History::Entry> m_entries;
    QList<History::Entry> m_shown;
    qint64 m_patient = 0;
    QString m_name;
    QString m_named;  // the patient as the window and its printout name it
};
