#include "frmCartellaClinica.h"

#include <QLabel>

#include "database.h"
#include "datahandlers.h"
#include "recordset.h"
#include "vb.h"

frmCartellaClinica::frmCartellaClinica() {
    setWindowTitle(QStringLiteral("Cartella clinica"));
    Data1 = new RecordSet(Database::current()->connection(), RecordSet::Cursor::Table,
                          QStringLiteral("Pazienti"), this);
    Data1->setObjectName(QStringLiteral("Data1"));
    DataHandlers::connectCommon(Data1);
    Label49 = new QLabel(surface());
    Label49->setObjectName(QStringLiteral("Label49"));
    Label49->setGeometry(Vb::rect(6930, 120, 375, 255));
    Label48 = new QLabel(surface());
    Label48->setObjectName(QStringLiteral("Label48"));
    Label48->setGeometry(Vb::rect(7770, 120, 255, 255));
}

void frmCartellaClinica::Load() {
    Data1->Refresh();
}

void frmCartellaClinica::showWindow() {
    showMaximized();
}
