#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The witnesses of an archive's history kept outside it: the copies of the
// archive (each holds the history as it was when it was made) and this
// workstation's settings (the chain's head it last saw). An archive whose
// history does not extend what a witness saw had entries removed or
// changed outside the program, however its own chain reads.
namespace Witnesses {

// What the witnesses saw and the archive no longer holds, as a clause in
// Italian naming the witness ("la copia del 12/12/2026 17:05 ha visto 175
// voci della storia delle modifiche, fino alla n. 175; l'archivio ne ha
// 174"); empty when every witness is extended. A file archive's witnesses
// are its copies (in the folder beside it and the second folder; not those
// made before a restore, nor those older than the last restore from this
// workstation) and the settings; a server's, the settings. A witness of
// another archive's history (another first entry) is not judged.
// `copyNamed` gets the copy that holds the most the archive lost, when a
// copy does.
// `unreadable` is set when the archive's history could not be read
// (nothing is then found).
QString findingFor(const QSqlDatabase& db, const QString& archive, QString* copyNamed = nullptr,
                   bool* unreadable = nullptr);

// Everything the quick look at an archive's history finds, as a clause in
// Italian: what `findingFor` finds; else a history missing where the
// archive's version has one (`path`: the file the version is read from); else
// a chain whose last entries do not follow each other. Empty when all holds.
QString quickFinding(const QSqlDatabase& db, const QString& archive, const QString& path,
                     QString* copyNamed = nullptr, bool* unreadable = nullptr);
// The same, read from a copy of the archive just made, judged against the
// archive's witnesses; nothing when the copy's history cannot be read.
std::optional<QString> quickFindingOfCopy(const QString& copyFile, const QString& archive);

// The same for an archive not open here (a file or a server's address),
// read only.
QString findingForArchive(const QString& archive, QString* copyNamed = nullptr);

// Writes the archive's head down in this workstation's settings: never over
// a head it does not extend, unless `restored` (a restore put an older
// history in place on purpose).
void record(const QSqlDatabase& db, const QString& archive, bool restored = false);
// The same, the head read from a file: a copy just made of the archive, or
// the archive just restored.
void recordFromFile(const QString& file, const QString& archive, bool restored = false);

// What a copy about to count would write down of the archive's history,
// read from the copy before it takes its name ("" when it extends nothing
// this workstation saw and must not be written); nothing when the copy's
// history cannot be read.
std::optional<QString> witnessOf(const QString& copyFile, const QString& archive);
// Writes down what `witnessOf` gave.
void write(const QString& archive, const QString& witness);

// A copy of a server's archive (a pg_dump file) witnesses the head its
// history had when the copy began: read before the copy (`headBefore`),
// written beside the copy when it is made (`writeBeside`), and in this
// workstation's settings where it extends what they saw. Nothing is read
// when the server's history cannot be.
std::optional<QString> headBefore(const QString& address);
void writeBeside(const QString& copyFile, const QString& address, const QString& head);

// The name an archive is kept by among the witnesses: its full path, or a
// server's address.
QString keyOf(const QString& archive);

}  // namespace Witnesses
