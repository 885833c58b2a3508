#pragma once

#include "form.h"

class QAction;

// The measurement window.
class frmGoniom : public Form {
    Q_OBJECT
public:
    frmGoniom();

    void showWindow() override;

    QAction* mnuCC;
};
