/*
 * Turns what was typed into the bound controls into one row change, and sorts out a save refused
 * because the row was changed meanwhile. hasEdits and changeFromEdits both start from latestEdits,
 * so they agree on whether there is anything to save. After a refusal, findConflicts compares the
 * change with the stored values, and its list of columns goes to settle with the user's answer.
 * The columns, captions and values of a change are matched by position throughout, while pictures
 * travel apart. No state is kept between calls.
 */
#include "savesteps.h"

#include <algorithm>

#include "savetexts.h"
#include "schema.h"

namespace SaveSteps {

namespace {

// A serial of 0 marks a value carried over from the row, not typed; changeFromEdits reads it from
// the row instead of the control.
struct Edit {
    quint64 serial = 0;
    const ColumnDef* def = nullptr;
    FieldBinding* binding = nullptr;
};

// The latest edit of each column, in the order the columns were first
// bound; with a whole row, the row's values too.
QList<Edit> latestEdits(const EditsIn& in) {
    // Maps a lower-case column name to its index in `edits`, so that a later edit takes the place
    // of the earlier one and the order stays.
    QHash<QString, int> at;
    QList<Edit> edits;
    for (FieldBinding* b : in.bindings) {
        const quint64 serial = b->editSerial();
        const ColumnDef* def = Schema::find(b->column());
        if ((serial == 0 && !in.wholeRow) || !def || def->kind == ColumnKind::Counter)
            continue;
        const QString key = def->name.toLower();
        if (serial == 0 && !in.row.contains(key))
            continue;
        const auto it = at.constFind(key);
        if (it == at.constEnd()) {
            at.insert(key, int(edits.size()));
            // Two controls on one column with serials 4 and 7 leave the 7, whichever was bound
            // first. A control nobody typed into has 0 and cannot displace a typed one.
            edits.append({serial, def, b});
        } else if (serial > edits[*it].serial) {
            edits[*it] = {serial, def, b};
        }
    }
    return edits;
}

// A column of a change by its name, without the quotes it is written with.
QString columnName(const RowChange& change, int i) {
    return Schema::unquoted(change.columns.value(i));
}

// The values of a change as the user reads them in a message: dates as the
// card shows them, formatted text as its words.
QVariantList shownInMessages(const RowChange& change, const QVariantList& stored) {
    QVariantList shown;
    for (int i = 0; i < stored.size(); ++i)
        shown << Values::inMessage(Schema::find(columnName(change, i)), stored[i]);
    return shown;
}

}  // namespace

bool hasEdits(const EditsIn& in) {
    return !latestEdits(in).isEmpty();
}

// The refusal must come in with number 0, because it is tested after each column, converted or
// not. Both "nothing typed" and "cannot be stored" return nothing; the caller tells them apart by
// that number.
std::optional<RowChange> changeFromEdits(const EditsIn& in, Values::Refusal* refusal) {
    const QList<Edit> edits = latestEdits(in);
    if (edits.isEmpty())
        return std::nullopt;
    RowChange change;
    change.isNew = in.isNew;
    // These values are already in stored form and skip toStored. Columns found among the edits are
    // left out, or they would stand twice in the change.
    if (in.wholeRow && in.known) {
        for (auto it = in.known->cbegin(); it != in.known->cend(); ++it) {
            const ColumnDef* def = Schema::find(it.key());
            const bool edited = std::any_of(edits.cbegin(), edits.cend(),
                                            [def](const Edit& e) { return e.def == def; });
            if (!def || def->kind == ColumnKind::Counter || def->kind == ColumnKind::Picture ||
                edited)
                continue;
            change.columns << Schema::quoted(def->name);
            change.captions << def->name;
            change.values << it.value();
        }
    }
    for (const Edit& e : edits) {
        const QVariant v = e.serial == 0 ? in.row.value(e.def->name.toLower())
                                         : Values::toStored(*e.def, e.binding->editedValue(),
                                                            refusal, e.binding->caption());
        if (refusal->number != 0)
            return std::nullopt;
        if (e.def->kind == ColumnKind::Picture) {
            change.pictures.append({e.def, v.toByteArray()});
        } else {
            change.columns << Schema::quoted(e.def->name);
            change.captions << e.binding->caption();
            change.values << v;
        }
    }
    return change;
}

// Values are compared in stored form only when `theirs` has one value for each of the change's and
// the row was read. Otherwise the texts shown to the user decide alone.
Conflicts findConflicts(const RowChange& change, const QVariantList& theirs,
                        const QHash<QString, QVariant>& row, bool rowKnown) {
    Conflicts found;
    const bool known = theirs.size() == change.values.size() && rowKnown;
    const QVariantList hereShown = shownInMessages(change, change.values);
    const QVariantList thereShown = shownInMessages(change, theirs);
    for (int i = 0; i < change.columns.size(); ++i) {
        const QString name = columnName(change, i);
        const QString key = name.toLower();
        // No conflict when both sides read the same or when only this window changed the field:
        // read "Roma", typed "Milano", still stored "Roma".
        if (hereShown.value(i) == thereShown.value(i) ||
            (known &&
             (change.values[i] == theirs[i] || (row.contains(key) && row.value(key) == theirs[i]))))
            continue;
        // Read A, typed A again, stored B: only the other chair changed it. The comparison is made
        // on the shown text, since a typed value may differ in form from the stored one.
        if (known && row.contains(key) &&
            Values::inMessage(Schema::find(name), row.value(key)) == hereShown.value(i)) {
            found.unchangedHere << name;
            continue;
        }
        found.columns << name;
        found.shown.append({SaveTexts::fieldName(change.captions.value(i)),
                            SaveTexts::inLine(hereShown.value(i).toString()),
                            SaveTexts::inLine(thereShown.value(i).toString()), false});
    }
    for (const auto& picture : change.pictures) {
        found.columns << picture.first->name;
        found.shown.append(
            {picture.first->name, SaveTexts::pictureHere(), SaveTexts::pictureThere(), true});
    }
    return found;
}

QList<History::Entry> settle(const RowChange& change, const QVariantList& theirs,
                             const QStringList& both, bool overwrite, const QList<bool>& keepHere,
                             QStringList* givenUp) {
    QList<History::Entry> entries;
    for (int i = 0; i < both.size(); ++i) {
        // A missing answer counts as kept here: with two columns and a list holding only false,
        // the first is given up and the second kept.
        const bool mine = overwrite || keepHere.value(i, true);
        // Pictures are not among the change's columns, so `at` is -1 for them and their entry
        // carries neither caption nor values.
        const int at = change.columns.indexOf(Schema::quoted(both[i]));
        const ColumnDef* def = Schema::find(both[i]);
        History::Entry e;
        e.kind = History::Kind::Conflict;
        e.field = def ? def->name : both[i];
        e.caption = at >= 0 ? change.captions.value(at) : QString();
        if (at >= 0) {
            e.before = History::textOf(theirs.value(at)).value_or(QString());
            e.after = History::textOf(change.values.value(at)).value_or(QString());
        }
        e.note = mine ? History::kKeptHere : History::kKeptThere;
        entries << e;
        if (!mine)
            *givenUp << both[i];
    }
    return entries;
}

int placeNewKey(QVector<qint64>* keys, bool* sorted, bool appendOnly, qint64 id) {
    // Keys 2, 5, 9 and the new ID 7 give position 2. When only appending is allowed, 7 goes to
    // position 3 and the keys no longer count as sorted.
    if (*sorted && !appendOnly && !keys->isEmpty() && id < keys->last()) {
        const auto it = std::lower_bound(keys->begin(), keys->end(), id);
        const int at = int(it - keys->begin());
        keys->insert(at, id);
        return at;
    }
    // A whole result keeps its rows in step with the keys: the new row goes
    // last.
    if (!keys->isEmpty() && id < keys->last())
        *sorted = false;
    keys->append(id);
    return int(keys->size()) - 1;
}

}  // namespace SaveSteps
