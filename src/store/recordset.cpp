/*
 * Keeps a list of row IDs and a position in it, and shows the row there in the bound controls.
 * Depending on the source, rows are read one by one with a prepared query or taken from a whole
 * result held in memory. Moves, seeks and bookmarks first save what was typed, then work out the
 * target and go through placeAt. The values of the current row are kept in m_row under lower-case
 * names, dropped by invalidateRow and read again when asked for. Signals from the server link
 * refresh that row or warn the user who is typing on it.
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
#include "rowwriter.h"
#include "savetexts.h"
#include "serverlink.h"
#include "storesession.h"

namespace {

bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

}  // namespace

// One counter serves all controls, so serials can be compared between them and the larger is the
// later edit. The first is 1, which leaves 0 to mean that nothing was typed.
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
    // The set's own slots are connected before the changedElsewhere signal, so with direct
    // connections the row is refreshed before listeners hear of the change. A deletion is not
    // relayed here, since otherChairDeleted emits the signal itself.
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
    // A row not yet read needs nothing: the first look at it will read it fresh.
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
    // The session is told whichever row this set stands on; only the notice below is limited to
    // the current row.
    m_session->noteDeletedByChair(id);
    emit changedElsewhere();
    if (!m_open || !hasCurrentRow() || m_keys[m_pos] != id || !m_rowLoaded ||
        m_noticeGivenFor == -id)
        return;
    // The negated ID keeps the two kinds of notice apart: a save notice given for row 7 is held as
    // 7 and does not silence the deletion notice, held as -7.
    m_noticeGivenFor = -id;
    raiseError(kNoticeDeletedElsewhere, SaveTexts::deletedByChair(id));
}

// With nothing typed the row is simply read again. With edits pending it is left as read, the old
// version included, so that the save still notices the other chair's change; the user is warned
// once for the row.
void RecordSet::otherChairSaved(qint64 id) {
    if (!m_open || !hasCurrentRow() || m_keys[m_pos] != id || !m_rowLoaded)
        return;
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

// Keys and rows already read stay until Refresh. The column names belong to the former source and
// are forgotten, so that the next bind asks the new one.
void RecordSet::setRecordSource(const QString& source, const QVariantList& parameters) {
    m_source = source;
    m_params = parameters;
    m_sourceColumns.clear();
}

// A dynaset over a view or a query's text is read whole. A table cursor, or a dynaset on the table
// itself, reads the keys and then single rows. Refresh keeps the answer in m_readsWhole, which the
// saving code goes by as well.
bool RecordSet::readsWholeSource() const {
    return m_cursor == Cursor::Dynaset &&
           m_source.compare(Schema::kTable, Qt::CaseInsensitive) != 0;
}

RecordSet::~RecordSet() {
    // The prepared statement is let go here, before the members are destroyed, by putting an empty
    // query in its place.
    m_rowQuery.finish();
    m_rowQuery = QSqlQuery();
}

// The column's name as the table spells it (a query's own columns as given).
static QString canonicalName(const QString& column) {
    const ColumnDef* def = Schema::find(column);
    return def ? def->name : column;
}

static bool containsColumn(const QStringList& columns, const QString& name) {
    return columns.contains(name, Qt::CaseInsensitive);
}

// For the table the schema answers without a query. Other sources are asked for no rows at all,
// which still yields their column names. If that reading fails the list stays empty: the answer is
// no, and the next call asks again.
bool RecordSet::sourceHasColumn(const QString& column) {
    if (m_cursor == Cursor::Table || m_source.compare(Schema::kTable, Qt::CaseInsensitive) == 0)
        return Schema::find(column) != nullptr;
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

// Binding the same control twice does nothing. An unknown column throws before the control is
// added, so the set stays as it was.
void RecordSet::bind(FieldBinding* binding) {
    if (m_bindings.contains(binding))
        return;
    if (!sourceHasColumn(binding->column()))
        throw std::invalid_argument(QStringLiteral("\"%1\" non è una colonna di %2")
                                        .arg(binding->column(), m_source)
                                        .toStdString());
    m_bindings.append(binding);
    // The prepared query does not select this column, so it must be prepared again and the row
    // read again with it. Before the first preparation there is nothing to undo.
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
    // A name is quoted; a query's text goes in parentheses, to stand as a subquery after FROM.
    if (m_cursor == Cursor::Table || isIdentifier(m_source))
        return Schema::quoted(m_cursor == Cursor::Table ? Schema::kTable : m_source);
    return QStringLiteral("(%1)").arg(m_source);
}

// The settings row is the one with the lowest ID. An empty table gives -1, while nothing at all
// means the query failed; Delete needs the difference, as it refuses to go on when it cannot tell.
std::optional<qint64> RecordSet::settingsRowKey(QSqlError* error) const {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT MIN(ID) FROM %1").arg(Schema::quoted(Schema::kTable))) ||
        !q.next()) {
        if (error)
            *error = q.lastError();
        return std::nullopt;
    }
    return q.value(0).isNull() ? -1 : q.value(0).toLongLong();
}

bool RecordSet::isSettingsRow() const {
    if (!hasCurrentRow())
        return false;
    // A failed query answers false here and raises no error.
    const auto key = settingsRowKey(nullptr);
    return key && *key == m_keys[m_pos];
}

// To be asked before m_keys[m_pos] is used: m_pos may be -1 or one past the last key, and on a new
// or deleted row it can be in range and still not mean the row the set stands on.
bool RecordSet::hasCurrentRow() const {
    return m_open && m_place == RowPlace::Stored && m_pos >= 0 && m_pos < m_keys.size();
}

// An empty set is at both ends at once, a new row at neither.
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
    // The third of four rows gives 50. The last row stays below 100, as the first counts from 0.
    return m_pos * 100.0 / m_keys.size();
}

// The binary search is valid only while the keys are in order; a query with an order of its own is
// searched from the start. Gives -1 when the ID is not there.
int RecordSet::indexOfKey(qint64 id) const {
    if (m_keysSorted) {
        const auto it = std::lower_bound(m_keys.cbegin(), m_keys.cend(), id);
        return (it != m_keys.cend() && *it == id) ? int(it - m_keys.cbegin()) : -1;
    }
    return m_keys.indexOf(id);
}

// The error is stored before the signal goes out, so a handler can already read it. A handler may
// replace the response; left at ErrDisplay, as when nobody listens, the session reports the error.
// The saving code acts on the returned answer.
int RecordSet::raiseError(int number, const QString& description) {
    m_lastError = number;
    m_lastErrorText = description;
    int response = ErrDisplay;
    emit Error(number, description, &response);
    if (response == ErrDisplay)
        m_session->reportError(number, description);
    return response;
}

int RecordSet::raiseFailure(const QSqlError& error, bool saving) {
    // A lost connection is told as such, whatever error the driver gave for the statement.
    if (Dialect::lostAfterFailure(m_db))
        return raiseError(kErrServerLost, SaveTexts::serverLost(saving));
    return raiseError(ArchiveTexts::errorNumber(error), ArchiveTexts::describe(error));
}

// After a failure: whether the server was lost and answers again on a new
// connection, so that what failed may be tried once more.
bool RecordSet::retryOnNewConnection() {
    // A statement that failed on a living connection stops at the first test and is not tried
    // again.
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

// Result and keys are built aside and put in place only once the reading succeeded and an ID
// column was found, so a failure leaves the former result whole.
bool RecordSet::readWhole() {
    const QString sql = isIdentifier(m_source)
                            ? QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(sourceExpression())
                            : m_source;
    // Nothing changed since the last reading: the result is still current.
    const auto mark = Dialect::changeMark(m_db);
    // A negative mark never counts as unchanged. The SQL text and the parameters must match too,
    // since either can change while the data does not.
    if (m_open && mark.first >= 0 && mark == m_resultMark && sql == m_resultSql &&
        m_params == m_resultParams)
        return true;
    Rows result;
    QSqlError error;
    if (!Dialect::readRows(m_db, sql, m_params, &result, &error)) {
        raiseFailure(error);
        return false;
    }
    const int idColumn = result.columnIndex(QStringLiteral("ID"));
    if (idColumn < 0) {
        raiseError(kErrNoKey, SaveTexts::noKey());
        return false;
    }
    QVector<qint64> keys;
    keys.reserve(result.count);
    for (int r = 0; r < result.count; ++r)
        keys.append(result.at(r, idColumn).toLongLong());
    m_resultColumns.clear();
    for (int c = 0; c < result.columns.size(); ++c)
        m_resultColumns.insert(result.columns[c].toLower(), c);
    m_result = std::move(result);
    m_resultSql = sql;
    m_resultParams = m_params;
    // This mark was taken before the reading, so a change made while it ran shows as a difference
    // next time.
    m_resultMark = mark;
    m_keys = std::move(keys);
    // Only a named source was read in ID order; a query's text keeps its own, and its keys must
    // not be searched by halves.
    m_keysSorted = isIdentifier(m_source);
    return true;
}

// Reads the IDs alone; loadCurrent fetches a row when it is looked at. The keys in use are
// replaced only after the query succeeded.
bool RecordSet::readKeys() {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const bool ordered = m_cursor == Cursor::Table || isIdentifier(m_source);
    QString sql = QStringLiteral("SELECT ID FROM %1").arg(sourceExpression());
    if (ordered)
        sql += QStringLiteral(" ORDER BY ID");
    if (!q.exec(sql)) {
        raiseFailure(q.lastError());
        return false;
    }
    QVector<qint64> keys;
    keys.reserve(m_keys.size() + 16);
    while (q.next())
        keys.append(q.value(0).toLongLong());
    q.finish();
    m_keys = std::move(keys);
    m_keysSorted = ordered;
    m_result = Rows();
    // With the result gone its mark must go too, or a later readWhole could take the empty result
    // as current.
    m_resultMark = {-1, -1};
    return true;
}

bool RecordSet::Refresh() {
    // The save works on the present keys and position, so it comes before they are replaced, and a
    // save that does not succeed stops the refresh.
    if (m_open && !commitPending(ActionUpdate))
        return false;
    m_readsWhole = readsWholeSource();
    if (!reconnected(false) || !(m_readsWhole ? readWhole() : readKeys()))
        return false;
    // The source may have changed since the query was prepared; the next reading prepares it
    // again.
    m_rowQueryReady = false;
    m_open = true;
    m_place = RowPlace::Stored;
    m_noMatch = false;
    m_pos = m_keys.isEmpty() ? -1 : 0;
    invalidateRow();
    showCurrent();
    emit Reposition();
    return true;
}

// A set that reads its source whole does not check versions, even where the writer keeps them: its
// saves go out without one.
bool RecordSet::versioned() const {
    return !m_readsWhole && m_writer->versioned();
}

// Selects the ID, the version where it is checked, and each bound column once. loadCurrent takes
// the values by index, so the query must keep the order of m_columns.
bool RecordSet::prepareRowQuery() {
    // Pictures are read one by one, when a control shows them.
    m_columns = QStringList{QStringLiteral("ID")};
    if (versioned())
        m_columns << QStringLiteral("versione");
    for (const FieldBinding* b : std::as_const(m_bindings)) {
        const QString name = canonicalName(b->column());
        const ColumnDef* def = Schema::find(name);
        if ((!def || def->kind != ColumnKind::Picture) && !containsColumn(m_columns, name))
            m_columns.append(name);
    }
    QStringList quotedCols;
    for (const QString& c : std::as_const(m_columns))
        quotedCols << Schema::quoted(c);
    m_rowQuery = QSqlQuery(m_db);
    m_rowQuery.setForwardOnly(true);
    // Noted with the statement, so that loadCurrent can tell one prepared on an earlier
    // connection.
    m_rowQueryOpening = Dialect::openings(m_db);
    m_rowQueryReady = m_rowQuery.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                                             .arg(quotedCols.join(", "), sourceExpression()));
    if (!m_rowQueryReady)
        raiseFailure(m_rowQuery.lastError());
    return m_rowQueryReady;
}

void RecordSet::invalidateRow() {
    m_row.clear();
    m_rowLoaded = false;
}

// The current row is read when somebody looks at it: a set moved on while
// its window is hidden reads nothing.
void RecordSet::ensureRow() {
    if (m_rowLoaded)
        return;
    // Set before the reading, because an error raised there reaches handlers that may ask for a
    // field, and that must not start the same reading again. It also means a failed reading is not
    // repeated until the row is invalidated.
    m_rowLoaded = true;
    loadCurrent();
}

// Fills m_row for the current row. It stays empty when the set stands on no row, when the reading
// fails, or when the source no longer yields the ID. `retried` limits the second try on a new
// connection to one.
void RecordSet::loadCurrent(bool retried) {
    m_row.clear();
    if (!hasCurrentRow())
        return;
    if (m_readsWhole) {
        // The row is already in memory; nothing is asked of the server.
        for (auto it = m_resultColumns.cbegin(); it != m_resultColumns.cend(); ++it)
            m_row.insert(it.key(), m_result.at(m_pos, it.value()));
        return;
    }
    if (!reconnected(false))
        return;
    // A statement prepared before the connection was opened again is gone.
    if (m_rowQueryReady && m_rowQueryOpening != Dialect::openings(m_db))
        m_rowQueryReady = false;
    if (!m_rowQueryReady && !prepareRowQuery())
        return;
    m_rowQuery.bindValue(0, m_keys[m_pos]);
    if (!m_rowQuery.exec()) {
        // A server restarted since the last reading is answered at once.
        const QSqlError error = m_rowQuery.lastError();
        if (!retried && retryOnNewConnection()) {
            loadCurrent(true);
            return;
        }
        raiseFailure(error);
        return;
    }
    if (m_rowQuery.next()) {
        for (int i = 0; i < m_columns.size(); ++i)
            m_row.insert(m_columns[i].toLower(), m_rowQuery.value(i));
        m_session->noteRowRead(m_keys[m_pos], m_row);
    }
    m_rowQuery.finish();
}

void RecordSet::notePendingChange() {
    m_session->notePendingChange();
}

// Gives the latest edit of each column as typed, not in stored form, leaving out counters and
// pictures. Of two controls on one column with serials 5 and 9, the 9 wins in either binding
// order, because `serials` holds the highest seen so far.
QVariantMap RecordSet::pendingEdits(QVariantMap* captions) const {
    QVariantMap edits;
    QHash<QString, quint64> serials;
    for (FieldBinding* b : std::as_const(m_bindings)) {
        const quint64 serial = b->editSerial();
        const ColumnDef* def = Schema::find(b->column());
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

// The map of values is sorted by name, so `order` keeps the order of the controls. `base` holds
// what was read before typing, in display form; a new row has none. The version is 0 when the row
// read carries none.
RecordSet::Pending RecordSet::pendingRow() const {
    Pending p;
    p.values = pendingEdits(&p.captions);
    for (FieldBinding* b : std::as_const(m_bindings)) {
        const ColumnDef* def = Schema::find(b->column());
        if (!def || !p.values.contains(def->name) || p.order.contains(def->name))
            continue;
        p.order << def->name;
        const QString key = def->name.toLower();
        if (!isNewRow() && m_rowLoaded && m_row.contains(key))
            p.base.insert(def->name, Values::toDisplay(def, m_row.value(key)).toString());
    }
    p.version = m_row.value(QStringLiteral("versione")).toLongLong();
    return p;
}

void RecordSet::showCurrent() {
    for (FieldBinding* b : std::as_const(m_bindings))
        b->showRow();
    notePendingChange();
}

// Answers from the row read, and fetches a column missing there on its own. What is fetched stays
// in m_row until the row is invalidated; a failed reading is not kept, so the next call tries
// again. Off a stored row a missing column is null.
QVariant RecordSet::Fields(const QString& column) {
    ensureRow();
    const QString key = column.toLower();
    const auto it = m_row.constFind(key);
    if (it != m_row.constEnd())
        return *it;
    if (!hasCurrentRow())
        return QVariant();
    // A column outside a whole result is read from the table; a picture from
    // the pictures' table, or where an earlier version kept it.
    const ColumnDef* def = Schema::find(column);
    if (def && def->kind == ColumnKind::Picture) {
        QSqlError error;
        const auto bytes = Dialect::readPicture(m_db, m_keys[m_pos], def->name, &error);
        if (!bytes) {
            raiseFailure(error);
            return QVariant();
        }
        // A missing picture is kept as null, so the next call finds it in m_row and does not ask
        // again.
        const QVariant v = bytes->isEmpty() ? QVariant() : QVariant(*bytes);
        m_row.insert(key, v);
        return v;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                  .arg(Schema::quoted(canonicalName(column)),
                       m_readsWhole ? Schema::quoted(Schema::kTable) : sourceExpression()));
    q.bindValue(0, m_keys[m_pos]);
    if (!q.exec()) {
        raiseFailure(q.lastError());
        return QVariant();
    }
    QVariant v = q.next() ? q.value(0) : QVariant();
    m_row.insert(key, v);
    return v;
}

QVariant RecordSet::displayValue(const QString& column) {
    const ColumnDef* def = Schema::find(column);
    // On a new or deleted row, or past either end, the control gets the display form of a null
    // value.
    const bool onRow = hasCurrentRow();
    return Values::toDisplay(def, onRow ? Fields(column) : QVariant());
}

// A row written through a set that holds a whole result is read again from
// the source, so that the result shows what is stored. A row that the source
// no longer yields keeps its ID alone.
void RecordSet::reloadResultRow(int position) {
    const int width = int(m_result.columns.size());
    const qint64 id = m_keys[position];
    Rows one;
    QSqlError error;
    QVariantList params = m_params;
    // The ID's placeholder follows those inside the source's own text, so its value goes last.
    params << id;
    // The rows lie end to end in one list, so a row of another width would shift all that follow;
    // such an answer counts as not found.
    const bool found =
        Dialect::readRows(m_db,
                          QStringLiteral("SELECT * FROM %1 WHERE ID = ?").arg(sourceExpression()),
                          params, &one, &error) &&
        one.count == 1 && one.columns.size() == width;
    QVector<QVariant> values = found ? one.values : QVector<QVariant>(width);
    if (!found)
        values[m_result.columnIndex(QStringLiteral("ID"))] = id;
    // A new row's key was put last, so its position equals the count and its values are appended.
    // Otherwise the row is overwritten in place: with 5 columns, position 2 starts at value 10.
    if (position >= m_result.count) {
        m_result.values += values;
        ++m_result.count;
    } else {
        std::copy(values.cbegin(), values.cend(),
                  m_result.values.begin() + qsizetype(position) * width);
    }
}

void RecordSet::placeAt(int position) {
    m_place = RowPlace::Stored;
    // Position -1 stands before the first row and the count past the last, and no move goes
    // further: with 3 keys, MoveNext from position 3 asks for 4 and stays at 3.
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
    // Delete took the key out and the later ones closed up, so m_pos already points at the
    // following row: after deleting position 2, the row once at 3 is at 2.
    placeAt(m_place == RowPlace::Deleted ? m_pos : m_pos + 1);
    return true;
}

bool RecordSet::MovePrevious() {
    if (!m_open || !commitForMove(ActionMovePrevious))
        return false;
    // A deletion does not shift the rows before it, so no separate case is needed. From the first
    // row this gives -1, before the start.
    placeAt(m_pos - 1);
    return true;
}

bool RecordSet::MoveLast() {
    if (!m_open || !commitForMove(ActionMoveLast))
        return false;
    // An empty set gives -1 here.
    placeAt(m_keys.size() - 1);
    return true;
}

// The return value says whether the search could be made, and m_noMatch whether it found the row.
// m_noMatch is set first, so every early return, a refused save included, leaves it true.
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
    // Text is trimmed before it is read as a number: " 12 " seeks 12, while "12a" leaves `ok`
    // false and ends as no match, not as an error.
    const qint64 id = value.typeId() == QMetaType::QString
                          ? value.toString().trimmed().toLongLong(&ok)
                          : value.toLongLong(&ok);
    m_soughtGone = false;
    if (!commitForMove(ActionFind))
        return false;
    // Looked up only after the save, which may have added a key and shifted the positions.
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
    // The binary search needs sorted keys; Seek calls this for table cursors alone, whose keys are
    // read in ID order.
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), id);
    const int at = int(it - m_keys.begin());
    m_keys.insert(at, id);
    // Keys from the insertion on moved up by one, and the position follows to stay on its row:
    // with 3, 5, 9 and the set on 5 (position 1), adding 4 makes it position 2.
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

// m_pos is left alone, so that leaveNewRow can return to the row the set stood on. The cleared key
// makes the next save give this row a key of its own.
void RecordSet::startNewRow() {
    m_place = RowPlace::New;
    m_newRowKey = QUuid();
    m_row.clear();
}

void RecordSet::leaveNewRow() {
    if (m_place == RowPlace::New)
        m_place = RowPlace::Stored;
}

// The bookmark is the row's ID, not its position, so it still holds after keys are added or
// removed around it.
QVariant RecordSet::Bookmark() const {
    return hasCurrentRow() ? QVariant(m_keys[m_pos]) : QVariant();
}

bool RecordSet::setBookmark(const QVariant& bookmark) {
    if (!m_open || !commitForMove(ActionBookmark))
        return false;
    // The save comes first, so a bookmark to the row it just stored is found. A null or unknown
    // bookmark raises an error and leaves the set where the save put it.
    const int at = bookmark.isNull() ? -1 : indexOfKey(bookmark.toLongLong());
    if (at < 0) {
        raiseError(3159, SaveTexts::badBookmark());
        return false;
    }
    placeAt(at);
    return true;
}
