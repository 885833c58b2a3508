#pragma once

#include <QStringList>

// The tasks the program does without windows, for scripts (a nightly copy)
// and for machines without a display:
//
//   dentarc [--database FILE] --backup FOLDER   a checked copy into FOLDER
//   dentarc [--database FILE] --check           the archive's integrity
//
// An archive that does not exist yet is made by the check, as by the first
// start. Exit status: 0 done, 1 the copy or the check failed, 2 the archive
// cannot be found or made, or the arguments are wrong.
namespace CommandLine {

bool isHeadless(const QStringList& arguments);
int run(const QStringList& arguments);

}  // namespace CommandLine
