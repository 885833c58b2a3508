#pragma once

#include <QVector>

#include "design.h"
#include "form.h"

class PictureBox;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class RecordSet;
class TabControl;

// The clinical chart of one patient: a header and ten tabs of fields bound to
// the patient's row, the payment notes behind an access code, and the image
// archive. The patient card and the measurement window open it; it writes its
// row when the row is left, when it is destroyed, and at once by "&Scheda".
class frmCartellaClinica : public Form {
    Q_OBJECT
public:
    frmCartellaClinica();
    void Load() override;
    void Activate() override;
    void Unload() override;
    bool opensMaximised() const override { return true; }

    // Places the chart on the patient `id`: its pending row is written first;
    // false when it could not be, or when there is no such patient.
    bool showPatient(qint64 id);
    // "&Scheda": writes the row and returns to the patient card.
    void returnToCard();
    // The click on "OK" by the code box.
    void checkAccessCode();

    // The commands of an image slot: "Load picture", "Cancella" and
    // "Elabora Immagine".
    void loadPicture(PictureBox* slot);
    void clearPicture(PictureBox* slot);
    void processPicture(PictureBox* slot);

    RecordSet* Data1;
    Design::Controls controls;      // every control of the design, by object name
    QLabel* Label199;               // first name
    QVector<QLabel*> Label8;        // 2: surname
    QVector<QLineEdit*> txtFields;  // 8: tracing date, 9: ID
    QLabel* Label49;                // years of age at the radiograph
    QLabel* Label48;                // months of age at the radiograph
    TabControl* SSTab1;
    TabControl* SSTab2;
    QLabel* Label6;   // today's date
    QLabel* Label54;  // title of the payment notes
    PictureBox* Image3;
    QTextEdit* RichTextBox4;    // the payment notes
    QVector<QLineEdit*> Text6;  // 2: the code box
    QPushButton* Command4;
    QVector<PictureBox*> Image4;     // the stretched slots, 0-7
    QVector<PictureBox*> Picture5;   // 1 and 2: "Foto 1" and "Foto 2"
    PictureBox* Picture8;            // the panoramic radiograph
    QVector<QPlainTextEdit*> Text1;  // the notes of the slots, 0-9
    QMenu* nnuFile;
    QAction* mnuelenco;
    QAction* mnuMnu;
    QAction* mnucerca;
    QAction* mnusetup;
    QAction* mnuStoria;
    QAction* mnuEsci;
    QAction* mnuScheda;
    QAction* mnuprint;

    // The text the code box receives each time the chart becomes active.
    static QString codeBoxRest() { return QStringLiteral("Dentarc"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildImageSlots();
    void setPaymentNotesVisible(bool visible);
    void showAge();
    void layoutSheet();

    QSize m_designSize;  // the room of the form at its design size
    QWidget* sheet;
    Design::Growth m_growth;
};
