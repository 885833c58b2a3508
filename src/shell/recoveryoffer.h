#pragma once

#include <QList>

#include "recovery.h"

class Database;

// The offer, at start, of the values typed in a run that did not end in
// order: each field with its caption, the value kept and the value stored
// now, as the user reads them; a field stored again after it was typed is a
// conflict and goes back only on the user's word.
namespace RecoveryOffer {

// Shows the offer when the archive keeps values of this workstation; the
// entries the user leaves for a later start are returned.
QList<Recovery::Entry> offer(Database& db);

// A value as the user reads it: dates as dates, ticks as Sì or No, rich
// text as text, shortened when long. `stored` tells a stored form from a
// typed one.
QString readable(const QString& column, const QVariant& value, bool stored);

}  // namespace RecoveryOffer
