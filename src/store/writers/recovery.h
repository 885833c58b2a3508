#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class StoreSession;

// Typed values not yet saved, kept in the archive while the program runs so
// that a crash, a power cut or a lost display does not lose them: the next
// start offers to put them back on their patients. One record per window and
// run of the program on a workstation, replaced in place as the typing goes
// on; an orderly end leaves none.
namespace Recovery {

struct Entry {
    QString source;      // the window and its record set, "frmScheda.Data1"
    QString run;         // the run of the program they were typed in
    qint64 patient = 0;  // the row's ID; 0 for a new patient not yet stored
    QString surname;     // the patient's names as the window showed them
    QString firstName;
    QStringList order;     // the columns typed, in the window's order
    QVariantMap values;    // column -> value as typed (shown form)
    QVariantMap captions;  // column -> the caption the user knows it by
    QVariantMap base;      // column -> value stored when the window read it
    qint64 version = 0;    // the row's version then (a server's rows)
    QDateTime when;
    // The run ended in order (shutdown, closed session) without being able
    // to save them; otherwise it stopped without warning.
    bool orderlyEnd = false;

    QString name() const { return (surname + QLatin1Char(' ') + firstName).trimmed(); }
};

// This run's name, given to the entries it keeps.
QString thisRun();

// The workstation whose records these are, as their keys begin: on a server
// that several chairs share, each keeps and finds only its own (by the
// installation's identifier, never by host and account names); a file has
// one workstation at a time (empty).
QString station(const QSqlDatabase& db);

// Makes the archive keep `entries` and nothing else of this workstation: each
// entry's record is written in place, the others removed.
bool keep(QSqlDatabase db, const QList<Entry>& entries, QString* error = nullptr);
// What the archive keeps of this workstation, oldest first.
QList<Entry> kept(QSqlDatabase db);

// A field to put back: its value kept and the one stored now. A conflict is
// a field whose stored value changed after the kept one was typed.
struct Field {
    QString column;
    QString caption;
    QVariant kept;    // as typed
    QVariant stored;  // stored form, now
    bool conflict = false;
};

// An entry as it stands against the archive now.
struct Review {
    Entry entry;
    bool exists = false;  // the patient is still there
    qint64 version = 0;   // its version now (a server's)
    QList<Field> fields;  // in the window's order
    bool hasConflicts() const;
};
QList<Review> review(QSqlDatabase db, const QList<Entry>& entries);

// Puts the values back, each entry in one transaction through the archive's
// row writer (on a server, at the version read by the review, so another
// chair's later save is never overwritten unseen): a conflicting field only
// with `takeConflicts`; a patient that no longer exists, or a new one,
// becomes a new row (not without a surname or a first name). Entries that
// could not be put back go to `left`; `problems` says why, in Italian.
bool restore(QSqlDatabase db, StoreSession* session, const QList<Review>& reviews,
             bool takeConflicts, QStringList* problems, QList<Entry>* left);

// Empties this workstation's record.
bool forget(QSqlDatabase db, QString* error = nullptr);

}  // namespace Recovery
