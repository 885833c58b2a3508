/*
 * Places several record sets on one patient, the card first and only after its own row is saved.
 */
#include "sync.h"

#include "recordset.h"
#include "schema.h"

bool SeekPatient(RecordSet& set, const QString& idText) {
    set.setIndex(Schema::kPrimaryKey);
    return set.Seek(QStringLiteral("="), idText);
}

bool SyncCurrentPatient(RecordSet& card, const QString& idText,
                        std::initializer_list<RecordSet*> others, bool stepBackAtEnd) {
    QString id = idText.trimmed();
    // Read before MoveNext(), which leaves the new row.
    const bool wasNew = card.isNewRow();
    if (!card.MoveNext())
        return false;
    if (stepBackAtEnd && card.Eof() && !card.MovePrevious())
        return false;
    if (id.isEmpty() && wasNew && card.LastModified().isValid())
        id = card.LastModified().toString();
    if (!SeekPatient(card, id))
        return false;
    bool ok = true;
    // The seek comes before "&& ok", so one failure does not keep the remaining sets from being
    // placed.
    for (RecordSet* other : others)
        ok = SeekPatient(*other, id) && ok;
    return ok;
}
