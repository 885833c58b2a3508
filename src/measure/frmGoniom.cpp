#include "frmGoniom.h"

#include <QAction>
#include <QMenuBar>

frmGoniom::frmGoniom() {
    setWindowTitle(QStringLiteral(
        "Dentarc Software per implantologia e gestione clinica del paziente protesizzato con "
        "impianti"));
    mnuCC = menuBar()->addAction(QStringLiteral("Cartella Clinica"));
    mnuCC->setObjectName(QStringLiteral("mnuCC"));
}

void frmGoniom::showWindow() { showMaximized(); }
