#include "frmCerca.h"

#include "database.h"
#include "recordset.h"
#include "schema.h"

frmCerca::frmCerca() {
    setWindowTitle(QStringLiteral("Cerca paziente"));
    Data1 = new RecordSet(Database::current()->connection(), RecordSet::Cursor::Dynaset,
                          Schema::kTable, this);
    Data1->setObjectName(QStringLiteral("Data1"));
}

void frmCerca::Load() {
    Data1->Refresh();
}
