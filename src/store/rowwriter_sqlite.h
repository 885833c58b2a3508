#pragma once

#include "rowwriter.h"

// The rows of an archive file: one program writes it at a time (the lock),
// so a row is written as it is.
class SqliteRowWriter : public RowWriter {
public:
    SqliteRowWriter(const QSqlDatabase& db, StoreSession* session) : RowWriter(db, session) {}

protected:
    RowWritten writeRow(const RowChange& change) override;
};
