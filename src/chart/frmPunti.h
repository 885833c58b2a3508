#pragma once

#include "form.h"

class RecordSet;

// The cephalometric landmark sheet: for now its record set, which the chart
// and the patient card position on the current patient.
class frmPunti : public Form {
    Q_OBJECT
public:
    frmPunti();
    void Load() override;

    RecordSet* Data1;
};
