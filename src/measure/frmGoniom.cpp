#include "frmGoniom.h"

#include <QAction>
#include <QBitmap>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <charconv>
#include <cmath>

#include "controls.h"
#include "frmCartellaClinica.h"
#include "frmInizio.h"
#include "frmInput.h"
#include "measureview.h"
#include "numbers.h"
#include "pictures.h"
#include "platform.h"
#include "vb.h"

namespace {

using Geometry::Point;
using Geometry::Result;

// Scan resolution (dpi) and conversion coefficient.
constexpr struct {
    double dpi;
    double c;
} kResolutions[] = {{100, 0.954}, {200, 0.478}, {250, 0.381}, {300, 0.317}, {350, 0.271},
                    {400, 0.239}, {500, 0.19},  {600, 0.158}, {800, 0.119}};

// The shortest text of a single-precision value, in the regional format and
// without an exponent.
QString floatText(float v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

float readFloat(const QString& text) {
    return float(Numbers::read(text).value_or(0.0));
}

// A number typed or shown in the regional format. A trailing " mm" is no part
// of the number.
bool readNumber(QString text, double* value) {
    text = text.trimmed();
    if (text.endsWith(QLatin1String("mm")))
        text.chop(2);
    const auto v = Numbers::read(text);
    if (!v)
        return false;
    *value = *v;
    return true;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                  int width = 2055, int height = 255) {
    return newControl<QLabel>(parent, name, left, top, width, height, text);
}

QLabel* makeValue(QWidget* parent, const char* name, int left, int top, quint32 back) {
    QLabel* l = makeLabel(parent, name, QString(), left, top, 1695, 375);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPointSize(12);
    l->setFont(f);
    Vb::setBackColor(l, back);
    return l;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, int left, int top,
                        int width, int height) {
    return newControl<QPushButton>(parent, name, left, top, width, height, text);
}

QCursor targetCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(QPointF(15.5, 15.5), 10, 10);
    p.drawEllipse(QPointF(15.5, 15.5), 4, 4);
    p.drawLine(15, 0, 15, 31);
    p.drawLine(0, 15, 31, 15);
    return QCursor(pm, 15, 15);
}

}  // namespace

frmGoniom::frmGoniom() {
    setWindowTitle(QStringLiteral(
        "Dentarc Software per implantologia e gestione clinica del paziente protesizzato con "
        "impianti"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    Vb::setBackColor(surface(), 0x00FFFFFF);
    surface()->setCursor(Qt::CrossCursor);

    // Menus.
    QMenu* mnufile = menuBar()->addMenu(QStringLiteral("&File"));
    mnufile->setObjectName(QStringLiteral("mnufile"));
    mnuEsci = mnufile->addAction(QStringLiteral("&Esci"));
    mnuStampa = mnufile->addAction(QStringLiteral("&Stampa"));
    QMenu* mnumous = mnufile->addMenu(QStringLiteral("&Puntatore mouse"));
    mnumous->setObjectName(QStringLiteral("mnumous"));
    mnutar = mnumous->addAction(QStringLiteral("&Target"));
    mnucross = mnumous->addAction(QStringLiteral("&Cross"));
    mnuCC = menuBar()->addAction(QStringLiteral("Cartella Clinica"));
    QMenu* mnupanor = menuBar()->addMenu(QStringLiteral("&Esame OPT"));
    mnupanor->setObjectName(QStringLiteral("mnupanor"));
    mnushow = mnupanor->addAction(QStringLiteral("&Mostra"));
    mnunasc = mnupanor->addAction(QStringLiteral("&Nascondi"));
    mnuinf = menuBar()->addAction(QStringLiteral("&?"));
    const QList<QPair<QAction*, const char*>> names = {
        {mnuEsci, "mnuEsci"},   {mnuStampa, "mnuStampa"}, {mnutar, "mnutar"},
        {mnucross, "mnucross"}, {mnuCC, "mnuCC"},         {mnushow, "mnushow"},
        {mnunasc, "mnunasc"},   {mnuinf, "mnuinf"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QLatin1String(name));

    // Picture area.
    Picture1Area = new QScrollArea(surface());
    Picture1Area->setObjectName(QStringLiteral("Picture1Area"));
    Picture1Area->setFrameShape(QFrame::NoFrame);
    Picture1Area->setWidgetResizable(false);
    Picture1 = new MeasureView;
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Vb::setBackColor(Picture1, 0x00F7F7F0);
    Picture1->setForeColor(Vb::color(0x000000C0));
    Picture1->setLineWidth(2);
    Picture1->setCursor(Qt::CrossCursor);
    Picture1Area->setWidget(Picture1);
    Vb::setBackColor(Picture1Area->viewport(), 0x00F7F7F0);

    // OPT panel.
    PictureOPT = new QFrame(surface());
    PictureOPT->setObjectName(QStringLiteral("PictureOPT"));
    Vb::setBackColor(PictureOPT, 0x00FFFFC0);
    PictureOPT->setCursor(Qt::ArrowCursor);
    Label21 = makeLabel(PictureOPT, "Label21", QStringLiteral("Valore reale del repere  >>"), 240,
                        120, 1900, 285);
    Text1 = new QLineEdit(PictureOPT);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(Vb::rect(2160, 120, 855, 285));
    {
        QFont f = Text1->font();
        f.setPointSize(12);
        Text1->setFont(f);
    }
    Vb::setBackColor(Text1, 0x00FFFFC0);
    Label20 = makeLabel(PictureOPT, "Label20",
                        QStringLiteral("Valore del repere misurato su OPT                          "
                                       ">>"),
                        3120, 120, 1900, 285);
    Label15 = makeLabel(PictureOPT, "Label15", QString(), 5040, 240, 840, 300);
    Command2 = makeButton(PictureOPT, "Command2", QStringLiteral("Cancella"), 5880, 120, 855, 375);
    Label19 = makeLabel(PictureOPT, "Label19",
                        QStringLiteral("Altezza o larghezza di osso utile misurato su OPT     >>"),
                        240, 600, 1900, 700);
    Label17 = makeLabel(PictureOPT, "Label17", QString(), 2160, 720, 900, 300);
    Label18 = makeLabel(PictureOPT, "Label18",
                        QStringLiteral("Reale atezza o larghezza d'osso utilizzabile per "
                                       "l'impianto          >>"),
                        3120, 600, 2700, 700);
    Label16 = makeLabel(PictureOPT, "Label16", QString(), 5880, 600, 855, 375);
    for (QLabel* l : {Label19, Label18}) {
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    for (QLabel* l : {Label15, Label17, Label16}) {
        QFont f = l->font();
        f.setPointSizeF(l == Label16 ? 13.5 : 12);
        f.setBold(l == Label16);
        l->setFont(f);
    }
    Label16->setAlignment(Qt::AlignCenter);
    Vb::setBackColor(Label16, 0x00FF80FF);

    // Control panel.
    PicturePlant = new QFrame(surface());
    PicturePlant->setObjectName(QStringLiteral("PicturePlant"));
    Vb::setBackColor(PicturePlant, 0x80000005);
    PicturePlant->setCursor(Qt::ArrowCursor);
    QWidget* cp = PicturePlant;
    Label14 = makeLabel(cp, "Label14", QStringLiteral("Dentarc"), 240, 60, 2000, 450);
    Label11 = makeLabel(cp, "Label11", QStringLiteral("Software"), 2400, 160, 1500, 300);
    for (QLabel* l : {Label14, Label11}) {
        QFont f = l->font();
        f.setPointSizeF(l == Label14 ? 18 : 9.75);
        f.setBold(true);
        f.setItalic(true);
        l->setFont(f);
        Vb::setForeColor(l, 0x00C000C0);
    }
    Label12 = makeLabel(cp, "Label12", QString(), 120, 522);
    Label13 = makeLabel(cp, "Label13", QString(), 2400, 522);
    Label23 = makeLabel(cp, "Label23", QStringLiteral("Risoluzione:"), 240, 984);
    Combo1 = new QComboBox(cp);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->addItems({QStringLiteral("100 "), QStringLiteral("200"), QStringLiteral("250"),
                      QStringLiteral("300"), QStringLiteral("350"), QStringLiteral("400"),
                      QStringLiteral("500"), QStringLiteral("600"), QStringLiteral("800")});
    Combo1->setCurrentIndex(1);
    Combo1->setGeometry(Vb::rect(2880, 924, 1695, 315));
    Vb::setBackColor(Combo1, 0x00E9E9D3);
    Combo1->installEventFilter(this);
    Combo1->lineEdit()->installEventFilter(this);

    Label5 = makeLabel(cp, "Label5", QStringLiteral("Angolo:"), 240, 1326);
    Label22 = makeValue(cp, "Label22", 2880, 1386, 0x00FFC0FF);
    Label7 = makeLabel(cp, "Label7", QStringLiteral("Primo lato:"), 240, 1728);
    Label10 = makeLabel(cp, "Label10", QStringLiteral("Distanza:"), 240, 1732);
    Label8 = makeValue(cp, "Label8", 2880, 1788, 0x00E0E0E0);
    Label8->setToolTip(
        QStringLiteral("Doppio click per trascrivere  automaticamente la distanza misurata"));
    Label8->installEventFilter(this);
    Label6 = makeLabel(cp, "Label6", QStringLiteral("Secondo lato:"), 240, 2130);
    Label9 = makeValue(cp, "Label9", 2880, 2190, 0x00C0FFC0);
    Label1 = makeLabel(cp, "Label1", QStringLiteral("Terzo lato:"), 240, 2532);
    Label4 = makeValue(cp, "Label4", 2880, 2592, 0x00FFC0C0);
    Label2 = makeLabel(cp, "Label2", QStringLiteral("Quarto lato:"), 240, 2940);
    Label3 = makeValue(cp, "Label3", 2880, 3000, 0x00C0FFFF);

    Shape1 = new QFrame(cp);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(Vb::rect(240, 3480, 2775, 3615));
    Shape1->setStyleSheet(QStringLiteral("background-color: #0000ff; border-radius: 12px;"));
    Frame1 = new QGroupBox(QStringLiteral("OPZIONI"), cp);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(Vb::rect(600, 3720, 2055, 3015));
    Vb::setBackColor(Frame1, 0x00FF0000);
    Vb::setForeColor(Frame1, 0x00FFFFFF);
    m_modes = new QButtonGroup(this);
    auto makeMode = [this](const char* name, const QString& caption, int top, quint32 back) {
        auto* b = new QRadioButton(caption, Frame1);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(Vb::rect(120, top, 1815, 375));
        Vb::setBackColor(b, back);
        Vb::setForeColor(b, 0x00000000);
        m_modes->addButton(b);
        return b;
    };
    OptionDist = makeMode("OptionDist", QStringLiteral("Distanza"), 360, 0x00C0C0C0);
    OptionQuadr = makeMode("OptionQuadr", QStringLiteral("Schema Impianto"), 900, 0x00C0FFC0);
    OptionPro = makeMode("OptionPro", QStringLiteral("Proiezione"), 1440, 0x0080FFFF);
    OptionAngolo = makeMode("OptionAngolo", QStringLiteral("Angolo"), 1980, 0x00C0C0FF);
    OptionIntesez = makeMode("OptionIntesez", QStringLiteral("Intersezione"), 2520, 0x00FFFF80);

    Command1 = makeButton(cp, "Command1", QStringLiteral("Cancella"), 3240, 3480, 1095, 855);
    Command16 = makeButton(cp, "Command16", QStringLiteral("Load picture"), 3240, 4800, 1095, 855);
    Command17 =
        makeButton(cp, "Command17", QStringLiteral("Cancella immagine"), 3240, 6180, 1455, 855);
    Label26 =
        makeLabel(cp, "Label26", QStringLiteral("Coefficiente di conversione:"), 1320, 7800, 2100);
    Label25 = makeValue(cp, "Label25", 3480, 7680, 0x00FFC0C0);
    Label25->resize(Vb::size(1095, 375));

    cboX = new QComboBox(cp);
    cboX->setObjectName(QStringLiteral("cboX"));
    cboX->hide();
    cboY = new QComboBox(cp);
    cboY->setObjectName(QStringLiteral("cboY"));
    cboY->hide();
    cmdCalcolaAngolo =
        makeButton(cp, "cmdCalcolaAngolo", QStringLiteral("Calcola &angolo"), 0, 0, 1095, 375);
    cmdCalcolaAngolo->hide();

    // Events.
    connect(m_modes, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on)
            clearMeasurement();
    });
    connect(Command1, &QPushButton::clicked, this, &frmGoniom::clearMeasurement);
    connect(Command16, &QPushButton::clicked, this, &frmGoniom::loadPictureCommand);
    connect(Command17, &QPushButton::clicked, this, &frmGoniom::removePictureCommand);
    connect(Command2, &QPushButton::clicked, this, &frmGoniom::resetOptPanel);
    connect(cmdCalcolaAngolo, &QPushButton::clicked, this, [this] { evaluateAngle(true); });
    connect(Picture1, &MeasureView::pressed, this, [this](Qt::MouseButton b, const QPointF& mm) {
        if (b != Qt::LeftButton)
            return;
        const Point p{float(mm.x()), float(mm.y())};
        Picture1->addDot(p);
        cboX->addItem(floatText(p.x));
        cboY->addItem(floatText(p.y));
    });
    connect(Picture1, &MeasureView::clicked, this, [this] { evaluate(true); });
    connect(Picture1, &MeasureView::moved, this, [this] { coefficientUpkeep(true); });

    connect(mnuEsci, &QAction::triggered, this, [this] {
        forms().hide(this);
        forms().show<frmInizio>();
    });
    connect(mnuStampa, &QAction::triggered, this, &frmGoniom::printCommand);
    connect(mnutar, &QAction::triggered, this, [this] { Picture1->setCursor(targetCursor()); });
    connect(mnucross, &QAction::triggered, this, [this] { Picture1->setCursor(Qt::CrossCursor); });
    connect(mnuCC, &QAction::triggered, this, [this] {
        forms().hide(this);
        forms().show<frmCartellaClinica>();
    });
    connect(mnushow, &QAction::triggered, this, &frmGoniom::showOptPanel);
    connect(mnunasc, &QAction::triggered, this, &frmGoniom::hideOptPanel);
    connect(mnuinf, &QAction::triggered, this,
            [] { platform().MsgBox(helpText(), Mb::OKOnly, Platform::defaultTitle()); });

    resize(Vb::size(11880, 9300));
    layoutPanels();
    surface()->installEventFilter(this);
}

QString frmGoniom::helpText() {
    return QStringLiteral(
        "Se l'opzione scelta è 'Angolo' cliccare successivamente con uno dei pulsanti del mouse "
        "individuando i tre punti che definiscono un angolo, Il primo punto è il vertice "
        "dell'angolo, il secondo definisce il primo lato, il terzo il secondo lato. (Per "
        "convenzione gli angoli si intendono orientati in senso antiorario). Per ottenere la "
        "misura di una distanza fare click sui due punti che la individuano. Se l'opzione è "
        "'Intersezione' vanno individuate due coppie di punti che definiscono le due rette di cui "
        "si cerca l'intersezione, se l'opzione scelta è 'Proiezione' i primi due punti "
        "individuano una retta , il terzo il punto che si vuole proiettare sulla retta medesima. ");
}

double frmGoniom::coefficientOfResolution(double dpi) {
    for (const auto& r : kResolutions)
        if (r.dpi == dpi)
            return r.c;
    return 0;
}

void frmGoniom::Load() {
    move(0, Vb::px(1000));
    PictureOPT->hide();
    // Until the first mouse move over the picture, c is the stored value.
    double stored = 0;
    m_baseKnown = readNumber(forms().get<frmInput>()->TextTaratura->text(), &stored);
    m_baseCoefficient = stored;
}

void frmGoniom::showWindow() {
    showMaximized();
}

void frmGoniom::Activate() {
    clearMeasurement();
    if (Label25->text().isEmpty()) {
        Label25->hide();
        Label26->hide();
    }
    PictureOPT->hide();
    Frame1->show();
    Shape1->show();
    layoutPanels();
}

void frmGoniom::Deactivate() {
    Label25->hide();
    Label26->hide();
    resetOptPanel();
    Label25->clear();
}

void frmGoniom::Unload() {
    if (!forms().isEnding())
        forms().show<frmInizio>();
}

void frmGoniom::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    layoutPanels();
}

// The picture takes the space left of the control panel and above the OPT
// panel; both panels keep their design sizes.
void frmGoniom::layoutPanels() {
    const QSize area = surface()->size();
    const int plantWidth = Vb::px(4815);
    const int optHeight = Vb::px(1575);
    const int pictureWidth = qMax(Vb::px(6915), area.width() - plantWidth - Vb::px(45));
    const int pictureHeight =
        qMax(Vb::px(6915), area.height() - (!PictureOPT->isHidden() ? optHeight + Vb::px(45) : 0));
    Picture1Area->setGeometry(0, 0, pictureWidth, pictureHeight);
    PictureOPT->setGeometry(0, pictureHeight + Vb::px(45), pictureWidth, optHeight);
    PicturePlant->setGeometry(pictureWidth + Vb::px(45), 0, plantWidth, Vb::px(8295));
    Picture1->fitTo(Picture1Area->viewport()->size());
}

bool frmGoniom::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label8 && event->type() == QEvent::MouseButtonDblClick) {
        transcribe(true);
        return true;
    }
    if ((watched == Combo1 || watched == Combo1->lineEdit()) && event->type() == QEvent::FocusOut) {
        if (!Combo1->hasFocus())
            coefficientUpkeep(false);
    }
    if (watched == surface() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        evaluate(false);
        return true;
    }
    return Form::eventFilter(watched, event);
}

// --- the measurement ---------------------------------------------------------

void frmGoniom::setCaption(QLabel* label, const QString& text) {
    if (label->text() == text)
        return;
    label->setText(text);
    if (label == Label8)
        transcribe(false);
}

void frmGoniom::clearMeasurement() {
    Picture1->eraseDrawings();
    cboX->clear();
    cboY->clear();
    for (QLabel* l : {Label22, Label8, Label9, Label4, Label3})
        setCaption(l, QString());
    for (QLabel* l : {Label10, Label1, Label2, Label5, Label6, Label7})
        l->hide();
}

QRadioButton* frmGoniom::selectedMode() const {
    return qobject_cast<QRadioButton*>(m_modes->checkedButton());
}

void frmGoniom::deselectMode() {
    m_modes->setExclusive(false);
    if (QAbstractButton* b = m_modes->checkedButton())
        b->setChecked(false);
    m_modes->setExclusive(true);
}

int frmGoniom::pointCount() const {
    return cboX->count();
}

Point frmGoniom::point(int i) const {
    return {readFloat(cboX->itemText(i)), readFloat(cboY->itemText(i))};
}

void frmGoniom::evaluate(bool onPicture) {
    if (onPicture && !Label16->text().isEmpty())
        Picture1->eraseDrawings();
    QRadioButton* mode = selectedMode();
    if (!mode) {
        if (!onPicture) {
            clearMeasurement();
        } else if (!Frame1->isHidden()) {
            clearMeasurement();
            platform().MsgBox(QStringLiteral(" Selezionare l'opzione desiderata."), Mb::OKOnly,
                              Platform::defaultTitle());
        }
        return;
    }
    struct Mode {
        QRadioButton* button;
        int points;
        void (frmGoniom::*run)(bool);
    };
    const Mode order[] = {{OptionAngolo, 3, &frmGoniom::evaluateAngle},
                          {OptionIntesez, 4, &frmGoniom::evaluateIntersection},
                          {OptionQuadr, 4, &frmGoniom::evaluateOutline},
                          {OptionPro, 3, &frmGoniom::evaluateProjection},
                          {OptionDist, 2, &frmGoniom::evaluateDistance}};
    for (const Mode& m : order) {
        if (m.button != mode)
            continue;
        if (pointCount() > m.points) {
            clearMeasurement();
        } else if (pointCount() == m.points) {
            if (m.button == OptionAngolo)
                cmdCalcolaAngolo->click();
            else
                (this->*m.run)(onPicture);
        }
        return;
    }
}

void frmGoniom::zeroDivisor() {
    platform().MsgBox(Geometry::messaggioDivisoreZero(), Mb::Critical, Platform::defaultTitle());
    clearMeasurement();
}

void frmGoniom::evaluateDistance(bool draw) {
    Label10->show();
    const Point p0 = point(0), p1 = point(1);
    const Result d = Geometry::Distanza(p0.x, p0.y, p1.x, p1.y);
    if (d.zeroDivisor())
        return zeroDivisor();
    setCaption(Label8, Geometry::testoLunghezza(coefficient(), d.number()));
    if (draw)
        Picture1->addSegment(p0, p1);
}

void frmGoniom::evaluateAngle(bool) {
    for (QLabel* l : {Label5, Label6, Label7})
        l->show();
    const Point p0 = point(0), p1 = point(1), p2 = point(2);
    const Result a = Geometry::AngoloOrientato(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y);
    if (a.zeroDivisor())
        return zeroDivisor();
    setCaption(Label22, Geometry::testoAngolo(a.number()));
    const double c = coefficient();
    const Result first = Geometry::Distanza(p0.x, p0.y, p1.x, p1.y);
    const Result second = Geometry::Distanza(p0.x, p0.y, p2.x, p2.y);
    setCaption(Label8, Geometry::testoLunghezza(c, float(first.number())));
    setCaption(Label9, Geometry::testoLunghezza(c, float(second.number())));
    Picture1->addSegment(p1, p0);
    Picture1->addSegment(p2, p0);
}

void frmGoniom::evaluateIntersection(bool draw) {
    Label5->show();
    const Point p0 = point(0), p1 = point(1), p2 = point(2), p3 = point(3);
    if (draw) {
        Picture1->addSegment(p0, p1);
        Picture1->addSegment(p2, p3);
    }
    const Geometry::Intersection r = Geometry::IntersezioneRette(p0, p1, p2, p3);
    if (r.status == Geometry::Status::ZeroDivisor)
        return zeroDivisor();
    setCaption(Label22, Geometry::testoAngoloBreve(r.angle.number()));
    if (draw) {
        Picture1->addSegment(r.point, p1);
        Picture1->addSegment(r.point, p3);
    }
}

void frmGoniom::evaluateProjection(bool) {
    Label7->show();
    Label6->show();
    const Point p0 = point(0), p1 = point(1), p2 = point(2);
    const double c = coefficient();
    setCaption(Label8,
               Geometry::testoLunghezza(c, Geometry::Distanza(p0.x, p0.y, p1.x, p1.y).number()));
    const Geometry::Projection r = Geometry::DistanzaDallaRetta(p0, p1, p2);
    if (r.status == Geometry::Status::ZeroDivisor)
        return zeroDivisor();
    Picture1->addSegment(p0, p1);
    Picture1->addSegment(r.foot, p2);
    setCaption(Label9, Geometry::testoLunghezzaAssoluta(c, r.distance.number()));
}

void frmGoniom::evaluateOutline(bool draw) {
    for (QLabel* l : {Label7, Label6, Label1, Label2})
        l->show();
    const Point p0 = point(0), p1 = point(1), p2 = point(2), p3 = point(3);
    if (draw) {
        Picture1->addSegment(p0, p1);
        Picture1->addSegment(p0, p3);
        Picture1->addSegment(p1, p2);
        Picture1->addSegment(p3, p2);
    }
    const auto sides = Geometry::LatiSchema(p0, p1, p2, p3);
    for (const Result& s : sides)
        if (s.zeroDivisor())
            return zeroDivisor();
    const double c = coefficient();
    setCaption(Label8, Geometry::testoLunghezzaAssoluta(c, sides[0].number()));
    setCaption(Label9, Geometry::testoLunghezza(c, sides[1].number()));
    setCaption(Label4, Geometry::testoLunghezzaAssoluta(c, sides[2].number()));
    setCaption(Label3, Geometry::testoLunghezza(c, sides[3].number()));
}

// --- the scale ---------------------------------------------------------------

double frmGoniom::coefficient() const {
    double c = 0;
    readNumber(forms().get<frmInput>()->TextTaratura->text(), &c);
    return c;
}

void frmGoniom::setCoefficient(double c) {
    QLineEdit* holder = forms().get<frmInput>()->TextTaratura;
    const QString text = QLocale().toString(c, 'g', QLocale::FloatingPointShortest);
    if (holder->text() != text)
        holder->setText(text);
}

void frmGoniom::coefficientUpkeep(bool mouseMove) {
    if (Combo1->currentText().isEmpty()) {
        platform().MsgBox(QStringLiteral("Devi indicare la risoluzione con la quale è stata "
                                         "acquisita l'immagine."),
                          Mb::OKOnly, Platform::defaultTitle());
        Combo1->setEditText(QStringLiteral("200"));
    }
    const bool factorShown = !Label25->text().isEmpty();
    if (mouseMove) {
        Label25->setVisible(factorShown);
        Label26->setVisible(factorShown);
    }
    double dpi = 0;
    const bool isNumber = readNumber(Combo1->currentText(), &dpi);
    if (!isNumber && !mouseMove) {
        platform().MsgBox(QStringLiteral("La risoluzione indicata non è un numero: scegliere una "
                                         "delle risoluzioni dell'elenco."),
                          Mb::Exclamation, Platform::defaultTitle());
        Combo1->setEditText(QStringLiteral("200"));
        readNumber(Combo1->currentText(), &dpi);
    }
    if (const double listed = coefficientOfResolution(dpi); listed > 0) {
        m_baseCoefficient = listed;
        m_baseKnown = true;
    }
    if (!m_baseKnown)
        return;
    // The factor is applied once to the coefficient of the resolution,
    // which is kept apart, so c never drifts.
    double factor = 1;
    if (!(factorShown && readNumber(Label25->text(), &factor)))
        factor = 1;
    setCoefficient(m_baseCoefficient * factor);
}

void frmGoniom::transcribe(bool onDemand) {
    if (!onDemand && PictureOPT->isHidden())
        return;
    if (onDemand || OptionDist->isChecked()) {
        if (!onDemand && !Label16->text().isEmpty())
            deselectMode();
        // A cleared result gives nothing to transcribe: no need to ask for
        // the landmark's value then (leaving the window clears it).
        if (Text1->text().isEmpty() && !Label8->text().isEmpty()) {
            platform().MsgBox(QStringLiteral(" Devi indicare il valore reale del repere!"),
                              Mb::OKOnly, Platform::defaultTitle());
            if (Text1->isVisible())
                Text1->setFocus();
            Vb::setBackColor(Text1, 0x0000FFFF);
        }
        if (Label15->text().isEmpty())
            Label15->setText(Label8->text());
        // On demand the measured distance goes to the bone even when empty.
        if ((onDemand || !Label8->text().isEmpty()) && !Label15->text().isEmpty() &&
            Label8->text() != Label15->text())
            Label17->setText(Label8->text());
        if (Label17->text() == Label15->text())
            Label17->clear();
    }
    if (Text1->text().isEmpty() || Label15->text().isEmpty() || Label17->text().isEmpty())
        return;
    double real = 0, landmark = 0, bone = 0;
    if (!readNumber(Text1->text(), &real)) {
        platform().MsgBox(QStringLiteral("Il valore reale del repere non è un numero: correggerlo "
                                         "per ottenere la misura reale."),
                          Mb::Exclamation, Platform::defaultTitle());
        if (Text1->isVisible())
            Text1->setFocus();
        return;
    }
    if (!readNumber(Label15->text(), &landmark) || !readNumber(Label17->text(), &bone) ||
        landmark == 0) {
        platform().MsgBox(QStringLiteral("Il repere misurato su OPT vale zero: premere Cancella e "
                                         "misurare di nuovo il repere."),
                          Mb::Exclamation, Platform::defaultTitle());
        return;
    }
    Label16->setText(QLocale().toString(bone * real / landmark, 'f', 1));
    if (!onDemand)
        Label25->setText(QLocale().toString(real / landmark, 'f', 2));
}

void frmGoniom::showOptPanel() {
    PictureOPT->show();
    OptionDist->setChecked(true);
    if (Text1->isVisible())
        Text1->setFocus();
    Frame1->hide();
    Shape1->hide();
    layoutPanels();
}

void frmGoniom::hideOptPanel() {
    PictureOPT->hide();
    Text1->clear();
    for (QLabel* l : {Label15, Label16, Label17})
        l->clear();
    Frame1->show();
    Shape1->show();
    layoutPanels();
}

void frmGoniom::resetOptPanel() {
    if (!PictureOPT->isHidden()) {
        Text1->clear();
        for (QLabel* l : {Label15, Label16, Label17, Label25})
            l->clear();
        Label25->hide();
        Label26->hide();
        if (Text1->isVisible())
            Text1->setFocus();
    }
    showOptPanel();
}

// --- commands ----------------------------------------------------------------

// The user is told once, when the picture arrives, that part of it is missing.
static bool tellIfIncomplete(PictureBox::Load result) {
    if (result == PictureBox::Load::Incomplete)
        platform().MsgBox(Pictures::incompleteWarning(), Mb::Exclamation);
    return result != PictureBox::Load::Refused;
}

bool frmGoniom::loadPicture(const QString& fileName) {
    return tellIfIncomplete(Picture1->loadFile(fileName));
}

void frmGoniom::receivePicture(const QByteArray& bytes) {
    if (bytes.isEmpty() || !tellIfIncomplete(Picture1->setPictureData(bytes)))
        Picture1->clearPicture();
}

void frmGoniom::loadPictureCommand() {
    Label25->clear();
    Label25->hide();
    Label26->hide();
    resetOptPanel();
    const auto file = platform().ShowOpen(this, fileFilter());
    if (!file)
        return;
    loadPicture(*file);  // a file that is no picture leaves the picture as it was
}

void frmGoniom::removePictureCommand() {
    if (platform().MsgBox(QStringLiteral("Cancellare l'immagine?"), Mb::YesNo,
                          QStringLiteral("Attenzione!")) != Mb::Yes)
        return;
    Picture1->clearPicture();
    if (!PictureOPT->isHidden()) {
        Text1->clear();
        for (QLabel* l : {Label15, Label16, Label17})
            l->clear();
        Text1->setFocus();
    }
}

void frmGoniom::printCommand() {
    std::unique_ptr<QPrinter> printer = platform().ShowPrinter(this);
    if (!printer)
        return;
    const QList<QPushButton*> buttons = {Command1, Command16, Command17, Command2};
    QList<bool> shown;
    for (QPushButton* b : buttons) {
        shown << !b->isHidden();
        b->hide();
    }
    platform().printWindow(this, printer.get());
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setVisible(shown[i]);
}
