#pragma once

#include <QAbstractTableModel>
#include <QVector>
#include <optional>

struct ColumnDef;
struct Rows;

// The rows of a record set shown in a grid: one grid row per row, the
// source's column names in the header, values in the form the bound controls
// show them. Sorting orders the rows by the text of one or more columns,
// ignoring case, without touching the record set.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows the rows (which must outlive the model or the next reset) in
    // their own order.
    void reset(const Rows* rows);

    // Orders the rows by the texts of the columns first to last, compared as
    // strings without regard to case.
    void sortByText(int first, int last, bool ascending);

    // The cell's text as shown.
    QString text(int row, int column) const;
    // The patient a grid row shows: its ID as read, whatever the cell; nothing
    // when the rows have no ID column or the row's is empty.
    std::optional<qint64> keyOf(int row) const;
    // The same, for every cell of the row.
    static constexpr int KeyRole = Qt::UserRole + 1;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Alignment of a column's cells (by default numbers right, texts left).
    void setAlignment(int column, Qt::Alignment alignment);
    // The captions of the columns, in place of their names in the query
    // (which a server gives in lower case).
    void setCaptions(const QStringList& captions) { m_captions = captions; }

private:
    QStringList m_captions;
    const Rows* m_rows = nullptr;
    QVector<const ColumnDef*> m_defs;  // of each column, for the shown form
    QVector<int> m_order;              // grid row -> row of m_rows
    QVector<Qt::Alignment> m_alignments;
    int m_keyColumn = -1;
};
