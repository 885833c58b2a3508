#pragma once

#include <QString>
#include <QStringList>

// A copy put in place of the archive file: brought in beside it and checked
// before anything is replaced, then swapped in with the archive set aside
// as it was, with every file of the storage that lies beside it.
namespace Restore {

// A copy brought in beside the archive, checked, waiting to take its place.
struct Incoming {
    QString path;  // "<archive>.ripristino"
    qint64 patients = 0;
    QString named;  // how the copy is named to the user
    // What the check of the copy's history found altered (its chain or the
    // rows it rebuilds); empty when the history holds.
    QString historyFinding;
};

// What bringing a copy in came to: the copy ready, or why it is refused
// (in Italian, saying the archive was not touched).
struct Preparation {
    bool ok = false;
    Incoming incoming;
    QString message;
};

// How a copy is named to the user: "la copia del 13/12/2026 08:15:00" for
// a copy dated in its name, else "la copia \"/percorso/file.db\"".
QString nameOf(const QString& copyPath);

// The files of the storage that may lie beside an archive: the journal of
// an interrupted save, the write-ahead log and its index.
const QStringList& companionSuffixes();

// Brings a copy in beside the archive and checks it: the file is there, is
// this program's and of a version it knows; the journal of an interrupted
// save that comes with it is played back and a write-ahead log merged, so
// that the file brought in stands alone; then the storage's integrity, the
// schema and the history (its chain and the rows it rebuilds). Nothing of a
// refused copy is left behind, and the archive is never touched.
Preparation prepare(const QString& archivePath, const QString& copyPath);

// Removes what `prepare` brought in.
void discard(const Incoming& incoming);

// Puts the copy brought in in place of the archive. The archive is set
// aside as it is, each of its companions beside it under the same new name
// ("<archive>.messo-da-parte-<moment>", with "-journal", "-wal", "-shm"),
// so that it opens as it was; the copy takes the archive's name with no
// companion beside it. When a step fails, what was moved goes back.
// `aside` gets the name of the archive set aside (empty when there was
// none).
bool swapIn(const QString& archivePath, const Incoming& incoming, QString* aside, QString* reason);

// Undoes `swapIn`: the file put in place is removed, with its companions,
// and the archive set aside goes back.
void putBack(const QString& archivePath, const QString& aside);

// Removes an archive set aside, with its companions.
void removeSetAside(const QString& aside);

// The refusal of a copy whose history was found altered, and the question
// that puts it in place all the same.
QString alteredRefusal(const Incoming& incoming);
QString alteredQuestion(const Incoming& incoming);

}  // namespace Restore
