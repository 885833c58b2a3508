#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <optional>

#include "rowwriter.h"

// The rows of an archive file: one program writes it at a time (the lock),
// so a row is written as it is. The file's history is written here, in the
// transaction of the change it records: what the row held before, read
// first, goes with what it holds after.
class SqliteRowWriter : public RowWriter {
public:
    SqliteRowWriter(const QSqlDatabase& db, StoreSession* session) : RowWriter(db, session) {}

protected:
    bool beginChange(const RowChange& change, QSqlError* failure) override;
    RowWritten writeRow(const RowChange& change) override;
    bool finishChange(const RowChange& change, qint64 id, QSqlError* failure) override;
    bool beginRemoval(qint64 id, QSqlError* failure) override;
    bool finishRemoval(qint64 /*id*/, QSqlError* /*failure*/) override { return true; }
    QList<History::Entry> outsideChanges() const override { return m_outside; }

private:
    // What a row held: its columns' values and its pictures' facts.
    struct Facts {
        QList<std::optional<QString>> values;
        QList<std::optional<QString>> pictures;
    };
    bool read(qint64 id, const RowChange& change, Facts* facts, QSqlError* failure);
    bool readRowOf(QSqlQuery& q, const QString& columns, qint64 id, bool* found,
                   QSqlError* failure);
    bool storedPicture(qint64 id, const ColumnDef* def, std::optional<QString>* facts,
                       QSqlError* failure);
    // The fields of the change whose stored value differs from what the
    // history says was last written: each gets an entry of its own, so that
    // a save never passes off another's change as an ordinary "before".
    bool findOutside(const RowChange& change, QSqlError* failure);
    // Keeps the bytes of each picture the change replaces or removes.
    bool keepPictures(const RowChange& change, QSqlError* failure);
    // The entries of a save, from what the row held before and holds now.
    QList<History::Entry> entriesOf(const RowChange& change, const Facts& after, qint64 id) const;

    Facts m_before;  // of the change being written
    QList<History::Entry> m_outside;
};
