#pragma once

#include <QVector>

#include "form.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QToolBar;
class RecordSet;

// The patient card. For now it holds the identity fields bound to the card's
// record set and its toolbar; the commands come with the card itself.
class frmScheda : public Form {
    Q_OBJECT
public:
    frmScheda();

    void Load() override;
    bool QueryUnload() override;

    RecordSet* Data1;
    QVector<QLineEdit*> txtFields;  // elements 0-9; 3 is the hidden sex marker
    QCheckBox* Check1;
    QCheckBox* Check2;
    QToolBar* Toolbar1;

    // Toolbar button by its position, 1 to 9.
    QAction* toolbarButton(int index) const;
};
