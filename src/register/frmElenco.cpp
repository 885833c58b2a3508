#include "frmElenco.h"

#include "database.h"
#include "recordset.h"
#include "schema.h"

frmElenco::frmElenco() {
    setWindowTitle(QStringLiteral("Elenco"));
    Data1 = new RecordSet(Database::current()->connection(), RecordSet::Cursor::Dynaset,
                          Schema::kPatientView, this);
    Data1->setObjectName(QStringLiteral("Data1"));
}

void frmElenco::Load() {
    Data1->Refresh();
}
