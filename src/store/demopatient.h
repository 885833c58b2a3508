#pragma once

#include <QSqlDatabase>
#include <QString>

// The first row of a new archive: the demonstration patient, which also
// holds the practice's settings (letterhead, coefficient, the payment notes'
// code), with the sample radiograph as its first image.
namespace DemoPatient {

// Makes the sample radiograph one of the program's resources
// (":/samples/opt_sample.jpg"); once is enough.
void registerSample();

// Inside the caller's transaction; false with the storage's description.
bool insert(QSqlDatabase& db, QString* error);

}  // namespace DemoPatient
