// The save of a record set's current row: a short line of steps. The edits
// of the bound controls are made into a row change (SaveSteps), the
// archive's writer writes it, and one answer per outcome says what follows:
// the row shown as stored, a question to the user, or the same save made
// once more (over the version another chair left, as a new row in place of
// one deleted elsewhere, or on a connection opened again).

#include <QUuid>

#include "dialect.h"
#include "historytexts.h"
#include "recordset.h"
#include "rowwriter.h"
#include "savetexts.h"
#include "schema.h"
#include "storesession.h"

bool RecordSet::commitPending(int action) {
    return save(action) == SaveEnd::Saved;
}

RecordSet::SaveEnd RecordSet::save(int action) {
    if (!m_open)
        return SaveEnd::Saved;
    if (!hasCurrentRow() && !isNewRow()) {
        const SaveEnd answered = answerTypedOnNoRow();
        if (answered != SaveEnd::Again)
            return answered;
    }
    bool wanted = true;
    emit Validate(action, &wanted);
    if (!wanted)
        return dropRefusedEdits();
    SaveAttempt attempt;
    SaveEnd end;
    while ((end = saveOnce(attempt)) == SaveEnd::Again) {
    }
    return end;
}

// Values typed where the set stands on no row (past its end, on a row just
// deleted) are never dropped without the user's word.
RecordSet::SaveEnd RecordSet::answerTypedOnNoRow() {
    if (!anyTyped())
        return SaveEnd::Saved;
    const int answer = raiseError(kErrRowGone, SaveTexts::noRow());
    if (answer == ErrDiscard) {
        clearEdits();
        showCurrent();
        return SaveEnd::Saved;
    }
    if (answer != ErrSaveAsNew)
        return answer == ErrContinue ? SaveEnd::Kept : SaveEnd::Failed;
    startNewRow();
    return SaveEnd::Again;
}

// A save the window's Validate handler refused: its edits are dropped, and
// a new row is not stored.
RecordSet::SaveEnd RecordSet::dropRefusedEdits() {
    if (SaveSteps::hasEdits({m_bindings, m_row, isNewRow()}))
        showCurrent();
    leaveNewRow();
    return SaveEnd::Saved;
}

RecordSet::SaveEnd RecordSet::saveOnce(SaveAttempt& attempt) {
    Values::Refusal refusal;
    const QHash<QString, QVariant> known =
        attempt.replacing ? m_session->knownRow(attempt.replacing) : QHash<QString, QVariant>();
    std::optional<RowChange> change = SaveSteps::changeFromEdits(
        {m_bindings, m_row, isNewRow(), attempt.replacing != 0, &known}, &refusal);
    if (refusal.number != 0) {
        raiseError(refusal.number, refusal.text);
        return SaveEnd::Failed;
    }
    if (!change) {
        // A new row nobody typed into is not stored.
        leaveNewRow();
        if (attempt.showAfter) {
            invalidateRow();
            showCurrent();
        }
        return SaveEnd::Saved;
    }
    // A server that was lost is asked again first; until it answers the
    // typed values stay in the window.
    if (!reconnected(true))
        return SaveEnd::Failed;
    stamp(&*change);
    const RowWritten written = m_writer->write(*change);
    switch (written.kind) {
        case RowWritten::Kind::Written:
            return rowWritten(written, attempt);
        case RowWritten::Kind::ChangedElsewhere:
            return answerChangedElsewhere(*change, written, attempt);
        case RowWritten::Kind::Gone:
            return answerGone(*change, attempt);
        case RowWritten::Kind::Failed:
            break;
    }
    return answerFailure(written, attempt);
}

// What the writer needs beside the values: the row and the version it was
// read at and the conflicts answered for it, or a new row's own key.
void RecordSet::stamp(RowChange* change) {
    if (isNewRow()) {
        // A new row is known by a key of its own from its first save on, so
        // that a save made again after the server's answer was lost finds
        // the row the first one wrote instead of adding a twin.
        if (m_newRowKey.isNull())
            m_newRowKey = QUuid::createUuid();
        change->key = m_newRowKey;
        return;
    }
    change->id = m_keys[m_pos];
    if (versioned()) {
        ensureRow();
        change->version = m_row.value(QStringLiteral("versione")).toLongLong();
    }
    if (change->id == m_settledFor)
        change->notes = m_settled;
}

// Another chair saved this patient since this window read it: what was
// typed here is not written over it unseen. A field that only one of the
// two changed keeps that change; where both did, the user sees both and
// chooses. Without an answer the values stay in the controls.
RecordSet::SaveEnd RecordSet::answerChangedElsewhere(const RowChange& change,
                                                     const RowWritten& written,
                                                     SaveAttempt& attempt) {
    const SaveSteps::Conflicts found =
        SaveSteps::findConflicts(change, written.theirs, m_row, m_rowLoaded);
    // A field typed back to what it was takes the other chair's value.
    for (const QString& column : found.unchangedHere)
        dropEdits(column);
    if (found.columns.isEmpty())
        return saveOverVersion(written.version, attempt);
    m_settled.clear();  // an earlier answer no longer stands
    const int answer = askAboutConflicts(found.shown, change);
    const QList<bool> keepHere = m_keepHere;
    m_keepHere.clear();
    if (answer == ErrOverwrite || answer == ErrMerge) {
        // The fields given to the other chair are no longer typed here; the
        // rest goes over the version the user was shown (a later one asks
        // again). The history keeps both values and the choice.
        QStringList givenUp;
        m_settled = SaveSteps::settle(change, written.theirs, found.columns, answer == ErrOverwrite,
                                      keepHere, &givenUp);
        m_settledFor = change.id;
        for (const QString& column : std::as_const(givenUp))
            dropEdits(column);
        return saveOverVersion(written.version, attempt);
    }
    if (answer == ErrDiscard) {
        clearEdits();
        invalidateRow();
        showCurrent();
        return SaveEnd::Saved;
    }
    return answer == ErrContinue ? SaveEnd::Kept : SaveEnd::Failed;
}

int RecordSet::askAboutConflicts(const QList<FieldConflict>& shown, const RowChange& change) {
    QStringList captions, pictures;
    QVariantList here, there;
    for (const FieldConflict& c : shown)
        if (!c.picture) {
            captions << c.caption;
            here << c.here;
            there << c.there;
        }
    for (const auto& picture : change.pictures)
        pictures << picture.first->name;
    m_conflicts = shown;
    m_keepHere.clear();
    const int answer = raiseError(kErrChangedElsewhere,
                                  SaveTexts::changedElsewhere(captions, here, there, pictures));
    m_conflicts.clear();
    return answer;
}

// The save is made again over the version the other chair left, and the
// row is then shown as stored: the fields it changed show its values.
RecordSet::SaveEnd RecordSet::saveOverVersion(qint64 version, SaveAttempt& attempt) {
    m_row.insert(QStringLiteral("versione"), version);
    attempt.showAfter = true;
    return SaveEnd::Again;
}

// The row was deleted by another window or another program. Every attempt
// says so, and the window's handler may answer with the user's choice: the
// values as a new row, or dropped. Without an answer they stay in the
// controls.
RecordSet::SaveEnd RecordSet::answerGone(const RowChange& change, SaveAttempt& attempt) {
    const int answer =
        raiseError(kErrRowGone, SaveTexts::rowGone(m_session->deletedHere(change.id),
                                                   m_session->deletedByChair(change.id)));
    if (answer == ErrDiscard) {
        clearEdits();
        m_session->noteDeleted(m_keys[m_pos]);
        m_place = RowPlace::Deleted;
        return SaveEnd::Saved;
    }
    if (answer != ErrSaveAsNew)
        return answer == ErrContinue ? SaveEnd::Kept : SaveEnd::Failed;
    if (!m_readsWhole) {
        m_keys.remove(m_pos);
        m_pos = std::min(m_pos, int(m_keys.size()) - 1);
    }
    // The row's values, read before, go with the new row.
    m_place = RowPlace::New;
    m_newRowKey = QUuid();
    attempt.replacing = change.id;
    return SaveEnd::Again;
}

// Nothing was written. On a server that restarted in between, or that said
// so on a new connection after the answer to the COMMIT was lost, the whole
// save is made again, once.
RecordSet::SaveEnd RecordSet::answerFailure(const RowWritten& written, SaveAttempt& attempt) {
    if (!attempt.retried && ((written.lost && written.reconnected) || retryOnNewConnection())) {
        attempt.retried = true;
        return SaveEnd::Again;
    }
    raiseFailure(written.failure, true);
    return SaveEnd::Failed;
}

// The row is stored: the controls hold no edit, and the set stands on the
// row written, a new one placed among the keys.
RecordSet::SaveEnd RecordSet::rowWritten(const RowWritten& written, const SaveAttempt& attempt) {
    m_settled.clear();
    clearEdits();
    notePendingChange();
    const bool added = isNewRow();
    if (added) {
        m_place = RowPlace::Stored;
        m_newRowKey = QUuid();
        m_session->noteAdded(written.id);
        m_pos = SaveSteps::placeNewKey(&m_keys, &m_keysSorted, m_readsWhole, written.id);
        m_lastModified = written.id;
    } else {
        m_noticeGivenFor = 0;
        m_lastModified = m_keys[m_pos];
    }
    invalidateRow();
    if (m_readsWhole)
        reloadResultRow(m_pos);
    if (added)
        emit RowAdded(written.id, attempt.replacing);
    if (attempt.showAfter)
        showCurrent();
    if (!written.outside.isEmpty())
        raiseError(kNoticeChangedOutside, History::changedOutside(written.outside));
    return SaveEnd::Saved;
}

bool RecordSet::anyTyped() const {
    for (FieldBinding* b : std::as_const(m_bindings))
        if (b->editSerial() != 0)
            return true;
    return false;
}

void RecordSet::clearEdits() {
    for (FieldBinding* b : std::as_const(m_bindings))
        b->clearEdit();
}

// What was typed into the column's controls is dropped.
void RecordSet::dropEdits(const QString& column) {
    for (FieldBinding* b : std::as_const(m_bindings)) {
        const ColumnDef* def = Schema::find(b->column());
        if ((def ? def->name : b->column()).compare(column, Qt::CaseInsensitive) == 0)
            b->clearEdit();
    }
}

bool RecordSet::commitForMove(int action) {
    m_lastError = 0;
    m_lastErrorText.clear();
    const SaveEnd end = save(action);
    if (end == SaveEnd::Saved)
        return true;
    // The user, asked about a row saved or deleted elsewhere, chose to keep
    // the window as it is: the move stops without another word.
    if (end == SaveEnd::Kept)
        return false;
    m_lastError = kErrCancelled;
    m_lastErrorText = SaveTexts::cancelled();
    return false;
}

bool RecordSet::Delete() {
    if (isNewRow()) {
        leaveNewRow();
        invalidateRow();
        showCurrent();
        return true;
    }
    if (!hasCurrentRow()) {
        raiseError(kErrNoCurrentRow, SaveTexts::noCurrentRow());
        return false;
    }
    QSqlError failure;
    const auto settingsKey = settingsRowKey(&failure);
    if (!settingsKey) {
        raiseFailure(failure);
        return false;
    }
    if (*settingsKey == m_keys[m_pos]) {
        raiseError(kErrSettingsRow, SaveTexts::settingsRow());
        return false;
    }
    bool proceed = true;
    emit Validate(ActionDelete, &proceed);
    if (!proceed)
        return false;
    if (!removeCurrent())
        return false;
    if (m_readsWhole) {
        const qsizetype width = m_result.columns.size();
        m_result.values.remove(qsizetype(m_pos) * width, width);
        --m_result.count;
    }
    m_session->noteDeleted(m_keys[m_pos]);
    m_keys.remove(m_pos);
    m_place = RowPlace::Deleted;
    m_row.clear();
    showCurrent();
    return true;
}

// The deletion of the current row, believed done only when the server said
// so; one the server, asked on a new connection, says it did not do is made
// again, once.
bool RecordSet::removeCurrent() {
    RowRemoved removed = m_writer->remove(m_keys[m_pos]);
    if (!removed.done && removed.lost && removed.reconnected)
        removed = m_writer->remove(m_keys[m_pos]);
    if (removed.done)
        return true;
    if (removed.lost)
        raiseError(kErrServerLost, SaveTexts::serverLost(false));
    else
        raiseFailure(removed.failure);
    return false;
}

bool RecordSet::UpdateRecord() {
    if (!m_open || !commitPending(ActionUpdate))
        return false;
    invalidateRow();
    showCurrent();
    return true;
}

bool RecordSet::Commit() {
    if (!m_open || !commitForMove(ActionUpdate))
        return false;
    invalidateRow();
    showCurrent();
    return true;
}

bool RecordSet::Close() {
    return commitPending(ActionClose);
}
