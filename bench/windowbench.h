#pragma once

// The set-up the benchmarks of the program's windows share: the Italian
// regional settings, a new archive in a throwaway folder made the current
// one, and the navigator between the windows.

#include <QString>
#include <QTemporaryDir>
#include <cstdio>

#include "database.h"
#include "navigation.h"
#include "regional.h"

namespace WindowBench {

// False, with the reason on the standard error, when the archive cannot be
// made.
inline bool openArchive(const QTemporaryDir& dir, Database& db) {
    Regional::applyItalian();
    QString error;
    if (!db.open(dir.filePath(QStringLiteral("Dentarc.db")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    Database::setCurrent(&db);
    ShellNavigator::install();
    return true;
}

}  // namespace WindowBench
