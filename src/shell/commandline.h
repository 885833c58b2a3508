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

bool isHeadless(const QStringList& arguments);
int run(const QStringList& arguments);

}  // namespace CommandLine
