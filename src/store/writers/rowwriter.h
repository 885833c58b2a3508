#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <memory>

#include "history.h"

struct ColumnDef;
class StoreSession;

// What a save writes of one patient: the row's own columns and its
// pictures, which live in their own table.
struct RowChange {
    bool isNew = false;
    qint64 id = 0;         // the row written; none for a new row
    qint64 version = 0;    // the version the row had when it was read (a server's)
    QUuid key;             // a new row's own key, the same for every attempt to save it
    QStringList columns;   // the row's own columns, quoted
    QVariantList values;   // their stored values
    QStringList captions;  // what the user knows each column by
    QList<QPair<const ColumnDef*, QByteArray>> pictures;  // empty bytes: removed
    QString origin;               // why, when not typed: History::kRecovered
    QList<History::Entry> notes;  // entries of the history written before the change's own
};

// How a save ended.
struct RowWritten {
    enum class Kind {
        Written,           // all of it is stored
        Gone,              // the row was deleted elsewhere: nothing is stored
        ChangedElsewhere,  // another chair saved the row since it was read: nothing is stored
        Failed,            // the storage failed: nothing is stored
    };
    Kind kind = Kind::Failed;
    qint64 id = 0;        // the row's ID, a new row's as the database gave it
    qint64 version = 0;   // written: the row's version now; changed elsewhere: the one found
    QVariantList theirs;  // changed elsewhere: what the row holds now in the columns
    QSqlError failure;
    // Written: the fields whose stored value its history did not know of
    // (changed by other hands), recorded before the save's own entries.
    QList<History::Entry> outside;
    // Failed: the connection to the server was lost on the way. The server,
    // asked again on a new connection, said that nothing was stored; or it
    // did not answer at all (`reconnected` false).
    bool lost = false;
    bool reconnected = false;
};

// How a deletion ended.
struct RowRemoved {
    bool done = false;
    QSqlError failure;
    bool lost = false;  // as RowWritten::lost
    bool reconnected = false;
};

// Writes and deletes the patients' rows of one archive, each save in one
// transaction: all of it or nothing. A save is a short line of steps, the
// same on every database: begin, write the row, write its pictures, write
// its history, commit, and only then note what the commit made true. Each
// database's writer fills the steps in: the file's writes its history in
// the same transaction, the server's lets its triggers write it and knows
// of versions and of the other chairs.
class RowWriter {
public:
    // The writer for the database behind the connection.
    static std::unique_ptr<RowWriter> forConnection(const QSqlDatabase& db, StoreSession* session);
    virtual ~RowWriter() = default;

    // Whether the rows carry a version that a save checks: the record set
    // then reads it with each row and hands it back with the change.
    virtual bool versioned() const { return false; }

    RowWritten write(const RowChange& change);
    // Deletes a patient and its pictures.
    RowRemoved remove(qint64 id);

protected:
    RowWriter(const QSqlDatabase& db, StoreSession* session) : m_db(db), m_session(session) {}

    // What the commit's failure means for what was sent.
    enum class CommitOutcome {
        Committed,     // the server stored it: its answer was lost on the way
        NotCommitted,  // nothing of it is stored
        Unknown,       // the server does not answer: nobody can tell yet
    };

    // Inside the transaction, before the row is written.
    virtual bool beginChange(const RowChange& change, QSqlError* failure) = 0;
    // Inside the transaction: the row's own columns.
    virtual RowWritten writeRow(const RowChange& change) = 0;
    // Inside the transaction, after the row and its pictures: the history.
    virtual bool finishChange(const RowChange& change, qint64 id, QSqlError* failure) = 0;
    // Inside the transaction of a deletion, before and after the row goes.
    virtual bool beginRemoval(qint64 id, QSqlError* failure) = 0;
    virtual bool finishRemoval(qint64 id, QSqlError* failure) = 0;
    // The entries of the values found changed by other hands in the change
    // being written.
    virtual QList<History::Entry> outsideChanges() const { return {}; }
    // After a COMMIT that failed.
    virtual CommitOutcome outcomeOfFailedCommit(bool* reconnected) {
        *reconnected = false;
        return CommitOutcome::NotCommitted;
    }
    // After the commit of a save: what the server now holds as this
    // program's own.
    virtual void confirmed(const RowWritten& /*written*/) {}

    // A new row with its columns; its ID goes to `written`.
    bool insertRow(const RowChange& change, RowWritten* written);

    QSqlDatabase m_db;
    StoreSession* m_session;

private:
    bool writePictures(qint64 id, const RowChange& change, QSqlError* failure);
    bool deleteRow(qint64 id, QSqlError* failure);
    void nameMissingHistory(QSqlError* failure) const;
    // Commits; a failed COMMIT is asked about before it is called a failure.
    CommitOutcome commit(QSqlError* failure, bool* reconnected);
};
