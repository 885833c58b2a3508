#include "frmCartellaClinica.h"

frmCartellaClinica::frmCartellaClinica() {
    setWindowTitle(QStringLiteral("Cartella clinica"));
}

void frmCartellaClinica::showWindow() {
    showMaximized();
}
