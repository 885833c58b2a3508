#pragma once

#include <QStringList>

// The tasks the program does without windows, for scripts (a nightly copy)
// and for machines without a display:
//
//   dentarc [--database FILE] --backup [FOLDER]  a checked copy into FOLDER,
//                                                or into the "Copia anche in"
//                                                folder of the settings
//   dentarc [--database FILE] --check            the archive's integrity
//   dentarc [--database FILE] --create           a new, empty archive
//   dentarc [--database FILE] --restore FILE     a copy put in place
//
// The copy and the check never create anything. Exit status: 0 done, 1 the
// copy or the check failed, 2 the archive or the folder cannot be found, or
// the arguments are wrong, 3 another program held the archive too long.
namespace CommandLine {

// What the arguments ask for: the windows, a task without a display, the
// help or the version; or they are wrong (`message` says how, exit 2).
struct Request {
    enum class Kind { Windows, Task, Help, Version, Wrong } kind = Kind::Windows;
    QString message;
    QString database;  // the archive: --database, or the default one
};
Request read(const QStringList& arguments);

// The text of --help, in Italian.
QString helpText();

// Runs a task; returns the exit status.
int run(const QStringList& arguments);

}  // namespace CommandLine
