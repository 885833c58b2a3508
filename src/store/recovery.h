#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Typed values not yet saved, kept in the archive while the program runs so
// that a crash, a power cut or a lost display does not lose them: the next
// start offers to put them back on their patients. One entry per record set
// that holds edits; an orderly end leaves the table empty.
namespace Recovery {

struct Entry {
    QString source;        // the window and its record set, "frmScheda.Data1"
    qint64 patient = 0;    // the row's ID; 0 for a new patient not yet stored
    QString name;          // the patient's surname and first name, as shown
    QVariantMap values;    // column -> value as typed
    QVariantMap captions;  // column -> the caption the user knows it by
    QDateTime when;
};

// The workstation whose records these are, as their keys begin: on a server
// that several chairs share, each keeps and finds only its own; a file has
// one (empty).
QString station(const QSqlDatabase& db);

// Replaces what the archive keeps with `entries` (none: empties it).
bool keep(QSqlDatabase db, const QList<Entry>& entries, QString* error = nullptr);
// What the archive keeps, oldest first.
QList<Entry> kept(QSqlDatabase db);

// The entries as the user reads them in the offer: one line per patient.
QString describe(const QList<Entry>& entries);

// Puts the values back on their patients in one transaction: a patient that
// no longer exists, or a new one, becomes a new row (not without a surname
// or a first name). `problems` lists what could not be put back, in Italian.
bool restore(QSqlDatabase db, const QList<Entry>& entries, QStringList* problems);

}  // namespace Recovery
