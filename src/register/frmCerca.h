#pragma once

#include "form.h"

class CommandLabel;
class DropDownCombo;
class QGroupBox;
class QLineEdit;
class SearchEntries;
class RecordSet;

// The patient search: the first letters of a surname give the list of the
// patients whose surname starts with them; "Scheda" opens the card on the
// chosen one.
class frmCerca : public Form {
    Q_OBJECT
public:
    frmCerca();
    void Load() override;
    void Activate() override;
    void Unload() override;

    // Fills the drop-down list from the letters typed.
    void fillList();
    // Opens the card on the chosen patient.
    void openCard();

    RecordSet* Data1;
    QGroupBox* Frame1;
    QLineEdit* TXTCerca;
    DropDownCombo* cboCerca;
    CommandLabel* Label1;
    CommandLabel* lblElenco;
    CommandLabel* lblMnu;
    QLineEdit* TextID;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchTextChanged();
    SearchEntries* m_entries;
};
