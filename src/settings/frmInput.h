#pragma once

#include "form.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RecordSet;

// The letterhead and coefficients window. Its record set stays on the
// settings row; TextTaratura holds the conversion coefficient that the
// measurement window reads and writes, saved when the window is unloaded.
class frmInput : public Form {
    Q_OBJECT
public:
    frmInput();

    void Load() override;
    void Activate() override;
    void Unload() override;

    RecordSet* Data1;
    QLabel* Label1;
    QLineEdit* Textfisso;
    QLineEdit* TextTaratura;
    QLabel* Label2;
    QLineEdit* TextScreen;
    QLineEdit* Text5;
    QCheckBox* Check1;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QLineEdit* Text4;
    QPushButton* cmdClose;
    QAction* mnuEsci;
    QAction* mnuFont;

    // The letterhead lines shown before a row is loaded.
    static QStringList defaultLetterhead();

private:
    void applyColour();
    void chooseColour();
    void closeCommand();
};
