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
    // The access code of the payment notes: the hash kept on the settings
    // row, and the boxes that change the code.
    QLineEdit* TextCodice;
    QLineEdit* txtCodiceAttuale;
    QLineEdit* txtCodiceNuovo;
    QLineEdit* txtCodiceRipeti;
    QPushButton* cmdCodice;
    QAction* mnuEsci;
    QAction* mnuFont;

    // The letterhead lines shown before a row is loaded.
    static QStringList defaultLetterhead();

    // The stored setting of the access code (a salted hash).
    QString accessCodeSetting();
    // Changes the access code: the current one, then the new one twice.
    void changeAccessCode();

private:
    void applyColour();
    void chooseColour();
    void closeCommand();
};
