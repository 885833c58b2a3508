#pragma once

#include <QString>

// What kept an archive from opening.
enum class ArchiveProblem {
    None,
    Busy,        // another program holds the file: trying again may succeed
    ReadOnly,    // the file cannot be written
    Folder,      // a folder stands where the file should be
    Unreadable,  // the file cannot be read
    NotDentarc,  // a file of another kind
    Damaged,     // a Dentarc archive that cannot be read whole
    Create,      // a new archive could not be made
    Upgrade,     // an older archive could not be brought up to date
    Newer,       // an archive of a newer version of the program
    Server,      // the server cannot be reached or refuses the user
    Password,    // the server wants a password that was not given, or another
};

// An opening that failed: what kept it from succeeding, and the Italian
// message that says so.
struct ArchiveFailure {
    ArchiveProblem problem = ArchiveProblem::None;
    QString message;
};
