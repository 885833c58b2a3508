#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <optional>

#include "dialect.h"

struct ColumnDef;
class QSqlRecord;

// The history of the changes to the patients' records: one entry per field
// changed, picture stored or removed, patient added or deleted, kept values
// put back and conflict between chairs, in the same transaction as the
// change. Each entry carries a SHA-256 over its content and the previous
// entry's, one chain per archive, so that an entry changed, removed or moved
// afterwards is found. On a file archive the program writes the entries; on
// a server the server's triggers do, for any client.
namespace History {

inline const QString kTable = QStringLiteral("Storia");

// What an entry records (its `Cosa`).
namespace Kind {
inline const QString Created = QStringLiteral("creato");      // a new patient
inline const QString Field = QStringLiteral("campo");         // a field: Prima -> Dopo
inline const QString Picture = QStringLiteral("immagine");    // a picture slot: facts before/after
inline const QString Deleted = QStringLiteral("eliminato");   // Prima: the last values (JSON)
inline const QString Start = QStringLiteral("inizio");        // Dopo: the values then (JSON)
inline const QString Conflict = QStringLiteral("conflitto");  // Prima: theirs, Dopo: here
}  // namespace Kind

// Why a change was made, when not typed and saved (`Nota`).
inline const QString kRecovered = QStringLiteral("recuperato");
inline const QString kKeptHere = QStringLiteral("tenuto di questa postazione");
inline const QString kKeptThere = QStringLiteral("tenuto dell'altra postazione");
// A value the row held that its history did not know of: written by other
// hands, found when Dentarc next saved the field, and recorded before it.
inline const QString kOutside = QStringLiteral("cambiato fuori da Dentarc");
// A picture put back from the history window.
inline const QString kPutBack = QStringLiteral("ripristinata dalla storia");

struct Entry {
    qint64 id = 0;
    QString when;  // UTC, ISO 8601 with milliseconds
    QString who;
    QString where;
    qint64 patient = 0;
    QString kind;
    QString field;    // the column, as the schema names it
    QString caption;  // what the user knew it by, when the program wrote it
    QVariant before;  // text, or null
    QVariant after;
    QString note;
    QString hash;  // hex
};

// The statements that make the table on an archive file.
QStringList fileStatements();

// The entry's hash: SHA-256 (hex) of the previous entry's hash followed by
// the entry's content, every part given by its length in UTF-8 bytes (a
// missing one as "~"), as the server's trigger computes it too.
QString hashOf(const QString& previous, const Entry& entry);

// Who works here on a file archive: the account and its full name.
QString localWho();
// Where: the installation's identifier and the host's name.
QString localWhere();

// The values of a patient's row as the history keeps them (a JSON object by
// the columns' names): every one but the counter, the pictures and nulls.
QString valuesOf(const QSqlRecord& row);

// A stored value as the history keeps it; nothing for a null or a picture.
std::optional<QString> textOf(const QVariant& stored);
// What a picture's bytes are recorded by: "KIND SIZE SHA256".
QString pictureFacts(const QByteArray& bytes);

// Writes entries at the end of the file archive's chain, inside the
// caller's transaction: when, who, where and the hash are filled here.
// False with the storage's failure.
bool append(const QSqlDatabase& db, QList<Entry> entries, QSqlError* failure);
// The same on a server, whose trigger fills them and links the chain.
bool appendForServer(const QSqlDatabase& db, const QList<Entry>& entries, QSqlError* failure);

// One entry per patient holding its values now, and one per stored picture
// giving its facts (kind, size, SHA-256): the start of the history of an
// archive that had none (an upgraded archive, a new one). Inside the
// caller's transaction.
bool start(const QSqlDatabase& db, QSqlError* failure);

// Every entry of a patient, newest first, each value whole (also where the
// archive keeps only a long text's changed lines); nothing when it cannot be
// read.
std::optional<QList<Entry>> of(const QSqlDatabase& db, qint64 patient, QSqlError* failure);
// Makes whole the values of the entries (newest first, every entry of one
// patient) that keep a long text's changed lines.
void resolveLineDiffs(QList<Entry>* entries);

// Whether the archive has a history table.
bool present(const QSqlDatabase& db);

}  // namespace History

namespace History {

// On a server: the history's table, with its index.
QStringList serverTableStatements();
// On a server: the triggers that link each entry into the chain (when, who,
// where and the hash are the server's), refuse any change to an entry, and
// write the entries of every change to the patients' rows and pictures.
QStringList serverTriggerStatements();
// On a server: one entry per patient holding its values now.
QString serverStartStatement();
// On a server: one entry per stored picture giving its facts now.
QString serverStartPicturesStatement();
// On a server: the table of the pictures replaced or removed.
QString serverPastPicturesStatement();
// On a server: the triggers' functions that changed since the history
// began (long texts kept as their changed lines, the pictures replaced or
// removed kept), made anew over those of an archive made before.
QStringList serverChangedFunctions();

}  // namespace History
