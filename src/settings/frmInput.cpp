/*
 * Edits the practice's settings row: the letterhead lines and their colour, the coefficients for
 * acquiring images and the access code of the payment notes. Boxes with a column name are bound to
 * Data1, which Load must refresh before their values count. The measurement coefficient and the
 * code's hash are also passed to the PracticeSettings that the forms share. Leaving the window
 * brings back the main menu, except when the program is ending.
 */
#include "frmInput.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "accesscode.h"
#include "boundcontrols.h"
#include "controls.h"
#include "database.h"
#include "design.h"
#include "platform.h"
#include "recordset.h"
#include "vb.h"

namespace {

// A control with a column name, such as int1 or Colore, is bound to that field of Data1. The three
// password boxes have none, so a typed code does not reach the row by itself; the hidden
// TextCodice, bound to CodiceNote, carries its hash instead.
const std::vector<Design::Control>& design() {
    using namespace Design;
    using K = Kind;
    static const std::vector<Control> rows = {
        {K::Label, "Label1", -1, 240, 135, 3060, 285,
         "Coefficiente per acquisizione da scanner:", nullptr, nullptr, Disabled},
        {K::Text, "Textfisso", -1, 3960, 120, 1095, 285, nullptr, "Fisso", nullptr, Disabled},
        {K::Text, "TextTaratura", -1, 5280, 120, 1095, 285, nullptr, "Taratura", nullptr,
         Disabled | Locked},
        {K::Label, "Label2", -1, 240, 735, 3060, 285,
         "Coefficiente per acquisizione da schermo:", nullptr, nullptr, Disabled},
        {K::Text, "TextScreen", -1, 3960, 720, 1095, 285, nullptr, "screen", nullptr, Disabled},
        {K::Text, "Text5", -1, 5280, 720, 1095, 285, nullptr, "Colore", nullptr, Disabled | Locked},
        {K::Check, "Check1", -1, 240, 1200, 6000, 435,
         "Non mostrare messaggio di attenzione ai nomi lunghi  al caricamento di immagini",
         "nomilunghi"},
        {K::Text, "Text1", -1, 930, 1920, 4215, 495, nullptr, "int1"},
        {K::Text, "Text2", -1, 930, 2595, 4215, 495, nullptr, "int2"},
        {K::Text, "Text3", -1, 930, 3285, 4215, 495, nullptr, "int3"},
        {K::Text, "Text4", -1, 930, 3960, 4215, 495, nullptr, "int4"},
        {K::Button, "cmdClose", -1, 5400, 3960, 735, 300, "&Chiudi"},
        // The access code of the payment notes: its hash, and the boxes that
        // change it.
        {K::Frame, "FrameCodice", -1, 240, 4680, 6135, 1815, "Codice delle note di pagamento"},
        {K::Label, "lblCodice", 0, 120, 360, 1815, 255, "Codice attuale:", nullptr, "FrameCodice"},
        {K::Text, "txtCodiceAttuale", -1, 1980, 330, 1455, 285, nullptr, nullptr, "FrameCodice",
         Password, 50},
        {K::Label, "lblCodice", 1, 120, 780, 1815, 255, "Nuovo codice:", nullptr, "FrameCodice"},
        {K::Text, "txtCodiceNuovo", -1, 1980, 750, 1455, 285, nullptr, nullptr, "FrameCodice",
         Password, 50},
        {K::Label, "lblCodice", 2, 120, 1200, 1815, 255, "Ripeti il nuovo:", nullptr,
         "FrameCodice"},
        {K::Text, "txtCodiceRipeti", -1, 1980, 1170, 1455, 285, nullptr, nullptr, "FrameCodice",
         Password, 50},
        {K::Button, "cmdCodice", -1, 3720, 1110, 1935, 375, "Cambia c&odice", nullptr,
         "FrameCodice"},
        {K::Text, "TextCodice", -1, 0, 0, 1095, 285, nullptr, "CodiceNote", nullptr, Hidden},
    };
    return rows;
}

}  // namespace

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
    // Wider than the first design, so that the long caption of Check1 fits.
    s->setFixedSize(Vb::clientSize(7500, 7365, true));
    setFixedSize(sizeHint());

    // Created before the controls, because build takes it to bind them. The current database is
    // dereferenced here, so there must be one before this form is made.
    Data1 = new RecordSet(*Database::current(), RecordSet::Cursor::Dynaset,
                          QStringLiteral("Pazienti"), this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Design::Controls c;
    Design::build(s, Data1, design(), c);
    Label1 = c.get<QLabel>("Label1");
    Textfisso = c.get<QLineEdit>("Textfisso");
    TextTaratura = c.get<QLineEdit>("TextTaratura");
    Label2 = c.get<QLabel>("Label2");
    TextScreen = c.get<QLineEdit>("TextScreen");
    Text5 = c.get<QLineEdit>("Text5");
    Check1 = c.get<QCheckBox>("Check1");
    Text1 = c.get<QLineEdit>("Text1");
    Text2 = c.get<QLineEdit>("Text2");
    Text3 = c.get<QLineEdit>("Text3");
    Text4 = c.get<QLineEdit>("Text4");
    cmdClose = c.get<QPushButton>("cmdClose");
    TextCodice = c.get<QLineEdit>("TextCodice");
    txtCodiceAttuale = c.get<QLineEdit>("txtCodiceAttuale");
    txtCodiceNuovo = c.get<QLineEdit>("txtCodiceNuovo");
    txtCodiceRipeti = c.get<QLineEdit>("txtCodiceRipeti");
    cmdCodice = c.get<QPushButton>("cmdCodice");

    QFont letterhead(QStringLiteral("MS Sans Serif"));
    letterhead.setPointSizeF(13.5);
    letterhead.setItalic(true);
    // The font is set before the widening, because the room a text needs depends on it. Each line
    // is widened for all four default texts, not just its own.
    for (QLineEdit* line : {Text1, Text2, Text3, Text4}) {
        line->setFont(letterhead);
        for (const QString& text : defaultLetterhead())
            Design::widenFor(line, text);
    }
    // Comes after the widening: in the design Text4 ends at 930 + 4215 = 5145 and cmdClose starts
    // at 5400 at the same height, so a wider line could run into the button.
    Vb::flowRow({Text4, cmdClose});
    // The coefficient is the practice's, shared with the measurement window:
    // the box shows it, and what the window sets there is saved with the
    // settings row.
    PracticeSettings& practice = forms().practice();
    connect(TextTaratura, &QLineEdit::textChanged, &practice, &PracticeSettings::setCoefficient);
    connect(&practice, &PracticeSettings::coefficientChanged, this, [this](const QString& text) {
        // The two connections form a circle, and this comparison ends it: a value set from outside
        // fills the box, whose textChanged sends the same value back, and an echo of it finds the
        // texts equal.
        if (TextTaratura->text() != text)
            TextTaratura->setText(text);
    });
    connect(cmdClose, &QPushButton::clicked, this, &frmInput::closeCommand);
    connect(cmdCodice, &QPushButton::clicked, this, &frmInput::changeAccessCode);
}

// Reads the field of the record, not the text of the hidden box.
QString frmInput::accessCodeSetting() {
    return Data1->Fields(QStringLiteral("CodiceNote")).toString();
}

void frmInput::changeAccessCode() {
    const QString title = QStringLiteral("Codice delle note di pagamento");
    QString refusal;
    // The checks run in order and only the first refusal is shown, so nothing is said about the
    // new code until the current one is right.
    if (!AccessCode::matches(txtCodiceAttuale->text(), accessCodeSetting()))
        refusal = QStringLiteral("Il codice attuale non è corretto.");
    else if (txtCodiceNuovo->text().isEmpty())
        refusal = QStringLiteral("Il nuovo codice non può essere vuoto.");
    else if (txtCodiceNuovo->text() != txtCodiceRipeti->text())
        refusal = QStringLiteral("I due nuovi codici non coincidono.");
    if (!refusal.isEmpty()) {
        platform().MsgBox(refusal, Mb::Exclamation, title);
        return;
    }
    // The hash reaches the row through the bound box. Only after UpdateRecord succeeds is it read
    // back from the record and given to the shared settings, and the typed codes cleared.
    TextCodice->setText(AccessCode::hash(txtCodiceNuovo->text()));
    if (!Data1->UpdateRecord())
        return;  // the storage's message said why
    forms().practice().setAccessCode(accessCodeSetting());
    for (QLineEdit* box : {txtCodiceAttuale, txtCodiceNuovo, txtCodiceRipeti})
        box->clear();
    platform().MsgBox(QStringLiteral("Il codice è stato cambiato."), Mb::Information, title);
}

// The order is that of Text1 to Text4. Load takes the entries by index, so the list needs at least
// four.
QStringList frmInput::defaultLetterhead() {
    return {QStringLiteral("Studio dentistico"), QStringLiteral("Dott. Mario Rossi - Odontoiatra"),
            QStringLiteral("Via dei Mille 12"), QStringLiteral("00185 Roma - Tel. 06 5550123")};
}

void frmInput::Load() {
    // The set stays on the settings row, the first row of the table.
    // Before a row is loaded (an empty table) the lines show the defaults.
    Data1->Refresh();
    // Passed on explicitly, because textChanged is not sent when the refreshed text equals the one
    // already in the box.
    forms().practice().setCoefficient(TextTaratura->text());
    forms().practice().setAccessCode(accessCodeSetting());
    if (Data1->RecordCount() == 0) {
        const QStringList defaults = defaultLetterhead();
        const QList<QLineEdit*> lines = {Text1, Text2, Text3, Text4};
        for (int i = 0; i < lines.size(); ++i)
            lines[i]->setText(defaults[i]);
    }
}

void frmInput::Activate() {
    // The colour comes from Text5, which has its value only once Load has refreshed the row, so
    // the constructor is too early for this.
    applyColour();
    // A line longer than its box shows from its start: the coefficient
    // with its leading digits, whole in its tooltip.
    for (QLineEdit* line : {Text1, Text2, Text3, Text4, TextTaratura})
        line->setCursorPosition(0);
    TextTaratura->setToolTip(TextTaratura->text());
}

// A text that is not an unsigned number, an empty one included, leaves the lines as they are. The
// mask drops the top byte: 4278190335 (0xFF0000FF) becomes 255.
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
    // If the text is not a number, toUInt gives 0 and the dialog is handed that colour.
    const auto colour = platform().ShowColor(this, Text5->text().toUInt());
    if (!colour)
        return;  // cancelled: nothing changes
    // Text5 is bound to Colore, so the choice is kept through the settings row. The lines do not
    // follow the box by themselves, hence the call after it.
    Text5->setText(QString::number(*colour));
    applyColour();
}

void frmInput::closeCommand() {
    forms().hide(this);
    forms().showMainMenu();
}

// While the program is ending the menu must stay away, or it would come up again as the forms are
// unloaded.
void frmInput::Unload() {
    if (!forms().isEnding())
        forms().showMainMenu();
}
