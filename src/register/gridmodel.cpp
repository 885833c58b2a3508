#include "gridmodel.h"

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
    if (orientation == Qt::Horizontal)
        return section < m_rows->columns.size() ? m_rows->columns[section] : QVariant();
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
    // The texts of the key columns, folded once per row, sorted together with
    // the rows they belong to.
    const int keys = last - first + 1;
    struct Entry {
        QString key;  // the first key column
        int row;
    };
    std::vector<Entry> entries(size_t(m_rows->count));
    QVector<QString> more(keys > 1 ? qsizetype(m_rows->count) * (keys - 1) : 0);
    auto folded = [&](int row, int column) {
        return RecordSet::toDisplay(m_defs[column], m_rows->at(row, column))
            .toString()
            .toCaseFolded();
    };
    for (int row = 0; row < m_rows->count; ++row) {
        entries[size_t(row)] = {folded(row, first), row};
        for (int k = 1; k < keys; ++k)
            more[qsizetype(row) * (keys - 1) + k - 1] = folded(row, first + k);
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<int> rowsBefore;
    for (const QModelIndex& i : before)
        rowsBefore << m_order[i.row()];
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        int c = QString::compare(a.key, b.key);
        for (int k = 1; c == 0 && k < keys; ++k)
            c = QString::compare(more[qsizetype(a.row) * (keys - 1) + k - 1],
                                 more[qsizetype(b.row) * (keys - 1) + k - 1]);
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
