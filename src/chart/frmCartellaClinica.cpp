#include "frmCartellaClinica.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include "accesscode.h"
#include "artwork.h"
#include "chartdesign.h"
#include "database.h"
#include "datahandlers.h"
#include "datetext.h"
#include "fieldrules.h"
#include "picturebox.h"
#include "pictures.h"
#include "platform.h"
#include "recordset.h"
#include "sync.h"
#include "tabcontrol.h"
#include "vb.h"

frmCartellaClinica::frmCartellaClinica() {
    // Placed on a patient while hidden; its controls are filled when shown.
    setShowsValuesOnlyWhenShown(true);
    setWindowTitle(QStringLiteral("Cartella clinica"));
    // The form stands on a sheet in the middle of the window, which grows
    // with the window (up to a limit where it would look thin).
    sheet = new QWidget(surface());
    sheet->setObjectName(QStringLiteral("sheet"));

    Data1 = new RecordSet(*Database::current(), RecordSet::Cursor::Table,
                          QStringLiteral("Pazienti"), this);
    Data1->setObjectName(QStringLiteral("Data1"));
    DataHandlers::connectCommon(Data1);

    Design::build(sheet, Data1, ChartDesign::rows(), controls);
    Label199 = controls.get<QLabel>("Label199");
    Label8 = controls.array<QLabel>("Label8", 3);
    txtFields = controls.array<QLineEdit>("txtFields", 10);
    Label49 = controls.get<QLabel>("Label49");
    Label48 = controls.get<QLabel>("Label48");
    SSTab1 = controls.get<TabControl>("SSTab1");
    SSTab2 = controls.get<TabControl>("SSTab2");
    Label6 = controls.get<QLabel>("Label6");
    Label54 = controls.get<QLabel>("Label54");
    Image3 = controls.get<PictureBox>("Image3");
    RichTextBox4 = controls.get<QTextEdit>("RichTextBox4");
    Text6 = controls.array<QLineEdit>("Text6", 3);
    Text6[2]->setAccessibleName(QStringLiteral("Codice delle note di pagamento"));
    // The header's ID is named, not heard as its number.
    txtFields[9]->setAccessibleName(QStringLiteral("ID"));
    controls.get<QTextEdit>("RichTextBox7")
        ->setAccessibleName(QStringLiteral("Note dell'esame anamnestico generale"));
    controls.get<QTextEdit>("RichTextBox11")
        ->setAccessibleName(QStringLiteral("Note dell'esame stomatognatico"));
    // Named as the user knows them, not by the date beside them.
    controls.get<QTextEdit>("RichTextBox2")->setAccessibleName(QStringLiteral("Diario clinico"));
    RichTextBox4->setAccessibleName(QStringLiteral("Note di pagamento"));
    Command4 = controls.get<QPushButton>("Command4");
    Image4 = controls.array<PictureBox>("Image4", 8);
    Picture5 = controls.array<PictureBox>("Picture5", 3);
    Picture8 = controls.get<PictureBox>("Picture8");
    Text1 = controls.array<QPlainTextEdit>("Text1", 10);

    for (QLabel* name : {Label199, Label8[2]}) {
        QFont f = name->font();
        f.setPointSizeF(12);
        f.setBold(true);
        name->setFont(f);
        Design::fitText(name);
    }
    Vb::setBackColor(txtFields[9], 0x8000000A);
    Design::widenFor(txtFields[9], Design::widestId());
    showAge();
    connect(Data1, &RecordSet::Reposition, this, &frmCartellaClinica::showAge);
    // A patient deleted elsewhere and saved again from here as a new one is
    // the current patient from now on.
    connect(Data1, &RecordSet::RowAdded, this, [](qint64 id, qint64 replaces) {
        CurrentPatient& patient = forms().currentPatient();
        if (replaces != 0 && replaces == patient.id())
            patient.saved(id);
    });
    connect(&forms().currentPatient(), &CurrentPatient::storedChanged, this, [this](qint64 id) {
        if (Data1->hasCurrentRow() && Data1->Fields(QStringLiteral("ID")).toLongLong() == id &&
            Data1->Refresh())
            showPatient(id);
    });
    SSTab1->setCurrentIndex(8);
    SSTab2->setCurrentIndex(0);

    Command4->setMouseTracking(true);
    Command4->installEventFilter(this);
    connect(Command4, &QPushButton::clicked, this, &frmCartellaClinica::checkAccessCode);
    buildMenus();
    buildImageSlots();
    // The tabs reach below the design's client area: the sheet holds them
    // whole, with the margins of the design around.
    const QRect used = sheet->childrenRect();
    m_designSize =
        Vb::clientSize(11880, 8550, true)
            .expandedTo(QSize(used.right() + 1 + SSTab1->x(), used.bottom() + 1 + Vb::px(120)));
    sheet->resize(m_designSize);
    surface()->setMinimumSize(m_designSize);
    m_growth.track(SSTab1, controls);
    surface()->installEventFilter(this);
}

// The sheet takes what room the window gives, centred; the tabs grow with it
// and the header's date keeps to its right edge.
void frmCartellaClinica::layoutSheet() {
    constexpr double kMostGrowth = 1.75;
    const QSize room = surface()->size();
    const double fx = std::clamp(double(room.width()) / m_designSize.width(), 1.0, kMostGrowth);
    const double fy = std::clamp(double(room.height()) / m_designSize.height(), 1.0, kMostGrowth);
    const QSize size(qRound(m_designSize.width() * fx), qRound(m_designSize.height() * fy));
    sheet->setGeometry(std::max(0, (room.width() - size.width()) / 2),
                       std::max(0, (room.height() - size.height()) / 2), size.width(),
                       size.height());
    m_growth.apply(fx, fy);
    const int shift = size.width() - m_designSize.width();
    controls.get<QLabel>("lblLabels", 8)->move(Vb::px(9600) + shift, Vb::px(120));
    txtFields[8]->move(Vb::px(10080) + shift, Vb::px(120));
}

void frmCartellaClinica::buildImageSlots() {
    const QIcon brush(Artwork::brushPicture());
    const QIcon cross(Artwork::crossPicture());
    auto wire = [&](PictureBox* slot, const char* load, const char* clear, const char* process) {
        auto* loadButton = controls.get<QToolButton>(load);
        auto* clearButton = controls.get<QToolButton>(clear);
        loadButton->setIcon(brush);
        loadButton->setIconSize(QSize(24, 23));
        clearButton->setIcon(cross);
        clearButton->setIconSize(QSize(16, 16));
        Design::fitText(loadButton);
        Design::fitText(clearButton);
        connect(loadButton, &QToolButton::clicked, this, [this, slot] { loadPicture(slot); });
        connect(clearButton, &QToolButton::clicked, this, [this, slot] { clearPicture(slot); });
        if (process)
            connect(controls.get<QPushButton>(process), &QPushButton::clicked, this,
                    [this, slot] { processPicture(slot); });
    };
    // A slot is heard by the name of its tab.
    for (const ChartDesign::Slot& s : ChartDesign::imageSlots()) {
        PictureBox* slot = controls.get<PictureBox>(s.picture, s.pictureIndex);
        wire(slot, s.load, s.clear, s.process);
        for (int i = 0; i < SSTab2->count(); ++i)
            if (SSTab2->page(i)->isAncestorOf(slot))
                slot->setAccessibleName(SSTab2->tab(i)->text());
    }
    wire(Picture8, "Command2(0)", "Command3", nullptr);
    Picture8->setAccessibleName(QStringLiteral("Ortopantomografia"));
    // Side by side on the radiograph's tab: the wider "Load picture" does not
    // cover "Cancella".
    Vb::flowRow({controls.get<QToolButton>("Command2(0)"), controls.get<QToolButton>("Command3")});
    // The notes: button-face background, title-bar text.
    QFont notes(QStringLiteral("MS Sans Serif"));
    notes.setStyleHint(QFont::SansSerif);
    notes.setPointSizeF(9.75);
    for (QPlainTextEdit* note : std::as_const(Text1)) {
        note->setFont(notes);
        Vb::setBackColor(note, 0x8000000F);
        Vb::setForeColor(note, 0x80000002);
    }
}

void frmCartellaClinica::buildMenus() {
    nnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    nnuFile->setObjectName(QStringLiteral("nnuFile"));
    mnuelenco = nnuFile->addAction(QStringLiteral("&Elenco"));
    mnuMnu = nnuFile->addAction(QStringLiteral("&Menu"));
    mnucerca = nnuFile->addAction(QStringLiteral("&Cerca"));
    mnusetup = nnuFile->addAction(QStringLiteral("Se&tup"));
    mnuStoria = nnuFile->addAction(QStringLiteral("St&oria delle modifiche"));
    mnuStoria->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    mnuEsci = nnuFile->addAction(QStringLiteral("Esc&i"));
    mnuScheda = menuBar()->addAction(QStringLiteral("&Scheda"));
    mnuprint = menuBar()->addAction(QStringLiteral("S&tampa"));
    const QList<QPair<QAction*, const char*>> names = {
        {mnuelenco, "mnuelenco"}, {mnuMnu, "mnuMnu"},      {mnucerca, "mnucerca"},
        {mnusetup, "mnusetup"},   {mnuEsci, "mnuEsci"},    {mnuScheda, "mnuScheda"},
        {mnuprint, "mnuprint"},   {mnuStoria, "mnuStoria"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QLatin1String(name));

    // These go without writing the row: it is written when it is left.
    connect(mnuelenco, &QAction::triggered, this, [this] { forms().navigator().showList(this); });
    connect(mnuMnu, &QAction::triggered, this, [this] { forms().showMainMenuInstead(this); });
    connect(mnucerca, &QAction::triggered, this, [this] { forms().navigator().showSearch(this); });
    connect(mnusetup, &QAction::triggered, this,
            [this] { forms().navigator().showSettings(this); });
    connect(mnuEsci, &QAction::triggered, this, [] { forms().endProgram(); });
    connect(mnuStoria, &QAction::triggered, this,
            [this] { forms().navigator().showHistory(this); });
    connect(mnuScheda, &QAction::triggered, this, &frmCartellaClinica::returnToCard);
    connect(mnuprint, &QAction::triggered, this, [this] { platform().PrintForm(this); });
}

void frmCartellaClinica::Load() {
    Data1->Refresh();
    Image3->setImage(Artwork::logo(QSize(48, 48)).toImage());
    Image3->show();
    setPaymentNotesVisible(false);
}

// The age at the radiograph of the row the chart stands on, from that row's
// own dates; without both dates there is no age to show.
void frmCartellaClinica::showAge() {
    const QList<QWidget*> row = {txtFields[9], controls.get<QLabel>("Label1(0)"),
                                 Label49,      controls.get<QLabel>("Label50"),
                                 Label48,      controls.get<QLabel>("Label47")};
    const auto age = FieldRules::ageOfRow(*Data1);
    if (age) {
        Design::setText(Label49, QString::number(age->years));
        Design::setText(Label48, QString::number(age->months));
    } else {
        Label49->clear();
        Label48->clear();
    }
    Vb::flowRow(row);
    for (QWidget* w : row.mid(1))
        w->setVisible(age.has_value());
}

void frmCartellaClinica::Activate() {
    Text6[2]->setText(codeBoxRest());
    Label6->setText(DateText::format(QDate::currentDate()));
    // The landmark sheet follows the current patient.
    forms().navigator().placeLandmarkSheet();
}

bool frmCartellaClinica::showPatient(qint64 id) {
    return SeekPatient(*Data1, QString::number(id)) && !Data1->NoMatch();
}

void frmCartellaClinica::Unload() {
    if (!forms().isEnding())
        forms().showMainMenu();
}

void frmCartellaClinica::returnToCard() {
    // The row is written at once and stays the current one; a chart with no
    // row (an empty archive) has nothing to write.
    if (Data1->hasCurrentRow() || Data1->isNewRow()) {
        if (!Data1->UpdateRecord())
            return;  // the data-error message said why; the edits stay
        if (Data1->LastModified().isValid() && !Data1->setBookmark(Data1->LastModified()))
            return;
    }
    forms().navigator().showCard(this);
}

void frmCartellaClinica::loadPicture(PictureBox* slot) {
    // The dialog offers files of every kind; whatever is no picture leaves
    // the slot as it was, and the user is told why.
    const auto file = platform().ShowOpen(this, Pictures::dialogFilter());
    if (!file)
        return;
    // A file that ends before its picture does is asked about before it
    // takes the place of the picture the slot holds: the old one would be
    // lost with the save.
    bool asked = false;
    const PictureBox::Load load = slot->loadFile(*file, [&] {
        asked = true;
        return platform().MsgBox(
                   QStringLiteral("Il file \"%1\" è incompleto: la parte mancante apparirebbe "
                                  "grigia e su questa immagine non si potrebbero eseguire "
                                  "misure.\n\nSostituire lo stesso l'immagine che c'è ora? "
                                  "Quella di prima andrebbe persa al salvataggio.")
                       .arg(QDir::toNativeSeparators(*file)),
                   Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2,
                   QStringLiteral("Attenzione!")) == Mb::Yes;
    });
    if (load == PictureBox::Load::Incomplete && !asked)
        platform().MsgBox(Pictures::incompleteWarning(), Mb::Exclamation);
    else if (load == PictureBox::Load::Refused)
        platform().MsgBox(
            Pictures::refusalMessage(*file) +
                (slot->hasPicture() ? QStringLiteral(" L'immagine di prima resta al suo posto.")
                                    : QString()),
            Mb::Exclamation);
}

void frmCartellaClinica::clearPicture(PictureBox* slot) {
    if (platform().MsgBox(QStringLiteral("Cancellare l'immagine?"), Mb::YesNo + Mb::DefaultButton2,
                          QStringLiteral("Attenzione!")) == Mb::Yes)
        slot->clearPicture();
}

void frmCartellaClinica::processPicture(PictureBox* slot) {
    // The whole picture goes, not the size the slot shows.
    const QString firstName = Design::fullText(Label199);
    const QString surname = Design::fullText(Label8[2]);
    forms().navigator().showMeasurement(
        this, {slot->pictureData(),
               QStringLiteral("immagine della cartella clinica di %1 %2").arg(firstName, surname),
               firstName, surname});
}

void frmCartellaClinica::setPaymentNotesVisible(bool visible) {
    RichTextBox4->setVisible(visible);
    Label54->setVisible(visible);
}

void frmCartellaClinica::checkAccessCode() {
    // The cover takes the picture of the patient list's Image1.
    Image3->setImage(Artwork::palettePicture(Image3->size()).toImage());
    forms().navigator().loadSettings();
    setPaymentNotesVisible(AccessCode::matches(Text6[2]->text(), forms().practice().accessCode()));
}

bool frmCartellaClinica::eventFilter(QObject* watched, QEvent* event) {
    if (watched == surface() && event->type() == QEvent::Resize)
        layoutSheet();
    if (watched == Command4) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                Image3->show();
                break;
            case QEvent::MouseButtonRelease:
                Image3->hide();
                break;
            case QEvent::MouseMove:
                // A confirmed code does not stay readable in the box.
                if (!RichTextBox4->isHidden())
                    Text6[2]->setText(codeBoxRest());
                break;
            default:
                break;
        }
    }
    return Form::eventFilter(watched, event);
}
