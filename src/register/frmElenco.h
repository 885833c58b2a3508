#pragma once

#include "form.h"

class RecordSet;

// The patient list: for now its record set over IDFirst.
class frmElenco : public Form {
    Q_OBJECT
public:
    frmElenco();
    void Load() override;

    RecordSet* Data1;
};
