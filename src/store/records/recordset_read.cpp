// The reading of a record set: its keys, or the whole result of a view or
// a query; the current row when somebody looks at it, a picture or a column
// no control shows when it is asked for.

#include <QSqlQuery>

#include "dialect.h"
#include "recordset.h"
#include "recordsetnames.h"

using RecordSetNames::canonicalName;
using RecordSetNames::containsColumn;
using RecordSetNames::isIdentifier;
#include "savetexts.h"
#include "storesession.h"

bool RecordSet::readWhole() {
    const QString sql = isIdentifier(m_source)
                            ? QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(sourceExpression())
                            : m_source;
    // Nothing changed since the last reading: the result is still current.
    const auto mark = Dialect::changeMark(m_db);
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
    m_resultMark = mark;
    m_keys = std::move(keys);
    m_keysSorted = isIdentifier(m_source);
    return true;
}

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
    m_resultMark = {-1, -1};
    return true;
}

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
    m_rowLoaded = true;
    loadCurrent();
}

void RecordSet::loadCurrent(bool retried) {
    m_row.clear();
    if (!hasCurrentRow())
        return;
    if (m_readsWhole) {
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
    params << id;
    const bool found =
        Dialect::readRows(m_db,
                          QStringLiteral("SELECT * FROM %1 WHERE ID = ?").arg(sourceExpression()),
                          params, &one, &error) &&
        one.count == 1 && one.columns.size() == width;
    QVector<QVariant> values = found ? one.values : QVector<QVariant>(width);
    if (!found)
        values[m_result.columnIndex(QStringLiteral("ID"))] = id;
    if (position >= m_result.count) {
        m_result.values += values;
        ++m_result.count;
    } else {
        std::copy(values.cbegin(), values.cend(),
                  m_result.values.begin() + qsizetype(position) * width);
    }
}
