#include "frmPunti.h"

#include "database.h"
#include "datahandlers.h"
#include "recordset.h"

frmPunti::frmPunti() {
    setWindowTitle(QStringLiteral("Punti cefalometrici"));
    Data1 = new RecordSet(Database::current()->connection(), RecordSet::Cursor::Table,
                          QStringLiteral("Pazienti"), this);
    Data1->setObjectName(QStringLiteral("Data1"));
    DataHandlers::connectCommon(Data1);
}

void frmPunti::Load() {
    Data1->Refresh();
}
