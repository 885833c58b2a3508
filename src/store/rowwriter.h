#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <memory>
#include <optional>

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
};

// Writes and deletes the patients' rows of one archive, each save in one
// transaction: all of it or nothing. The file's writer and the server's
// stand behind this one face; the server's alone knows of versions and of
// the other chairs.
class RowWriter {
public:
    // The writer for the database behind the connection.
    static std::unique_ptr<RowWriter> forConnection(const QSqlDatabase& db, StoreSession* session);
    virtual ~RowWriter() = default;

    // Whether the rows carry a version that a save checks: the record set
    // then reads it with each row and hands it back with the change.
    virtual bool versioned() const { return false; }
    // Whether the server's triggers write the history of the rows; else
    // this writer does, in the same transaction.
    virtual bool serverKeepsHistory() const { return false; }

    RowWritten write(const RowChange& change);
    // Deletes a patient and its pictures; false with the storage's failure.
    bool remove(qint64 id, QSqlError* failure);

protected:
    RowWriter(const QSqlDatabase& db, StoreSession* session) : m_db(db), m_session(session) {}

    // Inside the transaction: the row's own columns.
    virtual RowWritten writeRow(const RowChange& change) = 0;
    // A new row with its columns; its ID goes to `written`.
    bool insertRow(const RowChange& change, RowWritten* written);
    // Inside the transaction of a deletion, after the row went.
    virtual bool rowRemoved(qint64 /*id*/, QSqlError* /*failure*/) { return true; }
    // Tells the server's triggers what the program knows of a change: why
    // it is made and the captions of its fields. Inside the transaction.
    virtual bool describeChange(const RowChange& /*change*/, QSqlError* /*failure*/) {
        return true;
    }
    // Whether the archive has a history to write the notes into.
    virtual bool hasHistory(QSqlError* /*failure*/) { return true; }

    QSqlDatabase m_db;
    StoreSession* m_session;

private:
    bool writePictures(qint64 id, const RowChange& change, QSqlError* failure);

    // What a file archive's row held before a change: its columns' values
    // and its pictures' facts.
    struct Before {
        QList<std::optional<QString>> values;
        QList<std::optional<QString>> pictures;
    };
    bool read(qint64 id, const RowChange& change, Before* before, QSqlError* failure);
    bool recordChange(const RowChange& change, const Before& before, qint64 id, QSqlError* failure);
    bool recordRemoval(qint64 id, QSqlError* failure);
    bool storedPicture(qint64 id, const ColumnDef* def, std::optional<QString>* facts,
                       QSqlError* failure);
};
