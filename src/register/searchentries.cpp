/*
 * Holds the patients found as a flat list model and builds an entry's text only when a role asks
 * for it. Changes to the list are wrapped in the model's begin and end calls, which attached views
 * need to stay in step.
 */
#include "searchentries.h"

#include <algorithm>
#include <numeric>

#include "surnamesearch.h"

void SearchEntries::setPatients(QVector<Patient> patients) {
    beginResetModel();
    m_patients = std::move(patients);
    endResetModel();
}

// Removes the first row with this ID and stops; an unknown ID changes nothing and sends no signal.
void SearchEntries::removePatient(qint64 id) {
    for (int row = 0; row < m_patients.size(); ++row) {
        if (m_patients[row].id != id)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_patients.remove(row);
        endRemoveRows();
        return;
    }
}

QString SearchEntries::entry(int row) const {
    const Patient& p = m_patients[row];
    return SurnameSearch::entry(p.surname, p.name, p.id);
}

QVector<int> SearchEntries::longest(int n) const {
    auto letters = [this](int row) {
        return m_patients[row].surname.size() + m_patients[row].name.size();
    };
    QVector<int> rows(m_patients.size());
    std::iota(rows.begin(), rows.end(), 0);
    // partial_sort needs n within the list: asking for 10 of 3 patients gives 3 rows. Only the
    // first n are put in order, longest first.
    n = std::min(n, int(rows.size()));
    std::partial_sort(rows.begin(), rows.begin() + n, rows.end(),
                      [&letters](int a, int b) { return letters(a) > letters(b); });
    rows.resize(n);
    return rows;
}

int SearchEntries::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_patients.size());
}

std::optional<qint64> SearchEntries::idAt(int row) const {
    return row >= 0 && row < m_patients.size() ? std::optional(m_patients[row].id) : std::nullopt;
}

QVariant SearchEntries::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_patients.size())
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::AccessibleTextRole:
            return entry(index.row());
        case Qt::SizeHintRole:
            // Until a size is set, the hint is left to the view's delegate.
            return m_entrySize.isValid() ? QVariant(m_entrySize) : QVariant();
        case KeyRole:
            return m_patients[index.row()].id;
        default:
            return {};
    }
}
