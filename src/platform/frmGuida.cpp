/*
 * Shows a set of local HTML pages in a text browser inside a form, with a menu for moving between
 * them. The constructor builds the browser and the menu and wires their signals; Load then finds
 * the first page and hands it to the browser. From there each change of page, and each resize of
 * the viewport, leads to fitPictures, which rewrites the picture sizes in the loaded document. The
 * static open tests for the guide before the registry is asked for the window.
 */
#include "frmGuida.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "platform.h"

frmGuida::frmGuida() {
    setWindowTitle(QStringLiteral("Dentarc - Guida per l'utente"));
    txtGuida = new QTextBrowser(surface());
    txtGuida->setObjectName(QStringLiteral("txtGuida"));
    txtGuida->setAccessibleName(QStringLiteral("Guida per l'utente"));
    // The guide's own pages and pictures are read here; links to the
    // outside are left to the desktop.
    txtGuida->setOpenLinks(false);
    // A link is first made absolute against the page being read, so a relative one on a local page
    // becomes a file address and opens here, while a web address goes to the platform.
    connect(txtGuida, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl target = txtGuida->source().resolved(link);
        if (target.isLocalFile() || target.scheme().isEmpty())
            txtGuida->setSource(target);
        else
            platform().openLink(target);
    });
    QFont text = txtGuida->font();
    text.setPointSizeF(10);
    txtGuida->setFont(text);
    auto* layout = new QVBoxLayout(surface());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(txtGuida);

    QMenu* mnuVai = menuBar()->addMenu(QStringLiteral("&Vai"));
    mnuVai->setObjectName(QStringLiteral("mnuVai"));
    mnuIndietro = mnuVai->addAction(QStringLiteral("&Indietro"));
    mnuIndietro->setShortcut(QKeySequence::Back);
    mnuAvanti = mnuVai->addAction(QStringLiteral("&Avanti"));
    mnuAvanti->setShortcut(QKeySequence::Forward);
    mnuInizio = mnuVai->addAction(QStringLiteral("I&nizio della guida"));
    mnuInizio->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    mnuVai->addSeparator();
    mnuChiudi = mnuVai->addAction(QStringLiteral("&Chiudi"));
    const QList<QPair<QAction*, const char*>> names = {{mnuIndietro, "mnuIndietro"},
                                                       {mnuAvanti, "mnuAvanti"},
                                                       {mnuInizio, "mnuInizio"},
                                                       {mnuChiudi, "mnuChiudi"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QLatin1String(name));
    // The browser reports only later changes of its history, so both start disabled, matching a
    // history that is still empty.
    mnuIndietro->setEnabled(false);
    mnuAvanti->setEnabled(false);
    connect(mnuIndietro, &QAction::triggered, txtGuida, &QTextBrowser::backward);
    connect(mnuAvanti, &QAction::triggered, txtGuida, &QTextBrowser::forward);
    // The browser's home is the first source it was given, which Load makes the guide's first
    // page.
    connect(mnuInizio, &QAction::triggered, txtGuida, &QTextBrowser::home);
    connect(mnuChiudi, &QAction::triggered, this, &Form::close);
    connect(txtGuida, &QTextBrowser::backwardAvailable, mnuIndietro, &QAction::setEnabled);
    connect(txtGuida, &QTextBrowser::forwardAvailable, mnuAvanti, &QAction::setEnabled);
    // A new page arrives with its pictures unfitted though the width is the same; forgetting the
    // fitted width keeps fitPictures from returning early.
    connect(txtGuida, &QTextBrowser::sourceChanged, this, [this] {
        m_fittedTo = -1;
        fitPictures();
    });
    // The viewport is watched, not the window, because its width also changes when the vertical
    // scroll bar comes or goes.
    txtGuida->viewport()->installEventFilter(this);
    resize(960, 720);
}

void frmGuida::Load() {
    // No taller or wider than the screen, title bar included (a laptop's
    // 1366x768 less the desktop's panel).
    if (const QScreen* screen = this->screen()) {
        // With 1366x728 available the room is 1350x680, so the 960x720 set by the constructor
        // becomes 960x680.
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        resize(size().boundedTo(room));
    }
    const QString guide = guidePath();
    if (!guide.isEmpty())
        txtGuida->setSource(QUrl::fromLocalFile(guide));
    centerOnScreen();
}

bool frmGuida::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtGuida->viewport() && event->type() == QEvent::Resize)
        fitPictures();
    // The event is passed on, so the viewport still handles its own resize.
    return Form::eventFilter(watched, event);
}

void frmGuida::fitPictures() {
    QTextDocument* page = txtGuida->document();
    // The room of a line of text: the viewport less the page's margins and a
    // little air for the picture's border.
    const int room = txtGuida->viewport()->width() - int(2 * page->documentMargin()) - 8;
    // A change of height alone ends here, since only the width decides the sizes.
    if (room <= 0 || room == m_fittedTo)
        return;
    // Set before the formats change: they can alter the layout and resize the viewport, and the
    // nested call must then stop unless the width really differs.
    m_fittedTo = room;
    // Found first, then changed: a change of format may join or split the
    // fragments being walked.
    struct Change {
        int position;
        int length;
        QTextImageFormat picture;
    };
    QList<Change> changes;
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat picture = fragment.charFormat().toImageFormat();
            const QString file = txtGuida->source().resolved(QUrl(picture.name())).toLocalFile();
            // A file is read once per window; an invalid size is stored too, so an unreadable
            // picture is not tried again at each resize.
            if (!m_pictureSizes.contains(file))
                m_pictureSizes.insert(file, QImageReader(file).size());
            const QSize own = m_pictureSizes.value(file);
            if (!own.isValid())
                continue;
            // In a room of 900 a picture of 1200x600 becomes 900x450. Starting from the file's
            // size, not the shown one, lets it grow back when the window widens.
            const QSize shown =
                own.width() > room ? own.scaled(room, own.height(), Qt::KeepAspectRatio) : own;
            // Pictures already at the right size are left out, sparing the document a needless new
            // layout.
            if (int(picture.width()) == shown.width() && int(picture.height()) == shown.height())
                continue;
            picture.setWidth(shown.width());
            picture.setHeight(shown.height());
            changes.append({fragment.position(), fragment.length(), picture});
        }
    }
    QTextCursor cursor(page);
    // One edit block lays the page out once for all the changes. A new format leaves the text's
    // length alone, so the collected positions stay valid.
    cursor.beginEditBlock();
    for (const Change& change : changes) {
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.picture);
    }
    cursor.endEditBlock();
}

QString frmGuida::guidePath() {
    // Installed beside the program's share folder, or built beside the
    // program (or one folder up, for the programs of the tests).
    const QDir bin(QCoreApplication::applicationDirPath());
    // The order matters: an installed guide wins over a built one. The canonical path drops the
    // ".." parts, so relative links resolve from the real folder.
    for (const QString& candidate :
         {bin.filePath(QStringLiteral("../share/doc/dentarc/guida/index.html")),
          bin.filePath(QStringLiteral("docs/guida/index.html")),
          bin.filePath(QStringLiteral("../docs/guida/index.html"))})
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    return QString();
}

QString frmGuida::missingText() {
    return QStringLiteral(
               "Il manuale di DT si trova nella guida per l'utente, che non è installata su "
               "questo computer: può essere scaricato dal sito ") +
           QStringLiteral("www.maravel.it/dentarc");
}

// Testing the path first means no window is created for a missing guide. A window still loaded is
// shown again without a second Load, on the page it was left at.
bool frmGuida::open() {
    if (guidePath().isEmpty()) {
        platform().MsgBox(missingText(), Mb::Exclamation, Platform::defaultTitle());
        return false;
    }
    forms().show<frmGuida>();
    return true;
}
