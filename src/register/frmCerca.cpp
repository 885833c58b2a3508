#include "frmCerca.h"

frmCerca::frmCerca() {
    setWindowTitle(QStringLiteral("Cerca paziente"));
}
