/*
 * Reduces the chain of changes to a small head, its count with the hashes of its two ends and the
 * ID of the last, and judges an archive against a head recorded earlier. headOf reads the head
 * from the database, text and fromText carry it through a single string, and compare sets the
 * archive's head beside the witness's, going back to the table for one entry. tailHolds stands
 * apart from these: it recomputes the hashes of the last entries only.
 */
#include "historyhead.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "historyparts.h"

namespace History {

QString Head::text() const {
    // An empty hash is written as a dash, so the head of an empty history reads "0 0 - -";
    // fromText turns the dash back into an empty string.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(entries)
        .arg(lastId)
        .arg(lastHash.isEmpty() ? QStringLiteral("-") : lastHash,
             firstHash.isEmpty() ? QStringLiteral("-") : firstHash);
}

std::optional<Head> Head::fromText(const QString& text) {
    // The split keeps empty parts, so a doubled or trailing space gives more than four parts and
    // the text is refused.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 4)
        return std::nullopt;
    Head head;
    bool countRead = false;
    bool idRead = false;
    head.present = true;
    head.entries = parts[0].toLongLong(&countRead);
    head.lastId = parts[1].toLongLong(&idRead);
    if (!countRead || !idRead)
        return std::nullopt;
    head.lastHash = parts[2] == QLatin1String("-") ? QString() : parts[2];
    head.firstHash = parts[3] == QLatin1String("-") ? QString() : parts[3];
    return head;
}

namespace {

// The hash of the entry at one end of the chain, by `order` of its ID.
std::optional<std::pair<qint64, QString>> endOf(const QSqlDatabase& db, const char* order) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT ID, Impronta FROM %1 ORDER BY ID %2 LIMIT 1")
                    .arg(table(db), QLatin1String(order))))
        return std::nullopt;
    // An empty table is no failure: it gives ID 0 and an empty hash, while nothing is returned
    // only for a query that failed.
    if (!q.next())
        return std::pair<qint64, QString>{0, QString()};
    return std::pair{q.value(0).toLongLong(), q.value(1).toString()};
}

}  // namespace

std::optional<Head> headOf(const QSqlDatabase& db) {
    Head head;
    // The entries counted first: a table that cannot be read is not taken
    // for one that is not there.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table(db))) || !q.next()) {
        // No history is believed only of an archive whose patients read.
        QSqlQuery patients(db);
        if (present(db) ||
            !patients.exec(
                QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(Schema::kTable))) ||
            !patients.next())
            return std::nullopt;
        return head;
    }
    head.present = true;
    head.entries = q.value(0).toLongLong();
    const auto first = endOf(db, "ASC");
    const auto last = endOf(db, "DESC");
    if (!first || !last)
        return std::nullopt;
    head.firstHash = first->second;
    head.lastId = last->first;
    head.lastHash = last->second;
    return head;
}

Beside compare(const QSqlDatabase& db, const Head& archive, const Head& witness) {
    // The order of the tests matters. A witness that saw no entry can contradict nothing, and the
    // first hashes are compared before the counts, so that another archive's shorter history is
    // not reported as shortened.
    if (witness.entries == 0)
        return Beside::Extends;
    if (!archive.present || archive.entries == 0)
        return Beside::Removed;
    if (archive.firstHash != witness.firstHash)
        return Beside::OtherHistory;
    if (archive.entries < witness.entries)
        return Beside::Shortened;
    // A count at least as large does not prove that the entries are the same ones. If the witness
    // saw 10 entries ending at ID 12, an archive with 15 passes only when entry 12 is still there
    // with the recorded hash.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT Impronta FROM %1 WHERE ID = ?").arg(table(db)));
    q.addBindValue(witness.lastId);
    if (!q.exec())
        return Beside::Unreadable;
    // No row without an error means the entry is gone; an error is told apart as unreadable.
    if (!q.next())
        return q.lastError().isValid() ? Beside::Unreadable : Beside::Shortened;
    return q.value(0).toString() == witness.lastHash ? Beside::Extends : Beside::Shortened;
}

std::optional<bool> tailHolds(const QSqlDatabase& db, int entries, qint64* broken) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One entry more than asked is read, newest first inside, then turned back to ascending order
    // so that each can be checked against the one before. With `entries` 3 and IDs 1 to 10, it
    // reads 7, 8, 9 and 10 and checks the last three.
    if (!q.exec(QStringLiteral("SELECT %1 FROM (SELECT %1 FROM %2 ORDER BY ID DESC LIMIT %3) AS "
                               "tail ORDER BY ID")
                    .arg(QLatin1String(kColumns), table(db))
                    .arg(entries + 1)))
        return std::nullopt;
    std::optional<QString> previous;
    while (q.next()) {
        const Entry e = entryOf(q);
        // The entry before the tail only gives its hash.
        if (!previous) {
            previous = e.hash;
            continue;
        }
        if (hashOf(*previous, e) != e.hash) {
            *broken = e.id;
            return false;
        }
        previous = e.hash;
    }
    // The loop also ends when a fetch fails, so the error is looked at before the tail is said to
    // hold.
    if (q.lastError().isValid())
        return std::nullopt;
    return true;
}

}  // namespace History
