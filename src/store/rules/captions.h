#pragma once

#include <QString>

// What the user knows each column of the patients' archive by: the caption
// its control shows in the windows, and the tab of each picture. Windows
// name their bound controls by it (for a screen reader, in messages), and
// the history of the changes names fields by it, also where no window
// wrote the entry (the start of a history, a deletion, a server's trigger).
namespace Captions {

// The caption of a column (found without regard to case); the column's own
// name when it has none of its own.
QString of(const QString& column);

// Whether the column has a caption of its own in this table.
bool known(const QString& column);

}  // namespace Captions
