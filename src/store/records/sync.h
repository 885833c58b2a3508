#pragma once

#include <QString>
#include <initializer_list>
#include <optional>

class RecordSet;

// Hands the current patient of the card to other screens: writes the card's
// pending edits without moving (a new row gets its ID; a row deleted
// elsewhere and saved again gets a new one) and places each of the other
// record sets on the row the card stands on. The ID of that row; nothing
// when the card's row could not be saved (the card's set then reports 3426
// through lastError()) or the card stands on no patient.
std::optional<qint64> SyncCurrentPatient(RecordSet& card, std::initializer_list<RecordSet*> others);

// Places a record set on a patient without committing anything first: the
// search, the list and the chart use it.
bool SeekPatient(RecordSet& set, const QString& idText);
