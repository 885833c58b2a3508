#pragma once

#include "form.h"

class RecordSet;

// The patient search: for now its record set.
class frmCerca : public Form {
    Q_OBJECT
public:
    frmCerca();
    void Load() override;

    RecordSet* Data1;
};
