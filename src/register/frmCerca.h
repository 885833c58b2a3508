#pragma once

#include "form.h"

// The patient search: for now a plain window with its caption.
class frmCerca : public Form {
    Q_OBJECT
public:
    frmCerca();
};
