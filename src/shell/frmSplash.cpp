/*
 * Shows the program's name, version and notices for a short time, then gives way to the main menu.
 * The constructor only lays out the window; Load() writes the version and starts the timer. The
 * timer, a character key and a click on the frame all end in handOver(), which acts once. The main
 * menu's About command shows this same window, and comes back by the same path.
 */
#include "frmSplash.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "artwork.h"
#include "controls.h"
#include "frmInizio.h"
#include "vb.h"

namespace {

// Takes the text before the four measures, whereas newControl() wants it last.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                  int width, int height) {
    return newControl<QLabel>(parent, name, left, top, width, height, text);
}

QFont makeFont(const QString& family, double points, bool bold = false, bool italic = false) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

}  // namespace

frmSplash::frmSplash() {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::Tool);
    setWindowTitle(QString());
    setFixedSize(Vb::size(8115, 5730));
    // Lets the window itself take the keyboard focus, which keyPressEvent() depends on.
    setFocusPolicy(Qt::StrongFocus);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);
    // One timeout is enough. The timer is not started here but in Load(), so building the window
    // does not use up its time.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::handOver);

    Frame1 = new QFrame(surface());
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setGeometry(Vb::rect(277, 180, 7560, 5370));
    Frame1->installEventFilter(this);

    imgLogo = makeLabel(Frame1, "imgLogo", QString(), 240, 600, 3015, 2835);
    imgLogo->setScaledContents(true);
    imgLogo->setPixmap(Artwork::logo(Vb::size(3015, 2835)));

    lblProductName =
        makeLabel(Frame1, "lblProductName", QStringLiteral("Dentarc"), 3600, 600, 3600, 800);
    lblProductName->setFont(makeFont(QStringLiteral("Times New Roman"), 32.25, false, true));
    Vb::setForeColor(lblProductName, 0x00800080);
    // Must follow setFont(), as the new size is computed from the text in its font; it replaces
    // the width and height given above.
    lblProductName->adjustSize();

    lblCompanyProduct =
        makeLabel(Frame1, "lblCompanyProduct", QStringLiteral("Maravel"), 3600, 240, 1800, 450);
    lblCompanyProduct->setFont(makeFont(QStringLiteral("Arial"), 18, true));
    lblCompanyProduct->adjustSize();
    Label4 = makeLabel(Frame1, "Label4", QStringLiteral(" s r l "), 3600, 300, 700, 300);
    Label4->setFont(makeFont(QStringLiteral("Arial"), 9.75));
    Label4->adjustSize();
    // Needs both labels at their final size, and replaces the position given to makeLabel. In Qt
    // right() is left + width - 1, so + 4 leaves three free pixels: with left 100 and width 80,
    // right() is 179 and Label4 starts at 183.
    Label4->move(lblCompanyProduct->geometry().right() + 4,
                 lblCompanyProduct->geometry().bottom() - Label4->height());

    Label1 = makeLabel(Frame1, "Label1", QStringLiteral("Software per implantologia"), 3600, 1700,
                       3800, 400);
    Label1->setFont(makeFont(QStringLiteral("MS Sans Serif"), 13.5));
    Vb::setForeColor(Label1, 0x00FF0000);
    Label2 = makeLabel(Frame1, "Label2", QStringLiteral("Programmato da Maravel srl"), 3600, 2300,
                       3800, 300);

    lblVersion = makeLabel(Frame1, "lblVersion", QString(), 3600, 2800, 3600, 300);
    lblVersion->setFont(makeFont(QStringLiteral("Arial"), 8.25));
    lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPlatform =
        makeLabel(Frame1, "lblPlatform", QStringLiteral("Piattaforma"), 3600, 3200, 3600, 300);
    // A child hidden explicitly stays hidden when its window is shown.
    lblPlatform->hide();

    lblCopyright = makeLabel(Frame1, "lblCopyright",
                             QStringLiteral("Copyright © Maravel srl. Tutti i diritti riservati."),
                             240, 3900, 7080, 300);
    lblWarning = makeLabel(
        Frame1, "lblWarning",
        QStringLiteral("Attenzione: questo programma è tutelato dalle leggi sul diritto d'autore. "
                       "La riproduzione o la distribuzione non autorizzata, totale o parziale, "
                       "è perseguibile civilmente e penalmente."),
        240, 4300, 7080, 900);
    lblWarning->setWordWrap(true);

    // Comes after the last label, because findChildren() finds only those that exist by now. A
    // label without the filter would let its click pass on to Frame1, and so close the splash.
    for (QLabel* l : Frame1->findChildren<QLabel*>())
        l->installEventFilter(this);
    centerOnScreen();
}

// Each arg() fills the lowest marker left, so the order of the calls matters: 1, 2 and 3 give
// "Versione 1.2.3".
QString frmSplash::versionText() {
    return QStringLiteral("Versione %1.%2.%3")
        .arg(DENTARC_VERSION_MAJOR)
        .arg(DENTARC_VERSION_MINOR)
        .arg(DENTARC_VERSION_PATCH);
}

void frmSplash::Load() {
    lblVersion->setText(versionText());
    Timer1->start();
}

void frmSplash::handOver() {
    if (m_handedOver)
        return;
    // Set before the window is unloaded, so that a second trigger arriving during the change
    // returns at once and the menu is not shown twice.
    m_handedOver = true;
    Timer1->stop();
    // Nothing after this line uses a member of the splash.
    forms().unload(this);
    forms().show<frmInizio>();
}

void frmSplash::keyPressEvent(QKeyEvent* event) {
    // Any key that gives a character (Enter and Esc too); Shift, arrows and
    // the like give none.
    if (!event->text().isEmpty()) {
        handOver();
        return;
    }
    Form::keyPressEvent(event);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // Only the free area of the frame hands over; clicks on the labels
        // and the logo do nothing.
        if (watched == Frame1)
            handOver();
        // Also consumed for the labels, which stops Qt from offering the press to the frame behind
        // them.
        return true;
    }
    return Form::eventFilter(watched, event);
}
