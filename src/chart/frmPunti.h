#pragma once

#include <QVector>

#include "form.h"

class DataControl;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RecordSet;

// The cephalometric landmark sheet: the X and Y of 34 landmarks and eleven
// skeletal classification flags of a patient. The chart and the patient card
// place it on the current patient; nothing of the program shows it.
class frmPunti : public Form {
    Q_OBJECT
public:
    frmPunti();
    void Load() override;

    // "&Elimina": deletes the current patient after asking.
    void deleteCommand();

    RecordSet* Data1;
    DataControl* Data1Bar;          // the record set's navigation bar
    QVector<QLineEdit*> txtFields;  // 0-75 coordinates, 76 the ID
    QVector<QLabel*> lblLabels;     // the captions of txtFields(0) to txtFields(75)
    QLineEdit* txtEta;
    QLineEdit* Text1;                    // first name
    QLineEdit* Text2;                    // surname
    QVector<QCheckBox*> classification;  // the eleven flags, top to bottom
    QCheckBox* Check1;
    QLineEdit* TextSpostX;
    QLineEdit* TextSpostY;
    QLabel* lblX;
    QLabel* lblY;
    QPushButton* cmdClose;
    QPushButton* cmdAdd;
    QPushButton* cmdDelete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
