#include "frmGuida.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTextBrowser>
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
    mnuIndietro->setEnabled(false);
    mnuAvanti->setEnabled(false);
    connect(mnuIndietro, &QAction::triggered, txtGuida, &QTextBrowser::backward);
    connect(mnuAvanti, &QAction::triggered, txtGuida, &QTextBrowser::forward);
    connect(mnuInizio, &QAction::triggered, txtGuida, &QTextBrowser::home);
    connect(mnuChiudi, &QAction::triggered, this, &Form::close);
    connect(txtGuida, &QTextBrowser::backwardAvailable, mnuIndietro, &QAction::setEnabled);
    connect(txtGuida, &QTextBrowser::forwardAvailable, mnuAvanti, &QAction::setEnabled);
    resize(960, 720);
}

void frmGuida::Load() {
    const QString guide = guidePath();
    if (!guide.isEmpty())
        txtGuida->setSource(QUrl::fromLocalFile(guide));
    centerOnScreen();
}

QString frmGuida::guidePath() {
    // Installed beside the program's share folder, or built beside the
    // program (or one folder up, for the programs of the tests).
    const QDir bin(QCoreApplication::applicationDirPath());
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

bool frmGuida::open() {
    if (guidePath().isEmpty()) {
        platform().MsgBox(missingText(), Mb::Exclamation, Platform::defaultTitle());
        return false;
    }
    forms().show<frmGuida>();
    return true;
}
