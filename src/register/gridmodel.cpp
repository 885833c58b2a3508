#include "gridmodel.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

#include "recordset.h"
#include "rows.h"
#include "schema.h"

void GridModel::reset(const Rows* rows) {
    beginResetModel();
    m_rows = rows;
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
    return RecordSet::toDisplay(m_defs[column], m_rows->at(m_order[row], column)).toString();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!m_rows || !index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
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
    // ("Èrcoli" stands with the E's), made into sort keys once per row and
    // sorted together with the rows they belong to. Empty texts go last.
    const int keys = last - first + 1;
    QCollator collator(QLocale(QLocale::Italian, QLocale::Italy));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    struct Entry {
        QCollatorSortKey key;  // the first key column
        bool empty;
        int row;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(m_rows->count));
    std::vector<QCollatorSortKey> more;
    more.reserve(size_t(m_rows->count) * size_t(keys - 1));
    auto text = [&](int row, int column) {
        return RecordSet::toDisplay(m_defs[column], m_rows->at(row, column)).toString();
    };
    for (int row = 0; row < m_rows->count; ++row) {
        const QString t = text(row, first);
        entries.push_back({collator.sortKey(t), t.isEmpty(), row});
        for (int k = 1; k < keys; ++k)
            more.push_back(collator.sortKey(text(row, first + k)));
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<int> rowsBefore;
    for (const QModelIndex& i : before)
        rowsBefore << m_order[i.row()];
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.empty != b.empty)
            return b.empty;
        int c = a.key.compare(b.key);
        for (int k = 1; c == 0 && k < keys; ++k)
            c = more[size_t(a.row) * size_t(keys - 1) + size_t(k - 1)].compare(
                more[size_t(b.row) * size_t(keys - 1) + size_t(k - 1)]);
        return ascending ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < entries.size(); ++i)
        m_order[qsizetype(i)] = entries[i].row;
    if (!before.isEmpty()) {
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
