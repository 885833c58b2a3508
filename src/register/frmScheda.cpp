#include "frmScheda.h"

#include "frmGuida.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "artwork.h"
#include "controls.h"
#include "database.h"
#include "datahandlers.h"
#include "datetext.h"
#include "design.h"
#include "fieldrules.h"
#include "platform.h"
#include "recordset.h"
#include "savetexts.h"
#include "sync.h"
#include "vb.h"

namespace {

constexpr int kWidth = 8955, kHeight = 6195;

const QString kInvalidName = QStringLiteral("I caratteri immessi non sono validi!");
const QString kBadBirthDate = QStringLiteral(
    "Data errata!  Digita ad es.: 3 1 90,  la formattazione avverrà automaticamente. ");
const QString kBadDate = QStringLiteral("Data non corretta ");
const QString kIncomplete = QStringLiteral("Raccolta dei dati indispensabili non completa!");
const QString kIncompleteTitle = QStringLiteral("Richiesta dati");
const QString kTrapped = QStringLiteral("Dentarc ha intercettato un errore!");
const QString kCancelNew = QStringLiteral("Annullare il nuovo paziente?");
const QString kNewTitle = QStringLiteral("Nuovo paziente");

const std::vector<Design::Control>& design() {
    using namespace Design;
    using K = Kind;
    static const std::vector<Control> rows = {
        // Captions of the rows.
        {K::Label, "lblLabels", 0, 240, 1200, 1815, 255, "ID:"},
        {K::Label, "lblLabels", 1, 240, 1535, 1815, 255, "Cognome:"},
        {K::Label, "lblLabels", 2, 240, 1870, 1815, 255, "Nome:"},
        {K::Label, "lblLabels", 3, 240, 2205, 1815, 255, "Sesso:"},
        {K::Label, "lblLabels", 4, 240, 2540, 1815, 255, "Indirizzo:"},
        {K::Label, "lblLabels", 5, 240, 2875, 1815, 255, "Telefono:"},
        {K::Label, "lblLabels", 6, 240, 3210, 1815, 255, "Data di nascita:"},
        {K::Label, "lblLabels", 7, 240, 3545, 1815, 255, "Data RX:"},
        {K::Label, "lblLabels", 8, 240, 3880, 1815, 255, "Data:"},
        {K::Label, "lblLabels", 9, 240, 4215, 1815, 255, "Operatore:"},
        // Fields.
        {K::Text, "txtFields", 0, 2160, 1200, 615, 285, nullptr, "ID", nullptr, Disabled},
        {K::Text, "txtFields", 1, 2160, 1536, 3135, 285, nullptr, "cognome", nullptr, 0, 30},
        {K::Text, "txtFields", 2, 2160, 1872, 3135, 285, nullptr, "Nome", nullptr, 0, 30},
        {K::Check, "Check1", -1, 2160, 2208, 1095, 255, "Maschile", "Maschile"},
        {K::Check, "Check2", -1, 3600, 2205, 1095, 255, "Femminile", "Femminile"},
        {K::Text, "txtFields", 4, 2160, 2514, 4935, 285, nullptr, "IndirIZZO", nullptr, 0, 50},
        {K::Text, "txtFields", 5, 2160, 2850, 1695, 285, nullptr, "Telefono", nullptr, 0, 20},
        {K::Text, "txtFields", 6, 2160, 3186, 1455, 285, nullptr, "Data di nascita"},
        {K::Text, "txtFields", 7, 2160, 3522, 1455, 285, nullptr, "Data RX"},
        {K::Text, "txtFields", 8, 2160, 3858, 1455, 285, nullptr, "Data tracciato", nullptr, 0, 0,
         "Doppio click per inserire la data odierna"},
        {K::Text, "txtFields", 9, 2160, 4200, 2415, 285, nullptr, "Operatore", nullptr, 0, 20},
        {K::Text, "txtFields", 3, 7800, 4200, 855, 285, nullptr, nullptr, nullptr, Hidden, 1},
        // Age at the radiograph, in the row of the ID.
        {K::Label, "Label1", -1, 3240, 1275, 360, 255, "Età:", nullptr, nullptr, Hidden},
        {K::Label, "Label2", -1, 3600, 1275, 240, 255, nullptr, nullptr, nullptr, Hidden},
        {K::Label, "Label3", -1, 3840, 1275, 600, 255, "anni e    ", nullptr, nullptr, Hidden},
        {K::Label, "Label4", -1, 4440, 1275, 240, 255, nullptr, nullptr, nullptr, Hidden},
        {K::Label, "Label5", -1, 4680, 1275, 500, 255, "mesi", nullptr, nullptr, Hidden},
        // Commands.
        {K::Command, "lblLista", -1, 2160, 4755, 1215, 495, "E&lenco"},
        {K::Command, "lblCerca", -1, 3555, 4755, 1215, 495, "&Cerca"},
        {K::Command, "lblMnu", -1, 4965, 4755, 1215, 495, "&Menu"},
        {K::Command, "lblNuovo", -1, 6360, 4755, 1215, 495, "&Nuovo"},
        {K::Command, "Label7", -1, 5400, 3960, 2175, 495, "Ca&rtella Clinica"},
    };
    return rows;
}

struct ToolButton {
    const char* key;
    const char* tip;
};
constexpr ToolButton kToolButtons[] = {
    {"Schermo", "Elabora immagine da schermo"},
    {"Camera", "Seleziona immagine"},
    {"Cancella", "Cancella"},
    {"Cerca", "Cerca"},
    {"Elenco", "Elenco"},
    {"CartellaCl", "Cartella clinica"},
    {"Nuovo", "Aggiungi nuovo paziente"},
    {"Menu", "Menu"},
    {"Analisi", "Analisi"},
};

}  // namespace

frmScheda::frmScheda() {
    setWindowTitle(QStringLiteral("Scheda"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    surface()->setFixedSize(Vb::clientSize(kWidth, kHeight, true));

    Data1 = new RecordSet(*Database::current(), RecordSet::Cursor::Table,
                          QStringLiteral("Pazienti"), this);
    Data1->setObjectName(QStringLiteral("Data1"));
    DataHandlers::connectCommon(Data1);
    connect(Data1, &RecordSet::Reposition, this, &frmScheda::repositioned);
    connect(Data1, &RecordSet::Validate, this, &frmScheda::beforeSave);
    connect(Data1, &RecordSet::RowAdded, this, &frmScheda::rowAdded);

    Design::Controls c;
    Design::build(surface(), Data1, design(), c);
    txtFields = c.array<QLineEdit>("txtFields", 10);
    lblLabels = c.array<QLabel>("lblLabels", 10);
    Check1 = c.get<QCheckBox>("Check1");
    Check2 = c.get<QCheckBox>("Check2");
    Label1 = c.get<QLabel>("Label1");
    Label2 = c.get<QLabel>("Label2");
    Label3 = c.get<QLabel>("Label3");
    Label4 = c.get<QLabel>("Label4");
    Label5 = c.get<QLabel>("Label5");
    lblLista = c.get<CommandLabel>("lblLista");
    lblCerca = c.get<CommandLabel>("lblCerca");
    lblMnu = c.get<CommandLabel>("lblMnu");
    lblNuovo = c.get<CommandLabel>("lblNuovo");
    Label7 = c.get<CommandLabel>("Label7");
    Design::widenFor(txtFields[0], Design::widestId());
    Vb::flowRow({txtFields[0], Label1, Label2, Label3, Label4, Label5});

    buildToolbar();
    buildMenus();
    buildStatusBar();
    buildTabOrder();
    setFixedSize(sizeHint());
    centerOnScreen();

    for (QLineEdit* field : std::as_const(txtFields))
        field->installEventFilter(this);
    for (QCheckBox* box : {Check1, Check2}) {
        box->installEventFilter(this);
        QCheckBox* other = box == Check1 ? Check2 : Check1;
        connect(box, &QCheckBox::toggled, this, [this, box, other] { sexRule(box, other); });
    }
    surface()->setMouseTracking(true);
    surface()->installEventFilter(this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &frmScheda::escapeKey);

    connect(lblLista, &CommandLabel::clicked, this, &frmScheda::cmdElenco);
    connect(lblCerca, &CommandLabel::clicked, this, &frmScheda::cmdCerca);
    connect(lblMnu, &CommandLabel::clicked, this, &frmScheda::cmdMenu);
    connect(lblNuovo, &CommandLabel::clicked, this, &frmScheda::cmdNuovo);
    connect(Label7, &CommandLabel::clicked, this, &frmScheda::cmdCartellaClinica);
}

void frmScheda::buildToolbar() {
    Toolbar1 = new QToolBar(surface());
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Toolbar1->setIconSize(QSize(32, 32));
    Toolbar1->setGeometry(0, 0, surface()->width(), Vb::px(660));
    for (const ToolButton& b : kToolButtons) {
        const QString key = QLatin1String(b.key);
        QAction* a = Toolbar1->addAction(QIcon(Artwork::toolPicture(key, 32)), QString());
        a->setObjectName(key);
        a->setToolTip(QString::fromUtf8(b.tip));
        connect(a, &QAction::triggered, this, [this, key] { toolbarCommand(key); });
        // Reached by Tab like the other commands, and run by Space or Enter.
        if (QWidget* button = Toolbar1->widgetForAction(a)) {
            button->setObjectName(QStringLiteral("btn") + key);
            button->setFocusPolicy(Qt::TabFocus);
            button->setAccessibleName(QString::fromUtf8(b.tip));
            button->installEventFilter(this);
        }
    }
}

// The fields from the top down, the commands beside and under them, then the
// toolbar's pictures; then round to the surname again.
void frmScheda::buildTabOrder() {
    QList<QWidget*> order;
    for (int i : {1, 2})
        order << txtFields[i];
    order << Check1 << Check2;
    for (int i : {4, 5, 6, 7, 8, 9})
        order << txtFields[i];
    order << Label7 << lblLista << lblCerca << lblMnu << lblNuovo;
    for (QAction* a : Toolbar1->actions())
        if (QWidget* button = Toolbar1->widgetForAction(a))
            order << button;
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void frmScheda::buildMenus() {
    mnuFileExit = menuBar()->addAction(QStringLiteral("&Esci"));
    mnuFileExit->setObjectName(QStringLiteral("mnuFileExit"));
    mnuView = menuBar()->addMenu(QStringLiteral("&Visualizza"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuView->setSeparatorsCollapsible(false);
    mnuCC = mnuView->addAction(QStringLiteral("&Cartella clinica"));
    mnuCC->setObjectName(QStringLiteral("mnuCC"));
    mnuStoria = mnuView->addAction(QStringLiteral("&Storia delle modifiche"));
    mnuStoria->setObjectName(QStringLiteral("mnuStoria"));
    mnuStoria->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    mnuView->addSeparator();
    mnuView->addSeparator();
    mnuHelpContents = mnuView->addAction(QStringLiteral("&Manuale"));
    mnuHelpContents->setObjectName(QStringLiteral("mnuHelpContents"));
    mnuprint = menuBar()->addAction(QStringLiteral("S&tampa"));
    mnuprint->setObjectName(QStringLiteral("mnuprint"));
    mnuHelp = menuBar()->addAction(QStringLiteral("?"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    // Its command is reached by the toolbar button "Analisi".
    mnuEdit = menuBar()->addAction(QStringLiteral("&Analisi"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mnuEdit->setVisible(false);

    connect(mnuFileExit, &QAction::triggered, this, &frmScheda::closeBox);
    connect(mnuCC, &QAction::triggered, this, &frmScheda::cmdCartellaClinica);
    connect(mnuStoria, &QAction::triggered, this,
            [this] { forms().navigator().showHistory(this); });
    connect(mnuHelpContents, &QAction::triggered, this, [] { frmGuida::open(); });
    connect(mnuprint, &QAction::triggered, this, [this] { platform().PrintForm(this); });
    connect(mnuHelp, &QAction::triggered, this,
            [] { platform().MsgBox(cardHelpText(), Mb::OKOnly); });
    connect(mnuEdit, &QAction::triggered, this, &frmScheda::cmdAnalisi);
}

void frmScheda::buildStatusBar() {
    sbStatusBar = new QStatusBar(surface());
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    sbStatusBar->setSizeGripEnabled(false);
    for (int i = 1; i <= 3; ++i) {
        auto* panel = new QLabel(sbStatusBar);
        panel->setObjectName(Vb::indexed("Panels", i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        if (i == 1) {
            panel->setText(QStringLiteral("Stato"));
            sbStatusBar->addWidget(panel, 1);
        } else {
            sbStatusBar->addPermanentWidget(panel);
        }
        m_panels.append(panel);
    }
    // As tall as its panels' text needs, when the font is larger than the
    // bar was drawn for.
    const int height = std::max(Vb::px(270), sbStatusBar->sizeHint().height());
    sbStatusBar->setGeometry(0, surface()->height() - height, surface()->width(), height);
    // The date and time panels keep the clock, as status bars do.
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &frmScheda::updateClock);
    updateClock();
}

void frmScheda::updateClock() {
    const QDateTime now = QDateTime::currentDateTime();
    m_panels[1]->setText(DateText::format(now.date()));
    m_panels[2]->setText(now.time().toString(QStringLiteral("HH:mm")));
}

void frmScheda::showEvent(QShowEvent* event) {
    updateClock();
    m_clock->start();
    Form::showEvent(event);
}

void frmScheda::hideEvent(QHideEvent* event) {
    m_clock->stop();
    Form::hideEvent(event);
}

QString frmScheda::cardHelpText() {
    return QStringLiteral(
        "Una volta riempita la scheda  per inserire nel database di Dentarc l'immagine "
        "precedentemente archiviata in una propria cartellina fare click sul pulsante 'Camera': "
        "si aprirà la cartella clinica.  Dalla  sezione 'archivio immagini', ricercare "
        "selezionare e caricare l'immagine col pulsante 'Load picture'. Per poter elaborare "
        "l'immagine così memorizzata premere il pulsante 'Elabora immagine'.");
}

QAction* frmScheda::toolbarButton(int index) const {
    const QList<QAction*> actions = Toolbar1->actions();
    return index >= 1 && index <= actions.size() ? actions[index - 1] : nullptr;
}

void frmScheda::toolbarCommand(const QString& key) {
    if (key == QLatin1String("Schermo"))
        cmdSchermo();
    else if (key == QLatin1String("Camera") || key == QLatin1String("CartellaCl"))
        cmdCartellaClinica();
    else if (key == QLatin1String("Cancella"))
        cmdCancella();
    else if (key == QLatin1String("Cerca"))
        cmdCerca();
    else if (key == QLatin1String("Elenco"))
        cmdElenco();
    else if (key == QLatin1String("Nuovo"))
        cmdNuovo();
    else if (key == QLatin1String("Menu"))
        cmdMenu();
    else if (key == QLatin1String("Analisi"))
        cmdAnalisi();
}

void frmScheda::Load() {
    Data1->Refresh();
}

void frmScheda::Activate() {
    // The age of the row on display; no date is checked on this occasion, and
    // dates that cannot be read leave the labels as they are.
    if (!txtFields[6]->text().isEmpty() && !txtFields[7]->text().isEmpty())
        showAge();
}

void frmScheda::closeBox() {
    // Closing the card ends the program; when a pending row cannot be
    // written the end stops and the card stays with what was typed. A new
    // patient with something typed is given up only on the user's word;
    // kept without a name, it keeps the card open.
    if (Data1->isNewRow() && !isBlankNewRow()) {
        const bool noName = txtFields[1]->text().isEmpty() && txtFields[2]->text().isEmpty();
        if (!cancelNewPatient() && noName)
            return;
    }
    forms().endProgram();
}

// Field checks.

void frmScheda::ControlloVoci(Occasion occasion) {
    // The messages and focus moves below would run the checks again.
    if (m_checking)
        return;
    m_checking = true;
    auto refuse = [](QLineEdit* field, const QString& message, const QString& replacement,
                     bool focus) {
        platform().MsgBox(message, Mb::OKOnly);
        field->setText(replacement);
        if (focus)
            field->setFocus(Qt::OtherFocusReason);
    };
    for (int i : {1, 2})
        if (FieldRules::isRefusedName(txtFields[i]->text()))
            refuse(txtFields[i], kInvalidName, QString(), true);
    if (!FieldRules::isAcceptableDate(txtFields[6]->text()))
        refuse(txtFields[6], kBadBirthDate, QString(), true);
    if (!FieldRules::isAcceptableDate(txtFields[7]->text()))
        refuse(txtFields[7], kBadDate, QString(), true);
    if (occasion != Occasion::LeaveField && !FieldRules::isAcceptableDate(txtFields[8]->text())) {
        if (occasion == Occasion::WindowClick)
            refuse(txtFields[8], kBadDate, QStringLiteral("0"), true);
        else
            refuse(txtFields[8], kBadDate, DateText::format(QDate::currentDate()), false);
    }
    if (!txtFields[6]->text().isEmpty() && !txtFields[7]->text().isEmpty())
        showAge();
    m_checking = false;
}

QList<QLabel*> frmScheda::ageLabels() const {
    return {Label1, Label2, Label3, Label4, Label5};
}

void frmScheda::setAgeVisible(bool visible) {
    for (QLabel* l : ageLabels())
        l->setVisible(visible);
}

void frmScheda::showAge() {
    // Dates that cannot be read leave the labels as they are.
    if (const auto age = FieldRules::ageAtRadiograph(txtFields[6]->text(), txtFields[7]->text()))
        setAge(*age);
}

void frmScheda::setAge(const FieldRules::Age& age) {
    Design::setText(Label2, QString::number(age.years));
    Design::setText(Label4, QString::number(age.months));
    Vb::flowRow({txtFields[0], Label1, Label2, Label3, Label4, Label5});
    setAgeVisible(true);
}

void frmScheda::hideAgeIfDatesEmpty() {
    if (txtFields[6]->text().isEmpty() && txtFields[7]->text().isEmpty())
        setAgeVisible(false);
}

bool frmScheda::DatiIndispensabili() const {
    for (int i : {1, 2, 6, 7})
        if (txtFields[i]->text().isEmpty())
            return false;
    return true;
}

bool frmScheda::DatiIndispensabiliConSesso() const {
    return DatiIndispensabili() && !txtFields[3]->text().isEmpty();
}

void frmScheda::sexRule(QCheckBox* clicked, QCheckBox* other) {
    if (clicked->isChecked()) {
        other->setChecked(false);
        txtFields[3]->setText(QStringLiteral("X"));
    }
    if (!Check1->isChecked() && !Check2->isChecked())
        txtFields[3]->clear();
}

// Before the card's row is written. A tracing date that is no date never
// stops a save, and so never a command: one that no check has seen yet is
// refused now, and the "0" a refusal leaves is stored as no date. A row is
// never stored without both surname and first name: a new one is not
// stored at all, a stored one keeps the names it had.
void frmScheda::beforeSave(int action, bool* save) {
    if (action == RecordSet::ActionDelete)
        return;
    QLineEdit* tracing = txtFields[8];
    if (!FieldRules::isAcceptableDate(tracing->text())) {
        if (tracing->text() != QLatin1String("0"))
            platform().MsgBox(kBadDate, Mb::OKOnly);
        tracing->clear();
    }
    if (!txtFields[1]->text().isEmpty() || !txtFields[2]->text().isEmpty())
        return;
    if (Data1->isNewRow()) {
        *save = false;
    } else {
        txtFields[1]->setText(Data1->displayValue(QStringLiteral("cognome")).toString());
        txtFields[2]->setText(Data1->displayValue(QStringLiteral("Nome")).toString());
    }
}

// A new card on which nothing is typed (or all was erased again).
bool frmScheda::isBlankNewRow() const {
    if (!Data1->isNewRow() || Check1->isChecked() || Check2->isChecked())
        return false;
    for (int i = 1; i < txtFields.size(); ++i)
        if (i != 3 && !txtFields[i]->text().isEmpty())
            return false;
    return true;
}

// Gives up the new patient on the card, asking first when something was
// typed; false when the user keeps it.
bool frmScheda::cancelNewPatient() {
    if (!Data1->isNewRow())
        return true;
    if (!isBlankNewRow() &&
        platform().MsgBox(kCancelNew, Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2,
                          kNewTitle) != Mb::Yes)
        return false;
    Data1->Delete();  // a new row is only dropped
    // Back to the patient shown before the new one; without one, or when it
    // is gone meanwhile, an empty card waits for a new patient. The
    // settings row is never put on screen for want of another.
    const qint64 before = forms().currentPatient().cancelNew();
    if (before != 0 && openPatient(before) == Navigator::Opening::Opened)
        return true;
    if (Data1->AddNew())
        forms().currentPatient().startNew();
    repositioned();
    return true;
}

// Esc gives up a new patient and goes back where it was asked for: the
// patient shown before on the card, or the main menu.
void frmScheda::escapeKey() {
    if (!Data1->isNewRow())
        return;
    const bool fromMenu = m_newFromMenu;
    if (!cancelNewPatient() || !fromMenu)
        return;
    m_newFromMenu = false;
    forms().hide(this);
    forms().showMainMenu();
}

void frmScheda::rowAdded(qint64 id, qint64 replaces) {
    CurrentPatient& patient = forms().currentPatient();
    if (replaces == 0 ? patient.isNew() : replaces == patient.id())
        patient.saved(id);
}

void frmScheda::repositioned() {
    // The card's row is the current patient.
    if (Data1->hasCurrentRow())
        forms().currentPatient().show(Data1->Bookmark().toLongLong());
    // The age of the row now on display, from its own dates, whether the card
    // is on screen or not.
    if (const auto age = FieldRules::ageOfRow(*Data1))
        setAge(*age);
    else
        setAgeVisible(false);
    // Without a current row (a new row, after the last row) the text keeps
    // its value.
    if (Data1->hasCurrentRow()) {
        const int n = int(Data1->PercentPosition() * Data1->RecordCount() / 100.0 + 0.1) + 1;
        m_recordPosition = QStringLiteral("Record: %1").arg(n);
    }
}

bool frmScheda::eventFilter(QObject* watched, QEvent* event) {
    if (auto* button = qobject_cast<QToolButton*>(watched);
        button && button->parentWidget() == Toolbar1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            button->click();
            return true;
        }
    }
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && txtFields.contains(field)) {
        switch (event->type()) {
            case QEvent::FocusOut: {
                // Leaving the window (another window or a message box taking
                // over) is not leaving the field.
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    ControlloVoci(Occasion::LeaveField);
                break;
            }
            case QEvent::FocusIn:
                hideAgeIfDatesEmpty();
                break;
            case QEvent::MouseButtonDblClick:
                if (txtFields[8]->text().isEmpty())
                    txtFields[8]->setText(DateText::format(QDate::currentDate()));
                break;
            default:
                break;
        }
        return Form::eventFilter(watched, event);
    }
    if ((watched == Check1 || watched == Check2) && event->type() == QEvent::KeyPress) {
        // A character key ticks the box (its click then runs the sex rule).
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\r'))) {
            static_cast<QCheckBox*>(watched)->setChecked(true);
            return true;
        }
    }
    if (watched == surface()) {
        // Only the window's own surface counts, not its controls.
        const auto onSurface = [this](QEvent* e) {
            const QPoint pos = static_cast<QMouseEvent*>(e)->position().toPoint();
            return surface()->childAt(pos) == nullptr;
        };
        switch (event->type()) {
            case QEvent::MouseMove:
                if (onSurface(event))
                    ControlloVoci(Occasion::MouseMove);
                break;
            case QEvent::MouseButtonPress:
                m_surfacePressed = onSurface(event);
                break;
            case QEvent::MouseButtonRelease:
                if (m_surfacePressed && onSurface(event)) {
                    m_surfacePressed = false;
                    ControlloVoci(Occasion::WindowClick);
                }
                break;
            default:
                break;
        }
    }
    return Form::eventFilter(watched, event);
}

// Commands.

bool frmScheda::complete(bool withSex, bool focusSurname) {
    if (withSex ? DatiIndispensabiliConSesso() : DatiIndispensabili())
        return true;
    platform().MsgBox(kIncomplete, Mb::Exclamation, kIncompleteTitle);
    if (focusSurname)
        txtFields[1]->setFocus(Qt::OtherFocusReason);
    return false;
}

// The commands' error trap: a pending row that could not be written during a
// move (3426). The data-error message has told why; this says the command
// stopped. The card stays, with what was typed.
bool frmScheda::trapped(bool ok) {
    if (ok)
        return false;
    if (Data1->lastError() == RecordSet::kErrCancelled)
        platform().MsgBox(kTrapped, Mb::Critical);
    return true;
}

// Writes the card's row and makes it the current patient: a new row gets
// its ID, a row deleted elsewhere and saved again a new one.
bool frmScheda::handOver() {
    const std::optional<qint64> id = SyncCurrentPatient(*Data1, {});
    if (!id) {
        trapped(false);
        return false;
    }
    forms().currentPatient().show(*id);
    return true;
}

bool frmScheda::showCurrentPatient() {
    const CurrentPatient& patient = forms().currentPatient();
    if (patient.isNew())
        return Data1->isNewRow() || !trapped(Data1->AddNew());
    if (patient.id() == 0 ||
        (Data1->hasCurrentRow() && Data1->Bookmark().toLongLong() == patient.id()))
        return true;
    return openPatient(patient.id()) == Navigator::Opening::Opened;
}

Navigator::Opening frmScheda::openPatient(qint64 id) {
    if (!SeekPatient(*Data1, QString::number(id)))
        return Navigator::Opening::NotSaved;
    if (Data1->SoughtRowGone()) {
        platform().MsgBox(
            SaveTexts::patientGone(id, Data1->wasDeletedHere(id), Data1->wasDeletedByChair(id)),
            Mb::Exclamation);
        return Navigator::Opening::Gone;
    }
    if (Data1->NoMatch())
        return Navigator::Opening::Unknown;
    forms().currentPatient().show(id);
    return Navigator::Opening::Opened;
}

bool frmScheda::startNewPatient() {
    // A card whose typed row cannot be written is not turned into a new
    // one; the data error has said why.
    if (!Data1->AddNew())
        return false;
    toolbarButton(3)->setEnabled(false);
    forms().currentPatient().startNew();
    m_newFromMenu = true;
    // The keyboard starts on the surname.
    txtFields[1]->setFocus(Qt::OtherFocusReason);
    return true;
}

void frmScheda::cmdMenu() {
    if (!isBlankNewRow() && !complete(false, false))
        return;
    forms().hide(this);
    forms().showMainMenu();
}

void frmScheda::cmdCerca() {
    if (!isBlankNewRow() && !complete(false, false))
        return;
    forms().navigator().showSearch(this);
}

void frmScheda::cmdElenco() {
    if (!isBlankNewRow() && !complete(false, false))
        return;
    // The list shows the row as written.
    if (trapped(Data1->Commit()))
        return;
    forms().navigator().showList(this);
}

void frmScheda::cmdNuovo() {
    toolbarButton(3)->setEnabled(false);
    if (!complete(false, false))
        return;
    // The patient on the card is written first, and stays the one to come
    // back to if the new one is given up.
    if (Data1->isNewRow() ? !handOver() : trapped(Data1->Commit()))
        return;
    if (trapped(Data1->AddNew()))
        return;
    forms().currentPatient().startNew();
    m_newFromMenu = false;
    txtFields[1]->setFocus(Qt::OtherFocusReason);
}

void frmScheda::cmdCartellaClinica() {
    ControlloVoci(Occasion::WindowClick);
    if (!complete(false, true))
        return;
    if (!handOver())
        return;
    forms().navigator().showChart(this);
}

void frmScheda::cmdCancella() {
    if (platform().MsgBox(QStringLiteral("Cancellare tutti i dati in questa scheda?"),
                          Mb::YesNo + Mb::DefaultButton2, QStringLiteral("Attenzione!")) != Mb::Yes)
        return;
    // The first row carries the practice's settings and is never deleted.
    if (m_recordPosition == QLatin1String("Record: 1") || Data1->isSettingsRow()) {
        platform().MsgBox(QStringLiteral("L'eliminazione di questo record del database potrebbe "
                                         "generare un errore: cancellare manualmente i campi "
                                         "eventualmente riempiti."),
                          Mb::OKOnly);
        return;
    }
    if (!Data1->Delete())
        return;
    // The card is emptied: it waits for a new patient rather than show
    // another one (the first row is the practice's settings).
    forms().currentPatient().clear();
    if (Data1->AddNew())
        forms().currentPatient().startNew();
}

void frmScheda::cmdSchermo() {
    if (!complete(true, true))
        return;
    if (handOver())
        forms().navigator().placeLandmarkSheet();
}

void frmScheda::cmdAnalisi() {
    ControlloVoci(Occasion::WindowClick);
    if (!complete(true, true))
        return;
    if (handOver())
        forms().navigator().placeLandmarkSheet();
}
