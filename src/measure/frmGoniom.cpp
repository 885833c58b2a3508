/*
 * Runs the window in which a radiograph is measured: a left press on the picture adds a point, and
 * the click that follows lets evaluate compare the points with what the mode needs, then wait,
 * compute or start over. m_measurement holds the points and results, m_scale the scale. That scale
 * is the picture's own spacing or the coefficient kept by practice(), which follows the resolution
 * box and the calibration made in the OPT panel. A changed picture goes through pictureArrived,
 * which drops what belonged to the one before.
 */
#include "frmGoniom.h"

#include <QScopedValueRollback>

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <charconv>
#include <cmath>

#include "artwork.h"
#include "controls.h"
#include "goniomdesign.h"
#include "measureview.h"
#include "numbers.h"
#include "pictures.h"
#include "platform.h"
#include "vb.h"

namespace {

using Geometry::Point;
using Geometry::Result;

// The points of a measurement are kept as the shortest text of a
// single-precision value, in the regional format and without an exponent.
QString pointText(double v) {
    // Fixed format writes an exponent out as zeros: the largest float takes 39 digits and the
    // smallest ones about 50 characters, so 64 always suffice and the error code needs no check.
    // The cast to float sets the precision: 123.456789 becomes 123.45679, shown as 123,45679 where
    // the comma is the decimal sign.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, float(v), std::chars_format::fixed);
    QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// The text is fitted last, once the font has its final size, weight and slant.
void setLook(QWidget* w, double points, bool bold = false, bool italic = false) {
    QFont f = w->font();
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    w->setFont(f);
    Design::fitText(w);
}

// The hot spot (15, 15) is where the two lines cross, so a point lands at the centre of the
// target. The pixmap must be cleared first, because a new one holds undefined pixels.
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

// The order matters: connectEvents uses the actions and controls made by the two build methods,
// and layoutPanels moves them. Layout is called explicitly because a window not yet shown gets its
// resize event only when it appears.
frmGoniom::frmGoniom() {
    setWindowTitle(caption());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    Vb::setBackColor(surface(), 0x00FFFFFF);
    surface()->setCursor(Qt::CrossCursor);
    buildMenus();
    buildPanels();
    connectEvents();
    resize(Vb::size(11880, 9300));
    layoutPanels();
    surface()->installEventFilter(this);
}

void frmGoniom::buildMenus() {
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
    mnuZoom = menuBar()->addMenu(QStringLiteral("&Zoom"));
    mnuZoom->setObjectName(QStringLiteral("mnuZoom"));
    mnuAdatta = mnuZoom->addAction(QStringLiteral("&Adatta alla finestra"));
    // The plain keys 0, plus and minus need no modifier. While a text box has the focus Qt offers
    // it such keys first, so a typed digit stays text and does not zoom.
    mnuAdatta->setShortcut(QKeySequence(Qt::Key_0));
    mnuCento = mnuZoom->addAction(QStringLiteral("&100%"));
    mnuCento->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    mnuIngrandisci = mnuZoom->addAction(QStringLiteral("&Ingrandisci"));
    // On many keyboards plus is the shifted equals key, so both are taken and Shift is not needed.
    mnuIngrandisci->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)});
    mnuRiduci = mnuZoom->addAction(QStringLiteral("&Riduci"));
    mnuRiduci->setShortcut(QKeySequence(Qt::Key_Minus));
    mnuinf = menuBar()->addAction(QStringLiteral("&?"));
    const QList<QPair<QAction*, const char*>> names = {
        {mnuEsci, "mnuEsci"},     {mnuStampa, "mnuStampa"},
        {mnutar, "mnutar"},       {mnucross, "mnucross"},
        {mnuCC, "mnuCC"},         {mnushow, "mnushow"},
        {mnunasc, "mnunasc"},     {mnuAdatta, "mnuAdatta"},
        {mnuCento, "mnuCento"},   {mnuIngrandisci, "mnuIngrandisci"},
        {mnuRiduci, "mnuRiduci"}, {mnuinf, "mnuinf"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QLatin1String(name));
}

void frmGoniom::buildPanels() {
    // The picture, in a scrolling area that fills what the panels leave.
    Picture1Area = new QScrollArea(surface());
    Picture1Area->setObjectName(QStringLiteral("Picture1Area"));
    Picture1Area->setAccessibleName(QStringLiteral("Immagine da misurare"));
    Picture1Area->setFrameShape(QFrame::NoFrame);
    // The view sets its own size from the zoom; a resizable widget would be stretched to the
    // viewport and there would be nothing to scroll.
    Picture1Area->setWidgetResizable(false);
    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    Picture1 = new MeasureView;
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Vb::setBackColor(Picture1, 0x00F7F7F0);
    Picture1->setForeColor(Vb::color(0x000000C0));
    Picture1->setLineWidth(2);
    Picture1->setCursor(Qt::CrossCursor);
    Picture1Area->setWidget(Picture1);
    Vb::setBackColor(Picture1Area->viewport(), 0x00F7F7F0);

    Design::Controls c;
    // build fills c with the named controls, so both the OPT panel and the look-ups below must
    // come after it. The members for the OPT panel are the same widgets m_opt holds, not copies.
    Design::build(surface(), nullptr, GoniomDesign::rows(), c);
    m_opt = std::make_unique<OptPanel>(c);
    PicturePlant = c.get<QFrame>("PicturePlant");
    PictureOPT = m_opt->PictureOPT;
    Label14 = c.get<QLabel>("Label14");
    Label11 = c.get<QLabel>("Label11");
    Label12 = c.get<QLabel>("Label12");
    Label13 = c.get<QLabel>("Label13");
    Label23 = c.get<QLabel>("Label23");
    Combo1 = c.get<QComboBox>("Combo1");
    Label5 = c.get<QLabel>("Label5");
    Label22 = c.get<QLabel>("Label22");
    Label7 = c.get<QLabel>("Label7");
    Label10 = c.get<QLabel>("Label10");
    Label8 = c.get<QLabel>("Label8");
    Label6 = c.get<QLabel>("Label6");
    Label9 = c.get<QLabel>("Label9");
    Label1 = c.get<QLabel>("Label1");
    Label4 = c.get<QLabel>("Label4");
    Label2 = c.get<QLabel>("Label2");
    Label3 = c.get<QLabel>("Label3");
    Frame1 = c.get<QGroupBox>("Frame1");
    OptionDist = c.get<QRadioButton>("OptionDist");
    OptionQuadr = c.get<QRadioButton>("OptionQuadr");
    OptionPro = c.get<QRadioButton>("OptionPro");
    OptionAngolo = c.get<QRadioButton>("OptionAngolo");
    OptionIntesez = c.get<QRadioButton>("OptionIntesez");
    Command1 = c.get<QAbstractButton>("Command1");
    Command16 = c.get<QAbstractButton>("Command16");
    Command17 = c.get<QAbstractButton>("Command17");
    lblScala = c.get<QLabel>("lblScala");
    Label26 = c.get<QLabel>("Label26");
    Label25 = c.get<QLabel>("Label25");
    cboX = c.get<QComboBox>("cboX");
    cboY = c.get<QComboBox>("cboY");
    cmdCalcolaAngolo = c.get<QAbstractButton>("cmdCalcolaAngolo");
    Label21 = m_opt->Label21;
    Text1 = m_opt->Text1;
    Text1->setAccessibleName(QStringLiteral("Valore reale del repere"));
    Label20 = m_opt->Label20;
    Label15 = m_opt->Label15;
    Command2 = m_opt->Command2;
    Label19 = m_opt->Label19;
    Label17 = m_opt->Label17;
    Label18 = m_opt->Label18;
    Label16 = m_opt->Label16;

    // Looks: the title, the result boxes and their colours.
    setLook(Label14, 18, true, true);
    setLook(Label11, 9.75, true, true);
    for (QLabel* l : {Label14, Label11})
        Vb::setForeColor(l, 0x00C000C0);
    const QList<QPair<QLabel*, quint32>> values = {{Label22, 0x00FFC0FF}, {Label8, 0x00E0E0E0},
                                                   {Label9, 0x00C0FFC0},  {Label4, 0x00FFC0C0},
                                                   {Label3, 0x00C0FFFF},  {Label25, 0x00FFC0C0}};
    for (const auto& [label, back] : values) {
        setLook(label, 12);
        Vb::setBackColor(label, back);
    }
    Vb::setBackColor(PicturePlant, 0x80000005);
    PicturePlant->setCursor(Qt::ArrowCursor);
    Combo1->setCurrentIndex(1);
    // Named by its caption (the relation a screen reader follows on this
    // system), not heard as its value.
    Combo1->setAccessibleName(QStringLiteral("Risoluzione"));
    Label23->setBuddy(Combo1);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Vb::setBackColor(Combo1, 0x00E9E9D3);
    // The resolution box is editable, so the focus may leave by the box or by its inner line edit.
    // eventFilter watches both and sorts out the moves between them.
    Combo1->installEventFilter(this);
    Combo1->lineEdit()->installEventFilter(this);
    Label8->installEventFilter(this);

    // The modes: a blue frame on a rounded blue shape.
    Shape1 = newControl<QFrame>(PicturePlant, "Shape1", 240, 3480, 2775, 3615);
    Shape1->setStyleSheet(QStringLiteral("background-color: #0000ff; border-radius: 12px;"));
    // A new child is stacked on top of its siblings, so without this the shape would cover the
    // mode frame.
    Shape1->lower();
    // Colours given to Vb have blue in the high byte and red in the low one: 0x00FF0000 is the
    // same blue as #0000ff in the style sheet above.
    Vb::setBackColor(Frame1, 0x00FF0000);
    Vb::setForeColor(Frame1, 0x00FFFFFF);
    // The group is exclusive by default, so checking one mode unchecks the one before.
    // deselectMode relies on being able to suspend that.
    m_modes = new QButtonGroup(this);
    const QList<QPair<QRadioButton*, quint32>> modes = {{OptionDist, 0x00C0C0C0},
                                                        {OptionQuadr, 0x00C0FFC0},
                                                        {OptionPro, 0x0080FFFF},
                                                        {OptionAngolo, 0x00C0C0FF},
                                                        {OptionIntesez, 0x00FFFF80}};
    for (const auto& [button, back] : modes) {
        Vb::setBackColor(button, back);
        Vb::setForeColor(button, 0x00000000);
        m_modes->addButton(button);
    }
    // The graphical buttons.
    for (auto* b : {Command1, Command16, Command17}) {
        // The cast is unchecked: these three controls must stay tool buttons in the design, or the
        // calls below act on an object of the wrong type.
        auto* tool = static_cast<QToolButton*>(b);
        tool->setIcon(QIcon(b == Command16 ? Artwork::brushPicture() : Artwork::crossPicture()));
        tool->setIconSize(b == Command16 ? QSize(24, 23) : QSize(16, 16));
        Design::fitText(tool);
    }

    // The OPT panel.
    Vb::setBackColor(PictureOPT, 0x00FFFFC0);
    PictureOPT->setCursor(Qt::ArrowCursor);
    setLook(Text1, 12);
    Vb::setBackColor(Text1, 0x00FFFFC0);
    for (QLabel* l : {Label15, Label17})
        setLook(l, 12);
    setLook(Label16, 13.5, true);
    Vb::setBackColor(Label16, 0x00FF80FF);
    Label16->setAlignment(Qt::AlignCenter);
}

void frmGoniom::connectEvents() {
    // When the user changes mode, the old button's switching off finds the new one already checked
    // and does nothing. Nothing is checked only after deselectMode: the mode then becomes None,
    // but clearMeasurement is not called, so the transcribed length stays on display.
    connect(m_modes, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* button, bool on) {
        if (on) {
            m_measurement.setMode(modeOf(button));
            clearMeasurement();
        } else if (!m_modes->checkedButton()) {
            m_measurement.setMode(Measurement::Mode::None);
        }
    });
    connect(Command1, &QAbstractButton::clicked, this, &frmGoniom::clearMeasurement);
    connect(Command16, &QAbstractButton::clicked, this, &frmGoniom::loadPictureCommand);
    connect(Command17, &QAbstractButton::clicked, this, &frmGoniom::removePictureCommand);
    connect(Command2, &QAbstractButton::clicked, this, &frmGoniom::resetOptPanel);
    connect(cmdCalcolaAngolo, &QAbstractButton::clicked, this, [this] { compute(true); });
    // The press stores the point and the click evaluates, so evaluate already counts the point
    // just placed.
    connect(Picture1, &MeasureView::pressed, this,
            [this](Qt::MouseButton b, const QPointF& pixels) {
                if (b == Qt::LeftButton)
                    addPoint(pixels);
            });
    connect(Picture1, &MeasureView::clicked, this, [this] { evaluate(true); });
    connect(Picture1, &MeasureView::moved, this, [this] { coefficientUpkeep(true); });
    // The wheel position is in the picture's coordinates, while zoomTo expects its anchor in those
    // of the viewport, which do not move with scrolling.
    connect(Picture1, &MeasureView::zoomWheel, this, [this](int steps, const QPointF& at) {
        zoomBy(steps, Picture1->mapTo(Picture1Area->viewport(), at));
    });
    connect(Picture1, &PictureBox::pictureChanged, this, &frmGoniom::pictureArrived);

    connect(mnuEsci, &QAction::triggered, this, [this] { forms().showMainMenuInstead(this); });
    connect(mnuStampa, &QAction::triggered, this, &frmGoniom::printCommand);
    connect(mnutar, &QAction::triggered, this, [this] { Picture1->setCursor(targetCursor()); });
    connect(mnucross, &QAction::triggered, this, [this] { Picture1->setCursor(Qt::CrossCursor); });
    connect(mnuCC, &QAction::triggered, this, [this] { forms().navigator().showChart(this); });
    connect(mnushow, &QAction::triggered, this, &frmGoniom::showOptPanel);
    connect(mnunasc, &QAction::triggered, this, &frmGoniom::hideOptPanel);
    connect(mnuAdatta, &QAction::triggered, this, &frmGoniom::zoomToFit);
    connect(mnuCento, &QAction::triggered, this, [this] { zoomTo(1.0); });
    connect(mnuIngrandisci, &QAction::triggered, this, [this] { zoomBy(1); });
    connect(mnuRiduci, &QAction::triggered, this, [this] { zoomBy(-1); });
    connect(mnuinf, &QAction::triggered, this,
            [] { platform().MsgBox(helpText(), Mb::OKOnly, Platform::defaultTitle()); });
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

void frmGoniom::Load() {
    move(0, Vb::px(1000));
    PictureOPT->hide();
    // Until the first mouse move over the picture, c is the stored value.
    forms().navigator().loadSettings();
    m_scale.setStored(Numbers::read(forms().practice().coefficient()));
    showScale();
}

// Brings the window back to its starting layout, with the modes on show and the OPT panel hidden,
// whatever state Deactivate left. A factor in force keeps its label as it is; without one the
// label is hidden.
void frmGoniom::Activate() {
    clearMeasurement();
    if (!m_scale.factor())
        showFactor(false);
    PictureOPT->hide();
    Frame1->show();
    Shape1->show();
    layoutPanels();
}

// resetOptPanel ends by opening the OPT panel and choosing the distance mode, so the window is
// left like that. Activate hides the panel again, but the distance mode stays chosen.
void frmGoniom::Deactivate() {
    showFactor(false);
    resetOptPanel();
    setCalibration(std::nullopt);
}

// While the program is ending no menu may open, or closing this window would bring up another one.
void frmGoniom::Unload() {
    if (!forms().isEnding())
        forms().showMainMenu();
}

void frmGoniom::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    layoutPanels();
}

// The picture takes the space left of the control panel and above the OPT
// panel; both panels keep their design sizes.
void frmGoniom::layoutPanels() {
    // Beside the real bone of the OPT panel, the distance is named as the
    // one measured on the radiograph.
    Design::setText(Label10, PictureOPT->isHidden() ? QStringLiteral("Distanza:")
                                                    : QStringLiteral("Distanza su OPT:"));
    const QSize area = surface()->size();
    const int plantWidth = PicturePlant->width();
    const int optHeight = PictureOPT->height();
    const int gap = Vb::px(45);
    // Below the minimum the picture stops shrinking and the panel is pushed out past the edge
    // instead. With a surface 1000 pixels wide, a panel of 300 and a gap of 3, the picture gets
    // 697.
    const int pictureWidth = qMax(Vb::px(6915), area.width() - plantWidth - gap);
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
    // whole window is not yet shown, and the first layout would then leave no room for an open
    // panel.
    const int pictureHeight =
        qMax(Vb::px(6000), area.height() - (!PictureOPT->isHidden() ? optHeight + gap : 0));
    Picture1Area->setGeometry(0, 0, pictureWidth, pictureHeight);
    PictureOPT->setGeometry(0, pictureHeight + gap, pictureWidth, optHeight);
    PicturePlant->move(pictureWidth + gap, 0);
    // The viewport has its new size only after the geometry above is set. A fitted picture is then
    // scaled again; one the user has zoomed keeps its zoom.
    Picture1->fitTo(Picture1Area->viewport()->size());
    if (m_fitted)
        zoomToFit();
}

bool frmGoniom::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label8 && event->type() == QEvent::MouseButtonDblClick) {
        transcribe(true);
        return true;
    }
    if ((watched == Combo1 || watched == Combo1->lineEdit()) && event->type() == QEvent::FocusOut) {
        // A focus change that leaves the box itself focused is a move inside it, so the entry is
        // not finished and is not checked yet. The event still goes on to the base class, since Qt
        // needs it to update the control.
        if (!Combo1->hasFocus())
            coefficientUpkeep(false);
    }
    // Only the window's own free surface is its background: its panels,
    // labels and frames are not.
    if (watched == surface() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // childAt finds nothing only on the free surface. evaluate(false) then clears or computes
        // as for a click on the picture, but adds no point and gives no reminder to choose a mode.
        if (mouse->button() == Qt::LeftButton && !surface()->childAt(mouse->position().toPoint()))
            evaluate(false);
        return true;
    }
    return Form::eventFilter(watched, event);
}

// --- the zoom --------------------------------------------------------------

void frmGoniom::zoomTo(double zoom, QPointF anchor) {
    // Any zoom ends the fitted state; zoomToFit, which also comes through here, sets it again
    // afterwards.
    m_fitted = false;
    QScrollBar* h = Picture1Area->horizontalScrollBar();
    QScrollBar* v = Picture1Area->verticalScrollBar();
    const QSize viewport = Picture1Area->viewport()->size();
    // A negative x means that no anchor was given, and the centre of the viewport is held still.
    if (anchor.x() < 0)
        anchor = QPointF(viewport.width() / 2.0, viewport.height() / 2.0);
    // The point of the picture under the anchor stays under it.
    const double old = Picture1->zoom();
    // Scrolled by 200 with the anchor at 100 and a zoom of 0.5, the picture point is (200 + 100) /
    // 0.5 = 600. At a zoom of 1 the bar must then stand at 600 - 100 = 500.
    const QPointF pictureAt((h->value() + anchor.x()) / old, (v->value() + anchor.y()) / old);
    Picture1->setZoom(zoom);
    // The view must have its new size before the bars are moved: a scroll bar clips its value to
    // its range, and the old range could be too short after zooming in.
    Picture1->fitTo(viewport);
    // Read back and not taken from the argument, so the scrolling follows the zoom the view really
    // has.
    const double now = Picture1->zoom();
    h->setValue(qRound(pictureAt.x() * now - anchor.x()));
    v->setValue(qRound(pictureAt.y() * now - anchor.y()));
}

// Steps multiply: two steps in give the zoom times kZoomStep squared, and a negative count
// divides, so as many steps out lead back to the start as long as no limit is met.
void frmGoniom::zoomBy(int steps, QPointF anchor) {
    zoomTo(Picture1->zoom() * std::pow(kZoomStep, steps), anchor);
}

void frmGoniom::zoomToFit() {
    // Without a picture there is no ratio to work out, and the division below would be by zero.
    // m_fitted keeps its value, so a fit that is pending is not lost.
    const QSize picture = Picture1->image().size();
    if (picture.isEmpty())
        return;
    // The size the viewport has with no scroll bars. With the current size, bars still on show
    // from a larger zoom would make the picture fit too small.
    const QSize viewport = Picture1Area->maximumViewportSize();
    // The smaller ratio wins, so both sides fit: 2000 x 1000 in 800 x 600 gives 0.4 and 0.6, hence
    // 0.4 and a picture of 800 x 400.
    zoomTo(std::min(double(viewport.width()) / picture.width(),
                    double(viewport.height()) / picture.height()));
    // The picture stays fitted as the window changes, until the user zooms.
    m_fitted = true;
}

// --- the measurement -------------------------------------------------------

void frmGoniom::addPoint(const QPointF& pixels) {
    // The point is read back after it is added, so the dot and the lists show the value that is
    // measured. Entry i of cboX and of cboY are the two coordinates of point i, so the lists must
    // grow and be emptied together.
    m_measurement.addPoint(pixels);
    const Point p = m_measurement.point(m_measurement.pointCount() - 1);
    Picture1->addDot(p);
    cboX->addItem(pointText(p.x));
    cboY->addItem(pointText(p.y));
}

void frmGoniom::showResults() {
    // The position in this list is the number of the Measurement::Slot, so slot 0 goes to Label22.
    // The order must follow that enumeration and there must be a box for each of the kSlots.
    const QList<QLabel*> boxes = {Label22, Label8, Label9, Label4, Label3};
    for (int slot = 0; slot < Measurement::kSlots; ++slot) {
        const auto& result = m_measurement.result(Measurement::Slot(slot));
        Design::setText(boxes[slot], result ? result->text() : QString());
    }
    // The first length is passed on only when its text changes, so showing the same results again
    // does not transcribe twice. A cleared length counts as a change too. The text is stored
    // before transcribe, so that a showResults reached from there finds nothing new.
    const auto& first = m_measurement.result(Measurement::FirstLength);
    const QString firstText = first ? first->text() : QString();
    if (firstText != m_firstShown) {
        m_firstShown = firstText;
        transcribe(false);
    }
    showScale();
}

// The measurement is emptied before showResults, which then blanks the boxes. The captions hidden
// here are those compute can show: a caption added there for a mode must be added here as well, or
// it stays on after clearing.
void frmGoniom::clearMeasurement() {
    Picture1->eraseDrawings();
    m_measurement.clear();
    cboX->clear();
    cboY->clear();
    showResults();
    for (QLabel* l : {Label10, Label1, Label2, Label5, Label6, Label7})
        l->hide();
}

// A button that is none of the five, or a null one, gives None.
Measurement::Mode frmGoniom::modeOf(const QAbstractButton* button) const {
    using M = Measurement::Mode;
    if (button == OptionDist)
        return M::Distance;
    if (button == OptionQuadr)
        return M::Outline;
    if (button == OptionPro)
        return M::Projection;
    if (button == OptionAngolo)
        return M::Angle;
    if (button == OptionIntesez)
        return M::Intersection;
    return M::None;
}

// An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for that one
// call. The toggle signal then sets the mode to None.
void frmGoniom::deselectMode() {
    m_modes->setExclusive(false);
    if (QAbstractButton* b = m_modes->checkedButton())
        b->setChecked(false);
    m_modes->setExclusive(true);
}

void frmGoniom::evaluate(bool onPicture) {
    if (onPicture && m_measurement.usable())
        Picture1->eraseDrawings();
    const Measurement::Mode mode = m_measurement.mode();
    // With no mode chosen, a click on the background only clears. A click on the picture clears
    // and reminds the user, but only while the modes are on show: beside the OPT panel there is
    // nothing to choose, so the click passes in silence.
    if (mode == Measurement::Mode::None) {
        if (!onPicture) {
            clearMeasurement();
        } else if (!Frame1->isHidden()) {
            clearMeasurement();
            platform().MsgBox(QStringLiteral(" Selezionare l'opzione desiderata."), Mb::OKOnly,
                              Platform::defaultTitle());
        }
        return;
    }
    // With a mode of two points, the first click waits, the second computes, and the third makes
    // three and clears them all, itself included, so the next measurement starts with the click
    // after it. A background click at two points computes again without adding one.
    const int points = Measurement::pointsOf(mode);
    if (m_measurement.pointCount() > points)
        clearMeasurement();
    else if (m_measurement.pointCount() == points && mode == Measurement::Mode::Angle)
        cmdCalcolaAngolo->click();
    else if (m_measurement.pointCount() == points)
        compute(onPicture);
}

// The box comes first, so the points stay in view while the user reads it, and are cleared when it
// closes.
void frmGoniom::zeroDivisor() {
    platform().MsgBox(Geometry::messaggioDivisoreZero(), Mb::Critical, Platform::defaultTitle());
    clearMeasurement();
}

void frmGoniom::compute(bool draw) {
    using M = Measurement::Mode;
    // The captions of the mode's results.
    const QHash<M, QList<QLabel*>> captions = {{M::Distance, {Label10}},
                                               {M::Angle, {Label5, Label6, Label7}},
                                               {M::Intersection, {Label5}},
                                               {M::Projection, {Label7, Label6}},
                                               {M::Outline, {Label7, Label6, Label1, Label2}}};
    // Captions appear before the evaluation; if that ends in a zero divisor, zeroDivisor hides
    // them again through clearMeasurement.
    for (QLabel* l : captions.value(m_measurement.mode()))
        l->show();
    // This must stay a statement of its own before the evaluation: coefficient() may switch the
    // scale to the resolution's value, and as an argument it could run after m_scale.text(),
    // leaving the lengths labelled with a scale they were not made with.
    const double c = coefficient();
    const Measurement::Evaluation e = m_measurement.evaluate(c, m_scale.text());
    if (e.zeroDivisor)
        return zeroDivisor();
    // A computation started from the background repeats one whose lines may already be drawn, so
    // it draws only the results that ask for it in any case.
    if (draw || e.drawnAlways)
        for (const auto& [a, b] : e.segments)
            Picture1->addSegment(a, b);
    showResults();
}

// --- the scale -------------------------------------------------------------

// A picture with its own scale is measured with it; otherwise c is the
// coefficient held by the letterhead window. A held coefficient that is no
// number gives way to the resolution's, and the user is told once.
double frmGoniom::coefficient() {
    if (m_scale.pictureSpacing())
        return m_scale.coefficient();
    const auto held = Numbers::read(forms().practice().coefficient());
    // Zero, a negative number, infinity and NaN are refused along with text that is no number,
    // since any of them would make each length meaningless.
    if (held && std::isfinite(*held) && *held > 0)
        return *held;
    m_scale.useTable();
    const double fallback = m_scale.coefficient();
    // The flag is set before the box opens, so a call made while it is open does not ask again.
    // setCoefficient then writes the fallback back, and the next reading finds a valid number.
    if (!m_coefficientWarned) {
        m_coefficientWarned = true;
        platform().MsgBox(
            QStringLiteral("Il coefficiente di conversione memorizzato non è un numero valido: "
                           "viene usato quello della risoluzione di %1 dpi (%2).")
                .arg(QLocale().toString(m_scale.resolution()),
                     QLocale().toString(m_scale.base(), 'g', QLocale::FloatingPointShortest)),
            Mb::Exclamation);
    }
    setCoefficient(fallback);
    return fallback;
}

// The shortest text that reads back as the same double, in the regional format. The default
// precision of six digits would change the coefficient a little when it is read again.
void frmGoniom::setCoefficient(double c) {
    forms().practice().setCoefficient(QLocale().toString(c, 'g', QLocale::FloatingPointShortest));
}

// Checks the resolution box and brings the coefficient in line with it, on each mouse move over
// the picture (true) or when the focus leaves the box (false). Text that is no number is reported
// only in the second case; a mouse move leaves it alone and keeps the scale in force.
void frmGoniom::coefficientUpkeep(bool mouseMove) {
    // One question at a time: while a box of this asks, the focus leaving
    // the resolution box or the mouse over the picture raise nothing more.
    if (m_upkeeping)
        return;
    // Goes back to false on each of the returns below, so no early exit can leave the check
    // blocked.
    const QScopedValueRollback<bool> busy(m_upkeeping, true);
    // A picture with its own scale (a DICOM's spacing) is measured with it:
    // an empty resolution there is no mistake to tell.
    if (Combo1->currentText().isEmpty() && m_scale.pictureSpacing()) {
        if (mouseMove)
            showFactor(m_scale.factor().has_value());
        showScale();
        return;
    }
    if (Combo1->currentText().isEmpty()) {
        platform().MsgBox(QStringLiteral("Devi indicare la risoluzione con la quale è stata "
                                         "acquisita l'immagine."),
                          Mb::OKOnly, Platform::defaultTitle());
        // The text is read again further down, so the check goes on with 200 as if the user had
        // typed it.
        Combo1->setEditText(QStringLiteral("200"));
    }
    if (mouseMove)
        showFactor(m_scale.factor().has_value());
    auto dpi = Numbers::read(Combo1->currentText());
    if (!dpi && !mouseMove) {
        platform().MsgBox(QStringLiteral("La risoluzione indicata non è un numero: scegliere una "
                                         "delle risoluzioni dell'elenco."),
                          Mb::Exclamation, Platform::defaultTitle());
        Combo1->setEditText(QStringLiteral("200"));
        dpi = 200;
    }
    // Reached only on a mouse move, since the branch above gives dpi a value when the focus
    // leaves.
    if (!dpi)
        return;
    // A calibrated scale stays the scale: another resolution would mix two
    // scales, so it comes in only without the calibration.
    // A picture with its own scale (a DICOM's spacing) is measured with it
    // whatever the resolution says: nothing to ask.
    if (!m_scale.pictureSpacing() && m_scale.calibrated() &&
        *dpi != m_scale.calibratedResolution()) {
        const QString kept = QLocale().toString(m_scale.calibratedResolution());
        // Anything but Yes keeps the calibration and puts its resolution back in the box. The two
        // are then equal again, so the next mouse move does not repeat the question.
        if (platform().MsgBox(
                QStringLiteral("La scala è calibrata sul repere (%1). Con la risoluzione di %2 "
                               "dpi la calibrazione va tolta e le misure useranno la "
                               "risoluzione.\n\nTogliere la calibrazione? (No: resta la "
                               "calibrazione e la risoluzione torna a %3 dpi)")
                    .arg(m_scale.text().mid(7), QLocale().toString(*dpi), kept),
                Mb::YesNo + Mb::Exclamation, Platform::defaultTitle()) != Mb::Yes) {
            Combo1->setEditText(kept);
            showScale();
            return;
        }
        // The calibration goes before the new resolution comes in, so the coefficient stored at
        // the end does not carry the old factor.
        setCalibration(std::nullopt);
        showFactor(false);
    }
    // setResolution stands first so that it runs each time, even when no warning is due. The
    // warning is given once for a value: with 210 unlisted, further mouse moves stay silent until
    // another unlisted value replaces it.
    if (!m_scale.setResolution(*dpi) && m_unlistedWarned != *dpi) {
        // An unlisted resolution keeps the coefficient in force: say so,
        // and which one that is.
        m_unlistedWarned = *dpi;
        const QString inForce =
            m_scale.pictureSpacing()
                ? QStringLiteral("la scala propria dell'immagine DICOM (%1 mm/pixel)")
                      .arg(QLocale().toString(*m_scale.pictureSpacing(), 'f', 3))
                : QStringLiteral("il coefficiente %1")
                      .arg(QLocale().toString(m_scale.base(), 'g', QLocale::FloatingPointShortest));
        platform().MsgBox(QStringLiteral("La risoluzione di %1 dpi non è nell'elenco: le misure "
                                         "usano ancora %2.")
                              .arg(QLocale().toString(*dpi), inForce),
                          Mb::Exclamation);
    }
    // The factor is applied once to the coefficient of the resolution,
    // which is kept apart, so c never drifts; a picture with its own scale
    // leaves the held coefficient alone.
    if (!m_scale.pictureSpacing())
        setCoefficient(m_scale.coefficient());
    showScale();
}

void frmGoniom::setCalibration(const std::optional<Measurement::Calibration>& calibration) {
    if (!calibration) {
        m_scale.dropCalibration();
    } else {
        // A landmark whose picture length is not known (its box was
        // written by hand) was measured at the scale without calibration.
        const double picture =
            calibration->pictureMm > 0
                ? calibration->pictureMm
                : calibration->realMm / calibration->factor / m_scale.uncalibrated();
        // The scale is given the two lengths and works out the factor, which is read back below.
        // For a landmark without a picture length, 30 mm real with a factor of 1.2 and an
        // uncalibrated scale of 0.5 gives 30 / 1.2 / 0.5 = 50.
        m_scale.calibrate(calibration->realMm, picture);
    }
    const auto factor = m_scale.factor();
    Design::setText(Label25, factor ? QLocale().toString(*factor, 'f', 2) : QString());
    showScale();
}

// Only the visibility changes here; the text of Label25 comes from setCalibration, so a new
// calibration can be in force while its factor is not yet shown.
void frmGoniom::showFactor(bool shown) {
    Label25->setVisible(shown);
    Label26->setVisible(shown);
}

// The scale of new lengths; and when the lengths on display were computed
// with another one, that one too, so no length is read at a scale it was
// not made with.
void frmGoniom::showScale() {
    const QString now = m_scale.text();
    const QString shown = m_measurement.lengthScale();
    // An empty text means there is no length on display whose scale could differ, so one line is
    // enough.
    if (shown.isEmpty() || shown == now) {
        Design::setText(lblScala, now);
        return;
    }
    // Drops the heading up to the colon and the space after it: "Scala: 0,1" leaves "0,1". Both
    // texts must have that form, because without a colon the first character would be cut.
    const auto bare = [](const QString& text) { return text.mid(text.indexOf(u':') + 2); };
    Design::setText(
        lblScala,
        QStringLiteral("Misure mostrate: %1\nNuove misure: %2").arg(bare(shown), bare(now)));
}

// A new picture (or none) leaves nothing of the one before: no point, no
// drawing, no result, no landmark and no calibration.
void frmGoniom::pictureArrived() {
    // The old points go first, while the scale they were measured with still stands. The
    // calibration goes next, before the new spacing comes in, so the old landmark's factor is
    // never applied to the new picture.
    clearMeasurement();
    if (m_measurement.usable() || m_measurement.landmark() || m_measurement.bone())
        clearCorrection();
    setCalibration(std::nullopt);
    showFactor(false);
    m_scale.setPictureSpacing(Picture1->pictureSpacing());
    // The resolution box says when it has no part in the measures.
    const QString ownScale =
        m_scale.pictureSpacing()
            ? QStringLiteral(
                  "L'immagine DICOM ha una scala propria (%1 mm/pixel): le misure "
                  "usano quella, la risoluzione non le cambia.")
                  .arg(QLocale().toString(*m_scale.pictureSpacing(), 'f', 3))
            : QString();
    Combo1->setToolTip(ownScale);
    Combo1->setAccessibleDescription(ownScale);
    // Without a picture the name goes too, so the title below falls back to the plain caption.
    if (!Picture1->hasPicture())
        m_pictureName.clear();
    setWindowTitle(Picture1->hasPicture() && !m_pictureName.isEmpty()
                       ? caption() + QStringLiteral(" - ") + m_pictureName
                       : caption());
    // A new picture is shown whole.
    m_fitted = true;
    // With m_fitted set, the layout ends in zoomToFit, which does the fitting, or returns at once
    // when there is no picture. The scale is shown again afterwards because setCalibration wrote
    // it before the new spacing was known.
    layoutPanels();
    showScale();
}

// Carries the first length over to the OPT panel, on a double click (true) or whenever its text
// changes (false). m_measurement decides everything in one call and the flags it returns are then
// acted on in order, so what the boxes below let happen cannot alter the decision.
void frmGoniom::transcribe(bool onDemand) {
    const Measurement::Transcription t = m_measurement.transcribe(
        onDemand, OptionDist->isChecked(), !PictureOPT->isHidden(), Text1->text());
    if (t.realValueMissing)
        m_opt->askRealValue();
    m_opt->show(m_measurement);
    if (t.realValueOutOfRange)
        m_opt->realValueOutOfRange();
    // This answer must come with a landmark in place, since it is used here without a check.
    if (t.tooDifferent)
        m_opt->tooDifferent(m_measurement.landmark()->text);
    if (t.deselectDistance)
        deselectMode();
    // The calibration comes last, after the questions and the change of mode, and changes the
    // scale of new lengths only.
    if (t.calibration)
        setCalibration(t.calibration);
}

void frmGoniom::clearCorrection() {
    m_measurement.clearCorrection();
    m_opt->clearValues();
}

// Checking the distance mode clears the measurement through the toggle signal, unless that mode
// was already chosen: then no signal comes and the measurement stays. The modes are hidden so that
// the panel works on distances only.
void frmGoniom::showOptPanel() {
    PictureOPT->show();
    OptionDist->setChecked(true);
    m_opt->focusRealValue();
    Frame1->hide();
    Shape1->hide();
    layoutPanels();
}

// The landmark and the values in the panel are dropped, but m_scale keeps its calibration, so
// later measurements still use it. Use resetOptPanel to remove both.
void frmGoniom::hideOptPanel() {
    PictureOPT->hide();
    clearCorrection();
    Frame1->show();
    Shape1->show();
    layoutPanels();
}

// An open panel is emptied and loses its calibration; a closed one is simply opened. Either way
// the panel is on show afterwards, which its callers have to reckon with.
void frmGoniom::resetOptPanel() {
    if (!PictureOPT->isHidden()) {
        clearCorrection();
        setCalibration(std::nullopt);
        showFactor(false);
        m_opt->focusRealValue();
    }
    showOptPanel();
}

// --- commands --------------------------------------------------------------

// The user is told once, when the picture arrives, that part of it is missing.
bool frmGoniom::tellIfIncomplete(int result) {
    // Incomplete counts as loaded: the user is warned, but the part that was read is kept and can
    // be measured. Only Refused gives false.
    const auto load = PictureBox::Load(result);
    if (load == PictureBox::Load::Incomplete)
        platform().MsgBox(Pictures::incompleteWarning(), Mb::Exclamation);
    return load != PictureBox::Load::Refused;
}

bool frmGoniom::loadPicture(const QString& fileName) {
    // The new name is set before the load because pictureArrived, run by the picture's change
    // signal, puts it in the title. If the file is refused, the old name returns along with the
    // old picture.
    const QString before = m_pictureName;
    m_pictureName = QFileInfo(fileName).fileName();
    if (tellIfIncomplete(int(Picture1->loadFile(fileName))))
        return true;
    m_pictureName = before;
    // The picture shown stays, named, so nobody takes it for the new one.
    platform().MsgBox(
        Pictures::refusalMessage(fileName) +
            (Picture1->hasPicture()
                 ? QStringLiteral(" Resta l'immagine di prima%1.")
                       .arg(before.isEmpty() ? QString() : QStringLiteral(", \"%1\"").arg(before))
                 : QString()),
        Mb::Exclamation);
    return false;
}

bool frmGoniom::receivePicture(const QByteArray& bytes, const QString& name) {
    m_pictureName = name;
    // Empty bytes are not tried as a picture: the view is cleared and the answer is true, because
    // an empty slot is no failure. Refused bytes also clear the view but give false, whereas
    // loadPicture would keep the picture before.
    if (!bytes.isEmpty() && tellIfIncomplete(int(Picture1->setPictureData(bytes))))
        return true;
    Picture1->clearPicture();
    return bytes.isEmpty();
}

void frmGoniom::receiveChartPicture(const ChartPicture& picture) {
    // Opened from the chart, it leads back to it, whatever an earlier visit
    // from the main menu set.
    mnuCC->setEnabled(true);
    // The patient's names are set before the picture is tried, so they are right even when it is
    // refused and the message opens over the window.
    Label12->setText(picture.firstName);
    Label13->setText(picture.surname);
    // Bytes that are no picture are said so; an empty slot opens an empty
    // window, as the user expects.
    if (!receivePicture(picture.bytes, picture.name))
        platform().MsgBox(QStringLiteral("L'%1 non è stata caricata: %2.")
                              .arg(picture.name, Pictures::lastRefusal()),
                          Mb::Exclamation);
}

// Coming from the main menu there is no chart to go back to. The entry stays disabled until
// receiveChartPicture enables it.
void frmGoniom::openedFromMainMenu() {
    mnuCC->setEnabled(false);
}

QString frmGoniom::caption() {
    return QStringLiteral(
        "Dentarc Software per implantologia e gestione clinica del paziente protesizzato con "
        "impianti");
}

// The calibration and the panel are reset before the file is chosen, so cancelling the dialog
// keeps the picture but not the calibration, and leaves the OPT panel open.
void frmGoniom::loadPictureCommand() {
    setCalibration(std::nullopt);
    showFactor(false);
    resetOptPanel();
    const auto file = platform().ShowOpen(this, fileFilter());
    if (!file)
        return;
    loadPicture(*file);  // a file that is no picture leaves the picture as it was
}

void frmGoniom::removePictureCommand() {
    // The second button, No, is the default, so pressing Enter by habit does not remove the
    // picture.
    if (platform().MsgBox(QStringLiteral("Cancellare l'immagine?"), Mb::YesNo + Mb::DefaultButton2,
                          QStringLiteral("Attenzione!")) != Mb::Yes)
        return;
    Picture1->clearPicture();
    // pictureArrived clears the correction only when the measurement holds something. Here it is
    // cleared in any case, so a value typed but not yet used goes as well.
    if (!PictureOPT->isHidden()) {
        clearCorrection();
        Text1->setFocus();
    }
}

void frmGoniom::printCommand() {
    std::unique_ptr<QPrinter> printer = platform().ShowPrinter(this);
    if (!printer)
        return;
    // The buttons are hidden during printing so that they do not appear on the page, and each then
    // gets back the state it had.
    const QList<QAbstractButton*> buttons = {Command1, Command16, Command17, Command2};
    QList<bool> shown;
    for (QAbstractButton* b : buttons) {
        // isHidden gives the button's own state. Command2 in a closed OPT panel is not visible but
        // not hidden either; had isVisible been stored, it would stay missing when the panel is
        // opened again.
        shown << !b->isHidden();
        b->hide();
    }
    platform().printWindow(this, printer.get());
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setVisible(shown[i]);
}
