#include "frmInput.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "boundcontrols.h"
#include "controls.h"
#include "database.h"
#include "frmInizio.h"
#include "platform.h"
#include "recordset.h"
#include "vb.h"

frmInput::frmInput() {
    setWindowTitle(QStringLiteral("Intestazione"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    mnuEsci = menuBar()->addAction(QStringLiteral("&Esci"));
    mnuEsci->setObjectName(QStringLiteral("mnuEsci"));
    mnuFont = menuBar()->addAction(QStringLiteral("&FontColor"));
    mnuFont->setObjectName(QStringLiteral("mnuFont"));
    connect(mnuEsci, &QAction::triggered, this, &frmInput::closeCommand);
    connect(mnuFont, &QAction::triggered, this, &frmInput::chooseColour);

    QWidget* s = surface();
    s->setFixedSize(Vb::size(6750 - 120, 6045 - 690));
    setFixedSize(sizeHint());

    Label1 = newControl<QLabel>(s, "Label1", 240, 120, 3060, 285,
                                QStringLiteral("Coefficiente per acquisizione da scanner:"));
    Label1->setEnabled(false);
    Textfisso = newControl<QLineEdit>(s, "Textfisso", 3360, 120, 1095, 285);
    Textfisso->setEnabled(false);
    TextTaratura = newControl<QLineEdit>(s, "TextTaratura", 4680, 120, 1095, 285);
    TextTaratura->setEnabled(false);
    TextTaratura->setReadOnly(true);
    Label2 = newControl<QLabel>(s, "Label2", 240, 720, 3060, 285,
                                QStringLiteral("Coefficiente per acquisizione da schermo:"));
    Label2->setEnabled(false);
    TextScreen = newControl<QLineEdit>(s, "TextScreen", 3360, 720, 1095, 285);
    TextScreen->setEnabled(false);
    Text5 = newControl<QLineEdit>(s, "Text5", 4680, 720, 1095, 285);
    Text5->setEnabled(false);
    Text5->setReadOnly(true);
    Check1 = new QCheckBox(QStringLiteral("Non mostrare messaggio di attenzione ai nomi lunghi  al "
                                          "caricamento di immagini"),
                           s);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(Vb::rect(240, 1200, 6000, 435));

    QFont letterhead(QStringLiteral("MS Sans Serif"));
    letterhead.setPointSizeF(13.5);
    letterhead.setItalic(true);
    Text1 = newControl<QLineEdit>(s, "Text1", 930, 1920, 4215, 495);
    Text2 = newControl<QLineEdit>(s, "Text2", 930, 2595, 4215, 495);
    Text3 = newControl<QLineEdit>(s, "Text3", 930, 3285, 4215, 495);
    Text4 = newControl<QLineEdit>(s, "Text4", 930, 3960, 4215, 495);
    for (QLineEdit* line : {Text1, Text2, Text3, Text4})
        line->setFont(letterhead);

    cmdClose =
        newControl<QPushButton>(s, "cmdClose", 5400, 3960, 735, 300, QStringLiteral("&Chiudi"));
    connect(cmdClose, &QPushButton::clicked, this, &frmInput::closeCommand);

    Data1 = new RecordSet(Database::current()->connection(), RecordSet::Cursor::Dynaset,
                          QStringLiteral("Pazienti"), this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Bound::text(Data1, Textfisso, QStringLiteral("Fisso"));
    Bound::text(Data1, TextTaratura, QStringLiteral("Taratura"));
    Bound::text(Data1, TextScreen, QStringLiteral("screen"));
    Bound::text(Data1, Text5, QStringLiteral("Colore"));
    Bound::check(Data1, Check1, QStringLiteral("nomilunghi"));
    Bound::text(Data1, Text1, QStringLiteral("int1"));
    Bound::text(Data1, Text2, QStringLiteral("int2"));
    Bound::text(Data1, Text3, QStringLiteral("int3"));
    Bound::text(Data1, Text4, QStringLiteral("int4"));
}

QStringList frmInput::defaultLetterhead() {
    return {QStringLiteral("Studio dentistico"), QStringLiteral("Dott. Mario Rossi - Odontoiatra"),
            QStringLiteral("Via dei Mille 12"), QStringLiteral("00185 Roma - Tel. 06 5550123")};
}

void frmInput::Load() {
    // The set stays on the settings row, the first row of the table.
    // Before a row is loaded (an empty table) the lines show the defaults.
    Data1->Refresh();
    if (Data1->RecordCount() == 0) {
        const QStringList defaults = defaultLetterhead();
        const QList<QLineEdit*> lines = {Text1, Text2, Text3, Text4};
        for (int i = 0; i < lines.size(); ++i)
            lines[i]->setText(defaults[i]);
    }
}

void frmInput::Activate() {
    applyColour();
}

void frmInput::applyColour() {
    bool ok = false;
    const quint32 colour = Text5->text().toUInt(&ok);
    if (!ok)
        return;
    for (QLineEdit* line : {Text1, Text2, Text3, Text4}) {
        QPalette p = line->palette();
        p.setColor(QPalette::Text, Vb::color(colour & 0x00FFFFFF));
        line->setPalette(p);
    }
}

void frmInput::chooseColour() {
    const auto colour = platform().ShowColor(this, Text5->text().toUInt());
    if (!colour)
        return;  // cancelled: nothing changes
    Text5->setText(QString::number(*colour));
    applyColour();
}

void frmInput::closeCommand() {
    forms().hide(this);
    forms().show<frmInizio>();
}

void frmInput::Unload() {
    if (!forms().isEnding())
        forms().show<frmInizio>();
}
