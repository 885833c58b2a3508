/*
 * Presents a record set as a flat table and keeps the grid's order apart from the data: m_order
 * maps each grid row to a row of the record set, and texts, keys and alignments are looked up
 * through it. A call to reset comes first, since it fills m_order, the column definitions and the
 * position of the ID column together. sortByText then rewrites only m_order. The rows are borrowed
 * through a pointer, not copied.
 */
#include "gridmodel.h"

#include <unicode/ucol.h>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "rows.h"
#include "schema.h"
#include "values.h"

// A null pointer empties the model. Alignments and captions are not touched, so they carry over to
// the next record set by column position.
void GridModel::reset(const Rows* rows) {
    beginResetModel();
    m_rows = rows;
    m_keyColumn = rows ? rows->columnIndex(QStringLiteral("ID")) : -1;
    m_defs.clear();
    if (rows)
        for (const QString& name : rows->columns)
            m_defs << Schema::find(name);
    const int count = rows ? rows->count : 0;
    m_order.resize(count);
    for (int i = 0; i < count; ++i)
        m_order[i] = i;
    endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_rows ? 0 : m_rows->count;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_rows ? 0 : int(m_rows->columns.size());
}

QString GridModel::text(int row, int column) const {
    return Values::toDisplay(m_defs[column], m_rows->at(m_order[row], column)).toString();
}

// The lookup goes through m_order, so a key follows its row when the grid is sorted. A null, or a
// value that does not convert to a whole number, gives nothing rather than an ID of 0.
std::optional<qint64> GridModel::keyOf(int row) const {
    if (!m_rows || m_keyColumn < 0 || row < 0 || row >= m_order.size())
        return std::nullopt;
    const QVariant id = m_rows->at(m_order[row], m_keyColumn);
    bool read = false;
    const qint64 key = id.toLongLong(&read);
    return id.isNull() || !read ? std::nullopt : std::optional(key);
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!m_rows || !index.isValid())
        return {};
    if (role == KeyRole) {
        const auto key = keyOf(index.row());
        return key ? QVariant(*key) : QVariant();
    }
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        // An empty alignment counts as not set. setAlignment on column 3 alone leaves columns 0 to
        // 2 empty, and they keep the default by type.
        if (index.column() < m_alignments.size() && m_alignments[index.column()])
            return QVariant::fromValue(m_alignments[index.column()]);
        const QVariant v = m_rows->at(m_order[index.row()], index.column());
        const bool number = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !m_rows)
        return {};
    if (orientation == Qt::Horizontal) {
        // Captions go by position; columns past the end of that list fall back to their names in
        // the record set.
        if (section < m_captions.size())
            return m_captions[section];
        return section < m_rows->columns.size() ? m_rows->columns[section] : QVariant();
    }
    return QString();  // the fixed first column stays blank
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridModel::setAlignment(int column, Qt::Alignment alignment) {
    if (m_alignments.size() <= column)
        m_alignments.resize(column + 1);
    m_alignments[column] = alignment;
}

void GridModel::sortByText(int first, int last, bool ascending) {
    if (!m_rows || m_rows->count == 0)
        return;
    first = std::max(0, first);
    last = std::min(int(m_rows->columns.size()) - 1, last);
    if (first > last)
        return;
    // The texts of the key columns in the Italian collation, ignoring case
    // ("Èrcoli" stands with the E's), made into sort keys once per row, all
    // in one buffer, and the rows sorted by them. Empty texts go last; equal
    // keys keep the rows' order.
    const int keys = last - first + 1;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, decltype(&ucol_close)> collator(ucol_open("it_IT", &status),
                                                               &ucol_close);
    if (U_FAILURE(status))
        return;
    // Normalisation makes composed and decomposed accents compare alike. Secondary strength drops
    // case but still tells accents apart, "10" comes before "9" with numeric collation off, and
    // non-ignorable handling makes spaces and punctuation count.
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    const int count = m_rows->count;
    std::vector<char> buffer;
    buffer.reserve(static_cast<size_t>(count) * size_t(keys) * 24);
    // These are offsets, not pointers, because the buffer may move as it grows. With 2 key
    // columns, the second key of row 3 is at index 3 * 2 + 1 = 7.
    std::vector<size_t> at(static_cast<size_t>(count) * size_t(keys));  // where each key starts
    std::vector<bool> empty(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        for (int k = 0; k < keys; ++k) {
            const QString t =
                Values::toDisplay(m_defs[first + k], m_rows->at(row, first + k)).toString();
            if (k == 0)
                empty[size_t(row)] = t.isEmpty();
            const size_t start = buffer.size();
            at[size_t(row) * size_t(keys) + size_t(k)] = start;
            const auto* text = reinterpret_cast<const UChar*>(t.utf16());
            // ucol_getSortKey returns the full length needed even when the room is too small. A
            // key of 20 bytes is cut back to 20 below; one of 100 makes the buffer grow and is
            // written again.
            buffer.resize(start + 64);
            int32_t length = ucol_getSortKey(collator.get(), text, int32_t(t.size()),
                                             reinterpret_cast<uint8_t*>(buffer.data() + start), 64);
            if (length > 64) {
                buffer.resize(start + size_t(length));
                length = ucol_getSortKey(collator.get(), text, int32_t(t.size()),
                                         reinterpret_cast<uint8_t*>(buffer.data() + start), length);
            }
            buffer.resize(start + size_t(length));  // the key ends with its zero byte
        }
    }
    std::vector<int> sorted(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row)
        sorted[size_t(row)] = row;
    const char* keyBytes = buffer.data();
    std::sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        // Tested before the direction, so rows whose first key column is empty stay last in
        // descending order too.
        if (empty[size_t(a)] != empty[size_t(b)])
            return bool(empty[size_t(b)]);
        int c = 0;
        for (int k = 0; c == 0 && k < keys; ++k)
            c = std::strcmp(keyBytes + at[size_t(a) * size_t(keys) + size_t(k)],
                            keyBytes + at[size_t(b) * size_t(keys) + size_t(k)]);
        // The row number settles ties in both directions. Equal rows therefore stand as the record
        // set has them, not as an earlier sort left them.
        if (c == 0)
            return a < b;
        return ascending ? c < 0 : c > 0;
    });
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, because views may create persistent indexes in answer to it, and
    // turned into record set rows before m_order changes.
    const QModelIndexList before = persistentIndexList();
    QVector<int> rowsBefore;
    for (const QModelIndex& i : before)
        rowsBefore << m_order[i.row()];
    for (int i = 0; i < count; ++i)
        m_order[i] = sorted[size_t(i)];
    if (!before.isEmpty()) {
        // This is the inverse of m_order: the order 2, 0, 1 gives 1, 2, 0, so record row 2 is
        // found at grid row 0. With it a selection stays on the same record.
        QVector<int> gridRowOf(m_rows->count);
        for (int i = 0; i < m_order.size(); ++i)
            gridRowOf[m_order[i]] = i;
        QModelIndexList after;
        for (int i = 0; i < before.size(); ++i)
            after << index(gridRowOf[rowsBefore[i]], before[i].column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
