#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What a new archive, in a file or on a server, is made with: its
// statements, and its first row, the demonstration patient, which also
// holds the practice's settings (letterhead, coefficient, the payment notes'
// code), with the sample radiograph as its first image.
namespace NewArchive {

// Runs the statements in order; false with the storage's description of the
// first that failed.
bool execute(QSqlDatabase& db, const QStringList& statements, QString* error);

// Makes the sample radiograph one of the program's resources
// (":/samples/opt_sample.jpg"); once is enough.
void registerSample();

// The demonstration patient, inside the caller's transaction; false with the
// storage's description.
bool insertDemoPatient(QSqlDatabase& db, QString* error);

}  // namespace NewArchive
