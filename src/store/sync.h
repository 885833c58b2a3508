#pragma once

#include <QString>
#include <initializer_list>

class RecordSet;

// Hands the current patient of the card to other screens: commits the card's
// pending edits by moving on (save on move), seeks the card back onto the same
// ID and seeks each of the other record sets onto it. With stepBackAtEnd the
// card steps back when the move went past its last row. A new row has no ID
// until it is saved; its ID is then taken from the row just written.
// Returns false when the card's row could not be saved (the card's set then
// reports 3426 through lastError()).
bool SyncCurrentPatient(RecordSet& card, const QString& idText,
                        std::initializer_list<RecordSet*> others, bool stepBackAtEnd = false);

// Places a record set on a patient without committing anything first: the
// search, the list and the chart use it.
bool SeekPatient(RecordSet& set, const QString& idText);
