/*
 * Draws the main menu and sends the user from it to the other screens. The constructor builds the
 * menu bar, the picture and five command labels, and installs one event filter on the surface, the
 * frame, the picture and the labels. Mouse clicks reach labelClicked() through that filter, while
 * the keyboard reaches it through each label's clicked signal. The order in commandLabels() sets
 * both the Tab order and the way the arrows move. Activate() makes the menu ready again: it reads
 * the card anew, forgets the current patient and resets the colours.
 */
#include "frmInizio.h"

#include <QKeyEvent>

#include "controls.h"

#include "frmArchivioCondiviso.h"
#include "frmGuida.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "archivecommands.h"
#include "database.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>

#include "artwork.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmGoniom.h"
#include "frmScheda.h"
#include "frmSplash.h"
#include "platform.h"
#include "recordset.h"
#include "vb.h"

// Registers a function, not a window: the form is looked up each time the menu is asked for, so
// registering does not fetch it.
void frmInizio::registerAsMainMenu() {
    forms().setMainMenu([] { return forms().get<frmInizio>(); });
}

frmInizio::frmInizio() {
    setWindowTitle(QStringLiteral("Dentarc"));
    // With CustomizeWindowHint only the listed parts of the title bar are asked for: there is no
    // maximize button, in keeping with the fixed size set below.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);

    // mnuguida and mnuGuida (further down) are two separate actions whose names differ only in the
    // case of one letter. Object names are case-sensitive, so a lookup by name must spell them
    // exactly.
    mnuguida = menuBar()->addAction(QStringLiteral("&Help"));
    mnuguida->setObjectName(QStringLiteral("mnuguida"));
    MNUINFO = menuBar()->addAction(QStringLiteral("&About"));
    MNUINFO->setObjectName(QStringLiteral("MNUINFO"));
    mnustart = menuBar()->addAction(QStringLiteral("&Primo approccio"));
    mnustart->setObjectName(QStringLiteral("mnustart"));
    QMenu* mnuArchivio = menuBar()->addMenu(QStringLiteral("A&rchivio"));
    mnuArchivio->setObjectName(QStringLiteral("mnuArchivio"));
    mnuCopia = mnuArchivio->addAction(QStringLiteral("&Crea copia di sicurezza"));
    mnuCopia->setObjectName(QStringLiteral("mnuCopia"));
    mnuRipristina = mnuArchivio->addAction(QStringLiteral("&Ripristina copia di sicurezza..."));
    mnuRipristina->setObjectName(QStringLiteral("mnuRipristina"));
    mnuCopiaAncheIn = mnuArchivio->addAction(QStringLiteral("Copia &anche in..."));
    mnuCopiaAncheIn->setObjectName(QStringLiteral("mnuCopiaAncheIn"));
    mnuArchivio->addSeparator();
    mnuCondiviso = mnuArchivio->addAction(QStringLiteral("Archivio con&diviso..."));
    mnuCondiviso->setObjectName(QStringLiteral("mnuCondiviso"));
    connect(mnuCondiviso, &QAction::triggered, this, [] { forms().show<frmArchivioCondiviso>(); });
    connect(mnuCopiaAncheIn, &QAction::triggered, this,
            [this] { ArchiveCommands::chooseSecondFolder(this); });
    // With no current database the command does nothing at all, not even a message.
    connect(mnuCopia, &QAction::triggered, this, [] {
        if (Database* db = Database::current())
            ArchiveCommands::makeCopy(*db, true);
    });
    connect(mnuRipristina, &QAction::triggered, this, [this] { ArchiveCommands::restore(this); });
    mnuGuida = menuBar()->addAction(QStringLiteral("&Guida"));
    mnuGuida->setObjectName(QStringLiteral("mnuGuida"));
    // "Help" and "Guida" both open the guide.
    connect(mnuGuida, &QAction::triggered, this, [] { frmGuida::open(); });
    connect(mnuguida, &QAction::triggered, this, [] { frmGuida::open(); });
    connect(mnustart, &QAction::triggered, this,
            [] { platform().MsgBox(firstStepsText(), Mb::OKOnly, Platform::defaultTitle()); });
    connect(MNUINFO, &QAction::triggered, this, &frmInizio::showAbout);

    // The positions count from a point 690 units above the surface, so 690 is taken off here and
    // from the top of Frame2: 720 - 690 puts the frame at 30.
    surface()->setFixedSize(Vb::size(8220, 5940 - 690));
    surface()->setMouseTracking(true);
    surface()->installEventFilter(this);
    // Without this Qt would not fill the surface with the palette's Window brush set below. The
    // picture is made for the full 5940 height, so its last 690 units fall outside the surface.
    surface()->setAutoFillBackground(true);
    QPalette pal = surface()->palette();
    pal.setBrush(QPalette::Window, QBrush(Artwork::background(Vb::size(8220, 5940))));
    surface()->setPalette(pal);
    // The size hint is asked for only now, when the menus are in and the surface has its fixed
    // size.
    setFixedSize(sizeHint());

    Frame2 = new QFrame(surface());
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setFrameShape(QFrame::Box);
    Frame2->setGeometry(Vb::rect(480, 720 - 690, 7335, 4215));
    // Qt reports moves without a pressed button only to widgets that track the mouse, and tracking
    // is not inherited, so it is set on each one the filter watches.
    Frame2->setMouseTracking(true);
    Frame2->installEventFilter(this);

    Image1 = new QLabel(Frame2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(Vb::rect(120, 240, 3135, 3855));
    Image1->setScaledContents(true);
    Image1->setPixmap(Artwork::menuPicture(Vb::size(3135, 3855)));
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);

    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(18);
    font.setItalic(true);
    auto makeCommand = [&](const char* name, const QString& caption, int top) {
        // A command reached by Tab and the arrows, run by Enter, Space or
        // Alt and its underlined letter, as by a click.
        auto* l = new CommandLabel(Frame2);
        l->setCaption(caption);
        l->setObjectName(QLatin1String(name));
        // This serves the keyboard. The filter installed below consumes the label's mouse presses
        // and releases, and calls labelClicked() itself. The pointer l is captured by value
        // because it must outlive makeCommand.
        connect(l, &CommandLabel::clicked, this, [this, l] { labelClicked(l); });
        l->setGeometry(Vb::rect(3480, top, 3735, 615));
        l->setFrameShape(QFrame::Box);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(font);
        l->setMouseTracking(true);
        l->installEventFilter(this);
        Vb::setForeColor(l, kRestText);
        Vb::setBackColor(l, kInactiveBack);
        return l;
    };
    // The tops are 810 apart and each label is 615 high, which leaves gaps of 195: the first ends
    // at 240 + 615 = 855 and the second starts at 1050.
    LblElab = makeCommand("LblElab", QStringLiteral("&Elabora immagine"), 240);
    lblNuovo = makeCommand("lblNuovo", QStringLiteral("Aggiungi &nuovo paziente"), 1050);
    lblElenco = makeCommand("lblElenco", QStringLiteral("E&lenco pazienti"), 1860);
    lblCerca = makeCommand("lblCerca", QStringLiteral("&Cerca paziente"), 2670);
    Label2 = makeCommand("Label2", QStringLiteral("Ch&iudi"), 3480);
    // Links each label to the next, four pairs for five labels. It must follow the last
    // makeCommand, as commandLabels() reads the five members.
    for (int i = 0; i + 1 < commandLabels().size(); ++i)
        QWidget::setTabOrder(commandLabels()[i], commandLabels()[i + 1]);
    centerOnScreen();
}

// A label left out of this list would get no hover colours, no mouse clicks and no arrow keys,
// even if labelClicked() knew it.
QList<QLabel*> frmInizio::commandLabels() const {
    return {LblElab, lblNuovo, lblElenco, lblCerca, Label2};
}

QString frmInizio::firstStepsText() {
    return QStringLiteral(
        "Nel primo approccio con Dentarc si consiglia di procedere come segue: click su elenco "
        "pazienti > doppio click nella cella ID n° 1 > click sul pulsante 'Camera' > selezionare "
        "Archivio Immagini ->Immagine 1 dalla cartella clinica e fare click sul pulsante 'Elabora "
        "immagine' > click su Esame OPT >> Mostra, indicare a 10 il valore del repere, cliccare "
        "sui due punti estremi del repere, cancellare il segmento ottenuto cliccando in un punto "
        "qualsiasi dell'immagine, cliccare infine sui due punti che delimitano l'altezza d'osso "
        "dove si intende inserire l'impianto. Per effettuare le simulazioni su OPT click su Esame "
        "OPT >> Nascondi.");
}

void frmInizio::Activate() {
    try {
        // The card is read again; until the user chooses one, no patient is
        // the current one.
        forms().get<frmScheda>()->Data1->Refresh();
        // Cleared after the refresh, so that a patient made current while the card is read again
        // does not remain.
        forms().currentPatient().clear();
        for (QLabel* l : commandLabels()) {
            Vb::setForeColor(l, kRestText);
            Vb::setBackColor(l, kActiveBack);
        }
        // The keyboard starts on the first command.
        if (!commandLabels().contains(qobject_cast<QLabel*>(focusWidget())))
            LblElab->setFocus(Qt::OtherFocusReason);
    } catch (const PlatformError& e) {
        // Only error 401 ends the program here; another number is thrown on to the caller.
        if (e.number() != 401)
            throw;
        platform().MsgBox(QStringLiteral("Dentarc ha intercettato un errore!  "), Mb::Critical,
                          Platform::defaultTitle());
        // Unloading the main menu ends the program.
        forms().endProgram();
    }
}

void frmInizio::Deactivate() {
    for (QLabel* l : {lblCerca, lblElenco, lblNuovo, Label2})
        Vb::setBackColor(l, kInactiveBack);
}

void frmInizio::closeBox() {
    // Closing the main menu ends the program.
    forms().endProgram();
}

// Changes the text only. A background set by a press stays until hoverLabel() or Activate() sets
// it again.
void frmInizio::restTextColour() {
    for (QLabel* l : commandLabels())
        Vb::setForeColor(l, kRestText);
}

// Recolours all the labels on each move, so the label left behind needs no record of its own. It
// also removes the pressed background, even if the button is still down.
void frmInizio::hoverLabel(QLabel* label) {
    for (QLabel* l : commandLabels()) {
        Vb::setForeColor(l, l == label ? kHoverText : kDimText);
        Vb::setBackColor(l, kActiveBack);
    }
}

bool frmInizio::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    // Image1 is a QLabel too, so the type alone does not make a command: the label must also be in
    // the list.
    const bool command = label && commandLabels().contains(label);
    switch (event->type()) {
        case QEvent::MouseMove:
            if (command)
                hoverLabel(label);
            else if (watched == Image1 || watched == surface())
                restTextColour();
            return true;  // Frame2's free area: no change
        case QEvent::MouseButtonPress:
            if (command) {
                // A press only changes the colours; the command waits for the release.
                Vb::setBackColor(label, kPressedBack);
                Vb::setForeColor(label, kDimText);
            }
            return true;
        case QEvent::MouseButtonRelease:
            // Qt sends the release to the label that was pressed, wherever the pointer is by then.
            // The test on the rectangle lets the user drag off the label and let go without
            // running the command.
            if (command && label->rect().contains(static_cast<QMouseEvent*>(event)->pos()))
                labelClicked(label);
            return true;
        // Qt sends this in place of the second press, so the pressed colours are not set again.
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::KeyPress:
            // The arrows go from command to command, round.
            if (command) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                const int step = key == Qt::Key_Down ? 1 : key == Qt::Key_Up ? -1 : 0;
                if (step != 0) {
                    const QList<QLabel*> all = commandLabels();
                    // Adding the size keeps the index from going negative, since % in C++ keeps
                    // the sign. With five labels, Up on the first gives (0 - 1 + 5) % 5 = 4, the
                    // last; Down on the last gives (4 + 1 + 5) % 5 = 0.
                    all[(all.indexOf(label) + step + all.size()) % all.size()]->setFocus(
                        Qt::TabFocusReason);
                    // Consumed, so the label does not handle the same arrow again. Other keys go
                    // on to the base class.
                    return true;
                }
            }
            break;
        default:
            break;
    }
    return Form::eventFilter(watched, event);
}

void frmInizio::labelClicked(QLabel* label) {
    if (label == LblElab) {
        forms().hide(this);
        // openedFromMainMenu() is called on the window that show() returns, so after it has been
        // shown.
        forms().show<frmGoniom>()->openedFromMainMenu();
    } else if (label == lblNuovo) {
        frmScheda* card = forms().get<frmScheda>();
        // Asked before any window changes: if no new patient is started, the menu simply stays
        // where it is.
        if (!card->startNewPatient())
            return;
        forms().show(card);
        forms().hide(this);
    } else if (label == lblElenco) {
        forms().show<frmElenco>();
        forms().hide(this);
    } else if (label == lblCerca) {
        forms().show<frmCerca>();
        forms().hide(this);
    } else if (label == Label2) {
        forms().hide(this);
        forms().endProgram();
    }
}

// Nothing here waits for the splash: its own handOver() shows the menu again.
void frmInizio::showAbout() {
    forms().hide(this);
    forms().show<frmSplash>();
}
