#pragma once

#include <QSqlDatabase>
#include <QString>

#include "history.h"

class StoreSession;

// A picture replaced or removed, put back from the history: the bytes the
// history kept go back into the patient's slot as a new change, recorded as
// such ("ripristinata dalla storia"); what the slot held until then is kept
// in its turn.
namespace PicturePutBack {

// The picture an entry would put back: a picture entry that replaced or
// removed one whose bytes are kept. Empty facts when there is none.
QString factsOf(const QSqlDatabase& db, const History::Entry& entry);

// Puts the picture back in the entry's patient and slot; false with the
// reason, in Italian.
bool putBack(const QSqlDatabase& db, StoreSession* session, const History::Entry& entry,
             QString* problem);

}  // namespace PicturePutBack
