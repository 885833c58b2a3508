#include "frmElenco.h"

frmElenco::frmElenco() {
    setWindowTitle(QStringLiteral("Elenco"));
}
