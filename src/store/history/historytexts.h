#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include "history.h"

// The history's entries as the user reads them, in Italian.
namespace History {

// A stored value of a column as the user reads it: a date as dd/MM/yyyy,
// yes or no, formatted text as its text, a picture by kind, size and
// checksum.
QString shown(const QString& column, const QVariant& text);
// An entry's value before (`after` false) or after the change, as the user
// reads it: the values of a patient added at the start or deleted, each with
// its field.
QString shownValue(const Entry& entry, bool after);
// The field of an entry as the user knows it: the caption written with it,
// else the caption the windows give its column ("Immagine 1" for Disegno1).
QString captionOf(const Entry& entry);
// What an entry says, for a window or a printout: the caption of its
// field, or what happened.
QString what(const Entry& entry);
// The local date and time of an entry, dd/MM/yyyy hh:mm:ss.
QString shownWhen(const Entry& entry);
// What an entry says with its values, on one line: "Cognome: «Rossi» →
// «Rossini»".
QString summary(const Entry& entry);
// What a save says when it found values changed by other hands (entries
// noted History::kOutside): each field with the value found and the one its
// history knew, and that the change is now recorded.
QString changedOutside(const QList<Entry>& outside);
// A patient's entries as text, for a printout: a title, then each entry
// with its time, author and workstation.
QString report(const QString& title, const QList<Entry>& entries);

}  // namespace History
