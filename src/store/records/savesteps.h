#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

#include "fieldbinding.h"
#include "history.h"
#include "rowwriter.h"
#include "values.h"

// A field of a refused save that both this window and another chair
// changed, as the user reads it: what was typed here, what is stored.
struct FieldConflict {
    QString caption;
    QString here;
    QString there;
    bool picture = false;
};

// The steps of a save that depend only on what they are given, so that each
// can be tried alone: the edits of the bound controls made into a row
// change; the fields of a refused save that both chairs changed; the
// history's record of the user's answer; the place of a new row's key.
namespace SaveSteps {

// What a save starts from: the bound controls and the row they were shown
// (lower-case column names, stored form).
struct EditsIn {
    const QVector<FieldBinding*>& bindings;
    const QHash<QString, QVariant>& row;
    bool isNew = false;
    // Saved as a new row in place of one deleted elsewhere: the row's values
    // go with what was typed, and so do those of `known` (every value this
    // program last read of the deleted row) that no control shows.
    bool wholeRow = false;
    const QHash<QString, QVariant>* known = nullptr;
};

// Whether anything is to be saved.
bool hasEdits(const EditsIn& in);
// The row change of the edits, the latest edit of a column winning;
// nothing when nothing was typed, or when a value cannot be stored
// (`refusal` then says why).
std::optional<RowChange> changeFromEdits(const EditsIn& in, Values::Refusal* refusal);

// The fields of a save refused because another chair saved the row since
// it was read.
struct Conflicts {
    QStringList columns;         // changed here and there: the user chooses
    QList<FieldConflict> shown;  // the same, as the user reads them
    QStringList unchangedHere;   // typed back to what was read: the other chair's stands
};
// `theirs` holds what the row holds now in the change's columns; `row` what
// this window read (`rowKnown` false when it read nothing). A value typed
// here that equals the stored one is no conflict, nor one the other chair
// left as this window read it. Pictures changed here are always asked about.
Conflicts findConflicts(const RowChange& change, const QVariantList& theirs,
                        const QHash<QString, QVariant>& row, bool rowKnown);

// The history's entries of the user's answer to a conflict: for each column
// both changed, both values and which was kept (all typed here when
// `overwrite`, else as `keepHere` says, field by field). The columns given
// to the other chair go to `givenUp`.
QList<History::Entry> settle(const RowChange& change, const QVariantList& theirs,
                             const QStringList& both, bool overwrite, const QList<bool>& keepHere,
                             QStringList* givenUp);

// Places a new row's ID among the keys and gives its position: in order
// when the keys are sorted and may be, else last (`sorted` then tells
// whether they still are).
int placeNewKey(QVector<qint64>* keys, bool* sorted, bool appendOnly, qint64 id);

}  // namespace SaveSteps
