#pragma once

#include "form.h"

// The clinical chart: for now a plain window with its caption.
class frmCartellaClinica : public Form {
    Q_OBJECT
public:
    frmCartellaClinica();
    void showWindow() override;
};
