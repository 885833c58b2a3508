/*
 * Keeps a cursor over patient rows as a list of keys and a position, and moves the bound fields
 * along with it. Refresh opens the set, and until it has succeeded the moves return false. A move
 * first commits what was typed, then placeAt sets the position, invalidates the row, has the
 * bindings show themselves again and emits Reposition. What is typed stays in the bindings, whose
 * edit serials tell what is pending. Signals from the server link bring in the saves and deletions
 * of other workstations.
 */
#include "recordset.h"

#include <QUuid>

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <stdexcept>

#include "archivetexts.h"
#include "database.h"
#include "dialect.h"
#include "recordsetnames.h"
#include "rowwriter.h"
#include "savetexts.h"
#include "serverlink.h"

using RecordSetNames::canonicalName;
using RecordSetNames::containsColumn;
using RecordSetNames::isIdentifier;
#include "storesession.h"

// One counter serves all bindings, so the serials of two bindings on the same column tell which
// was edited later. It starts at 1, which leaves 0 to mean that nothing was typed.
quint64 FieldBinding::nextEditSerial() {
    static quint64 serial = 0;
    return ++serial;
}

RecordSet::RecordSet(Database& archive, Cursor cursor, const QString& recordSource, QObject* parent)
    : QObject(parent),
      m_db(archive.connection()),
      m_session(&archive.session()),
      m_writer(RowWriter::forConnection(m_db, m_session)),
      m_cursor(cursor),
      m_source(recordSource) {
    // Slots run in the order they were connected, so the row shown is dealt with before listeners
    // of changedElsewhere hear of a save. Deletions have a single connection because
    // otherChairDeleted emits that signal itself.
    if (ServerLink* link = archive.link()) {
        connect(link, &ServerLink::savedElsewhere, this, &RecordSet::otherChairSaved);
        connect(link, &ServerLink::savedElsewhere, this, &RecordSet::changedElsewhere);
        connect(link, &ServerLink::addedElsewhere, this, &RecordSet::changedElsewhere);
        connect(link, &ServerLink::deletedElsewhere, this, &RecordSet::otherChairDeleted);
        connect(link, &ServerLink::reconnected, this, &RecordSet::readAgainAfterReconnecting);
        connect(link, &ServerLink::reconnected, this, &RecordSet::changedElsewhere);
    }
}

// Saves of the other chairs made while the connection was lost were never
// heard: the row shown is read again, unless the user is typing on it (the
// version check of the save finds a change made meanwhile).
void RecordSet::readAgainAfterReconnecting() {
    if (!m_open || !hasCurrentRow() || !m_rowLoaded)
        return;
    for (FieldBinding* b : std::as_const(m_bindings))
        if (b->editSerial() != 0)
            return;
    invalidateRow();
    showCurrent();
}

// The row shown, deleted on another chair: said once; what is typed stays,
// and its save offers to make it a new patient.
void RecordSet::otherChairDeleted(qint64 id) {
    // Noted and announced before the tests below, since the deletion matters to the session and to
    // listeners even when this set stands on another row.
    m_session->noteDeletedByChair(id);
    emit changedElsewhere();
    if (!m_open || !hasCurrentRow() || m_keys[m_pos] != id || !m_rowLoaded ||
        m_noticeGivenFor == -id)
        return;
    // The notice is remembered under the negated ID, so one already given for a save of the same
    // row, kept under the positive ID, does not silence the deletion.
    m_noticeGivenFor = -id;
    raiseError(kNoticeDeletedElsewhere, SaveTexts::deletedByChair(id));
}

void RecordSet::otherChairSaved(qint64 id) {
    if (!m_open || !hasCurrentRow() || m_keys[m_pos] != id || !m_rowLoaded)
        return;
    // A nonzero serial marks a field with typed text. Without one the row can be shown afresh;
    // with one it is left alone and the user is told, but not again while m_noticeGivenFor still
    // holds this ID.
    bool typed = false;
    for (FieldBinding* b : std::as_const(m_bindings))
        typed = typed || b->editSerial() != 0;
    if (!typed) {
        invalidateRow();
        showCurrent();
        return;
    }
    if (m_noticeGivenFor == id)
        return;
    m_noticeGivenFor = id;
    raiseError(kNoticeChangedElsewhere, SaveTexts::otherChairSaving());
}

void RecordSet::setRecordSource(const QString& source, const QVariantList& parameters) {
    m_source = source;
    m_params = parameters;
    // The cached columns belong to the old source, and sourceHasColumn reads them again when next
    // asked. The keys stay those of the old source until Refresh.
    m_sourceColumns.clear();
}

// True for a dynaset on anything but the patients' table. Refresh then loads through readWhole in
// place of readKeys, and versioned answers false.
bool RecordSet::readsWholeSource() const {
    return m_cursor == Cursor::Dynaset &&
           m_source.compare(Schema::kTable, Qt::CaseInsensitive) != 0;
}

RecordSet::~RecordSet() {
    // The query is ended and let go before the members are destroyed, so its release does not
    // depend on their order.
    m_rowQuery.finish();
    m_rowQuery = QSqlQuery();
}

bool RecordSet::sourceHasColumn(const QString& column) {
    if (m_cursor == Cursor::Table || m_source.compare(Schema::kTable, Qt::CaseInsensitive) == 0)
        return Schema::find(column) != nullptr;
    // The condition 1 = 0 gives the columns without any row. A failed read leaves the list empty,
    // so the column counts as missing this time and the source is asked again at the next call.
    if (m_sourceColumns.isEmpty()) {
        Rows none;
        QSqlError error;
        if (Dialect::readRows(
                m_db, QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(sourceExpression()),
                m_params, &none, &error))
            m_sourceColumns = none.columns;
    }
    return containsColumn(m_sourceColumns, column);
}

void RecordSet::bind(FieldBinding* binding) {
    if (m_bindings.contains(binding))
        return;
    if (!sourceHasColumn(binding->column()))
        throw std::invalid_argument(QStringLiteral("\"%1\" non è una colonna di %2")
                                        .arg(binding->column(), m_source)
                                        .toStdString());
    m_bindings.append(binding);
    // A row query made ready earlier does not read this column, so it has to be built again and
    // the row invalidated before the binding shows its value.
    if (!containsColumn(m_columns, canonicalName(binding->column())) && m_rowQueryReady) {
        m_rowQueryReady = false;
        invalidateRow();
    }
    if (m_open)
        binding->showRow();
}

void RecordSet::unbind(FieldBinding* binding) {
    m_bindings.removeAll(binding);
}

QString RecordSet::sourceExpression() const {
    // A plain name is quoted as a table; any other source is taken as a query and put in
    // parentheses so that it can stand after FROM.
    if (m_cursor == Cursor::Table || isIdentifier(m_source))
        return Schema::quoted(m_cursor == Cursor::Table ? Schema::kTable : m_source);
    return QStringLiteral("(%1)").arg(m_source);
}

std::optional<qint64> RecordSet::settingsRowKey(QSqlError* error) const {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT MIN(ID) FROM %1").arg(Schema::quoted(Schema::kTable))) ||
        !q.next()) {
        if (error)
            *error = q.lastError();
        return std::nullopt;
    }
    // The settings row is the one with the lowest ID. MIN over an empty table gives NULL, returned
    // as -1, while nothing is returned only when the reading failed.
    return q.value(0).isNull() ? -1 : q.value(0).toLongLong();
}

bool RecordSet::isSettingsRow() const {
    if (!hasCurrentRow())
        return false;
    const auto key = settingsRowKey(nullptr);
    return key && *key == m_keys[m_pos];
}

// Code that reads m_keys[m_pos] relies on this test. It fails on a new or deleted row and at the
// places before the first and after the last.
bool RecordSet::hasCurrentRow() const {
    return m_open && m_place == RowPlace::Stored && m_pos >= 0 && m_pos < m_keys.size();
}

// The position runs from -1, before the first row, to the number of keys, past the last. An empty
// set is at both ends at once and a new row at neither.
bool RecordSet::Eof() const {
    if (isNewRow())
        return false;
    return m_keys.isEmpty() || m_pos >= m_keys.size();
}

bool RecordSet::Bof() const {
    if (isNewRow())
        return false;
    return m_keys.isEmpty() || m_pos < 0;
}

double RecordSet::PercentPosition() const {
    if (!hasCurrentRow())
        return 0.0;
    // Rows are counted from 0, so the last of four gives 75 and not 100.
    return m_pos * 100.0 / m_keys.size();
}

int RecordSet::indexOfKey(qint64 id) const {
    // The binary search needs ascending keys; in any other order the list is scanned.
    if (m_keysSorted) {
        const auto it = std::lower_bound(m_keys.cbegin(), m_keys.cend(), id);
        return (it != m_keys.cend() && *it == id) ? int(it - m_keys.cbegin()) : -1;
    }
    return m_keys.indexOf(id);
}

int RecordSet::raiseError(int number, const QString& description) {
    // The error is stored before the signal, so that a listener can already read it. Listeners may
    // change `response` through the pointer, and only when it is left at ErrDisplay does the
    // session report the error.
    m_lastError = number;
    m_lastErrorText = description;
    int response = ErrDisplay;
    emit Error(number, description, &response);
    if (response == ErrDisplay)
        m_session->reportError(number, description);
    return response;
}

int RecordSet::raiseFailure(const QSqlError& error, bool saving) {
    // The lost connection is tested first, because the failure would otherwise be described as an
    // ordinary database error.
    if (Dialect::lostAfterFailure(m_db))
        return raiseError(kErrServerLost, SaveTexts::serverLost(saving));
    return raiseError(ArchiveTexts::errorNumber(error), ArchiveTexts::describe(error));
}

// After a failure: whether the server was lost and answers again on a new
// connection, so that what failed may be tried once more.
bool RecordSet::retryOnNewConnection() {
    return Dialect::lostAfterFailure(m_db) && Dialect::reconnectIfLost(m_db);
}

// A connection to a server that was lost is opened again before it is used;
// while the server does not answer, the user is told.
bool RecordSet::reconnected(bool saving) {
    if (Dialect::reconnectIfLost(m_db))
        return true;
    raiseError(kErrServerLost, SaveTexts::serverLost(saving));
    return false;
}

bool RecordSet::Refresh() {
    // What was typed is committed while the old keys and position still stand; a commit that fails
    // stops the refresh.
    if (m_open && !commitPending(ActionUpdate))
        return false;
    m_readsWhole = readsWholeSource();
    if (!reconnected(false) || !(m_readsWhole ? readWhole() : readKeys()))
        return false;
    m_rowQueryReady = false;
    // The place and position are set before the bindings show themselves, since these depend on
    // the current row. Reposition comes last, when the fields already show it.
    m_open = true;
    m_place = RowPlace::Stored;
    m_noMatch = false;
    m_pos = m_keys.isEmpty() ? -1 : 0;
    invalidateRow();
    showCurrent();
    emit Reposition();
    return true;
}

bool RecordSet::versioned() const {
    return !m_readsWhole && m_writer->versioned();
}

void RecordSet::notePendingChange() {
    m_session->notePendingChange();
}

QVariantMap RecordSet::pendingEdits(QVariantMap* captions) const {
    QVariantMap edits;
    QHash<QString, quint64> serials;
    for (FieldBinding* b : std::as_const(m_bindings)) {
        const quint64 serial = b->editSerial();
        const ColumnDef* def = Schema::find(b->column());
        // Several bindings may share a column, and the one edited last wins: of serials 4 and 7,
        // the value of 7 stays whichever is met first. Counters and pictures are not collected
        // here.
        if (serial == 0 || !def || def->kind == ColumnKind::Counter ||
            def->kind == ColumnKind::Picture || serials.value(def->name) > serial)
            continue;
        serials.insert(def->name, serial);
        edits.insert(def->name, b->editedValue());
        if (captions)
            captions->insert(def->name, b->caption());
    }
    return edits;
}

RecordSet::Pending RecordSet::pendingRow() const {
    Pending p;
    p.values = pendingEdits(&p.captions);
    // A map sorts its keys, so the order of the bindings is kept in a list of its own.
    for (FieldBinding* b : std::as_const(m_bindings)) {
        const ColumnDef* def = Schema::find(b->column());
        if (!def || !p.values.contains(def->name) || p.order.contains(def->name))
            continue;
        p.order << def->name;
        const QString key = def->name.toLower();
        // The base is the stored value in its displayed form. It is taken only from a loaded
        // stored row, as a new row has nothing to compare with.
        if (!isNewRow() && m_rowLoaded && m_row.contains(key))
            p.base.insert(def->name, Values::toDisplay(def, m_row.value(key)).toString());
    }
    // startNewRow clears the row, so the version of a new row is 0.
    p.version = m_row.value(QStringLiteral("versione")).toLongLong();
    return p;
}

void RecordSet::showCurrent() {
    for (FieldBinding* b : std::as_const(m_bindings))
        b->showRow();
    notePendingChange();
}

void RecordSet::placeAt(int position) {
    m_place = RowPlace::Stored;
    // Stepping beyond an end stays at that end: with 5 rows, MoveNext from position 5 asks for 6
    // and gets 5.
    m_pos = std::clamp(position, -1, int(m_keys.size()));
    invalidateRow();
    showCurrent();
    emit Reposition();
}

// Relative moves are computed after the pending row is saved, since saving a
// new row places the set on it.
bool RecordSet::MoveFirst() {
    if (!m_open || !commitForMove(ActionMoveFirst))
        return false;
    placeAt(m_keys.isEmpty() ? -1 : 0);
    return true;
}

bool RecordSet::MoveNext() {
    if (!m_open || !commitForMove(ActionMoveNext))
        return false;
    // From a deleted row the position is kept, so that the row now at that index is not skipped.
    placeAt(m_place == RowPlace::Deleted ? m_pos : m_pos + 1);
    return true;
}

bool RecordSet::MovePrevious() {
    if (!m_open || !commitForMove(ActionMovePrevious))
        return false;
    placeAt(m_pos - 1);
    return true;
}

bool RecordSet::MoveLast() {
    if (!m_open || !commitForMove(ActionMoveLast))
        return false;
    // With no keys this is -1, the place before the first row.
    placeAt(m_keys.size() - 1);
    return true;
}

// The result tells whether the search could be made, not whether it found anything: an ID that is
// not there returns true with m_noMatch still set. Callers therefore have to look at both.
bool RecordSet::Seek(const QString& comparison, const QVariant& value) {
    m_noMatch = true;
    if (!m_open)
        return false;
    if (comparison.trimmed() != QLatin1String("=") ||
        (m_cursor == Cursor::Table &&
         m_index.compare(Schema::kPrimaryKey, Qt::CaseInsensitive) != 0)) {
        raiseError(kErrNoKey, SaveTexts::badSeek());
        return false;
    }
    bool ok = false;
    const qint64 id = value.typeId() == QMetaType::QString
                          ? value.toString().trimmed().toLongLong(&ok)
                          : value.toLongLong(&ok);
    m_soughtGone = false;
    if (!commitForMove(ActionFind))
        return false;
    // The lookup follows the commit because saving a new row can change the keys. A value that is
    // no number is not an error and ends as no match.
    int at = ok ? indexOfKey(id) : -1;
    if (at < 0 && ok && m_cursor == Cursor::Table)
        at = adoptRowAddedElsewhere(id);
    // A row deleted by another window or program since the keys were read
    // is no row to stand on: the caller says so.
    if (at >= 0 && m_cursor == Cursor::Table && !rowExists(id)) {
        m_soughtGone = true;
        at = -1;
    }
    if (at < 0) {
        // The set stays on its row, shown as stored.
        invalidateRow();
        showCurrent();
        return true;
    }
    m_noMatch = false;
    placeAt(at);
    return true;
}

// A table cursor sees the rows that other record sets added after it was
// opened, as the table itself does.
bool RecordSet::wasDeletedHere(qint64 id) const {
    return m_session->deletedHere(id);
}

bool RecordSet::wasDeletedByChair(qint64 id) const {
    return m_session->deletedByChair(id);
}

bool RecordSet::rowExists(qint64 id) {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE ID = ?").arg(Schema::quoted(Schema::kTable)));
    q.addBindValue(id);
    // A reading that fails is no proof the row is gone.
    return !q.exec() || q.next();
}

int RecordSet::adoptRowAddedElsewhere(qint64 id) {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE ID = ?").arg(Schema::quoted(Schema::kTable)));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return -1;
    // The keys must be in ascending order for this, and the insertion keeps them so.
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), id);
    const int at = int(it - m_keys.begin());
    m_keys.insert(at, id);
    // A key inserted at or before the current row pushes that row one place on. With keys 2, 5, 9
    // and position 1, adopting 4 puts it at 1 and moves the position to 2, still on 5.
    if (at <= m_pos)
        ++m_pos;
    return at;
}

bool RecordSet::AddNew() {
    if (!m_open || !commitForMove(ActionAddNew))
        return false;
    startNewRow();
    showCurrent();
    emit Reposition();
    return true;
}

// The position is left alone, so leaveNewRow brings the set back to where it stood. Clearing the
// row keeps the old row's values out of the new one.
void RecordSet::startNewRow() {
    m_place = RowPlace::New;
    m_newRowKey = QUuid();
    m_row.clear();
}

void RecordSet::leaveNewRow() {
    if (m_place == RowPlace::New)
        m_place = RowPlace::Stored;
}

// A bookmark is the row's ID and not its position, so it still finds the row after other keys are
// inserted. Outside a stored row it is null.
QVariant RecordSet::Bookmark() const {
    return hasCurrentRow() ? QVariant(m_keys[m_pos]) : QVariant();
}

bool RecordSet::setBookmark(const QVariant& bookmark) {
    if (!m_open || !commitForMove(ActionBookmark))
        return false;
    // A null bookmark is refused with the same error as an ID that is not among the keys. Pending
    // edits have been committed by then, even when the move is refused.
    const int at = bookmark.isNull() ? -1 : indexOfKey(bookmark.toLongLong());
    if (at < 0) {
        raiseError(3159, SaveTexts::badBookmark());
        return false;
    }
    placeAt(at);
    return true;
}
