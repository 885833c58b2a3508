#pragma once

#include <QString>
#include <functional>

// Moving a practice to a server: the archive file of this computer copied
// into an empty database on a PostgreSQL server that the chairs will share.
namespace ServerCopy {

struct Result {
    bool ok = false;
    QString message;  // what happened, in Italian
    qint64 patients = 0;
    qint64 pictures = 0;
};

// Copies every patient (with its ID), picture and recovery record of the
// archive file at `localPath` into the empty database at `address`, in one
// transaction; then the server's rows are counted and every picture's
// checksum is compared with the file's. On any failure or difference the
// transaction is rolled back and nothing stays on the server. The file is
// only read. `progress` is told the rows copied and the rows in all.
Result copy(const QString& localPath, const QString& address,
            const std::function<void(qint64 done, qint64 total)>& progress);

}  // namespace ServerCopy
