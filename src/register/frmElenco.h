#pragma once

#include "form.h"

// The patient list: for now a plain window with its caption.
class frmElenco : public Form {
    Q_OBJECT
public:
    frmElenco();
};
