/*
 * Places other record sets on the card's patient; the card is committed first, because its save
 * can change the ID to seek.
 */
#include "sync.h"

#include "recordset.h"
#include "schema.h"

bool SeekPatient(RecordSet& set, const QString& idText) {
    // A table cursor refuses to seek by another index.
    set.setIndex(Schema::kPrimaryKey);
    return set.Seek(QStringLiteral("="), idText);
}

std::optional<qint64> SyncCurrentPatient(RecordSet& card,
                                         std::initializer_list<RecordSet*> others) {
    if (!card.Commit() || !card.hasCurrentRow())
        return std::nullopt;
    const qint64 id = card.Bookmark().toLongLong();
    for (RecordSet* other : others)
        SeekPatient(*other, QString::number(id));
    return id;
}
