#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The head of an archive's chain of changes: how many entries, the first
// (which tells one archive's history from another's) and the last. It is
// what a witness outside the archive keeps: a copy holds it in its own
// history, a workstation writes it down in its settings.
namespace History {

struct Head {
    bool present = false;  // whether the archive has a history table
    qint64 entries = 0;
    QString firstHash;  // empty: no entry
    qint64 lastId = 0;
    QString lastHash;

    // "N ID HASH FIRST", as a workstation's settings keep it, and back.
    QString text() const;
    static std::optional<Head> fromText(const QString& text);
};

// The head of an archive's history; nothing when it cannot be read.
std::optional<Head> headOf(const QSqlDatabase& db);

// What an archive's history is, beside a head a witness saw.
enum class Beside {
    Extends,       // every entry the witness saw is there, as it saw it
    OtherHistory,  // another archive's history (another first entry): not judged
    Shortened,     // entries the witness saw are missing or changed
    Removed,       // the archive has no history any more
    Unreadable,    // the entry the witness saw last could not be read
};
Beside compare(const QSqlDatabase& db, const Head& archive, const Head& witness);

// Whether the last entries of the chain follow each other (the start's
// quick look at the tail; the whole chain is the check's). The first entry
// that does not goes to `broken`; nothing when they cannot be read.
std::optional<bool> tailHolds(const QSqlDatabase& db, int entries, qint64* broken);

}  // namespace History
