#pragma once

#include "form.h"

class QLabel;
class RecordSet;

// The clinical chart: for now its record set and the header's age labels,
// which the patient card writes.
class frmCartellaClinica : public Form {
    Q_OBJECT
public:
    frmCartellaClinica();
    void Load() override;
    void showWindow() override;

    RecordSet* Data1;
    QLabel* Label49;  // years of age, written by the card
    QLabel* Label48;  // months of age, written by the card
};
