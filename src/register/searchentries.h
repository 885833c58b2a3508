#pragma once

#include <QAbstractListModel>
#include <QSize>
#include <QString>
#include <QVector>
#include <optional>

// The entries of the search's drop-down, one per patient found. An entry's
// text is made only when the list shows it, and every entry has the same
// size, given once: opening a list of the whole archive costs no more than
// the rows on screen.
class SearchEntries : public QAbstractListModel {
    Q_OBJECT
public:
    struct Patient {
        qint64 id;
        QString surname;
        QString name;
    };

    using QAbstractListModel::QAbstractListModel;

    // Puts the patients found in place of the list, in one step.
    void setPatients(QVector<Patient> patients);
    // Takes the entry of a patient out of the list (one deleted meanwhile).
    void removePatient(qint64 id);
    // The size of every entry in the list.
    void setEntrySize(const QSize& size) { m_entrySize = size; }
    // The text of the entry of `row`, in the search's own form.
    QString entry(int row) const;
    // The rows whose entries are the longest (by their letters), at most `n`,
    // for measuring the width the list needs.
    QVector<int> longest(int n) const;

    // The patient an entry names, for every role asking for its key.
    static constexpr int KeyRole = Qt::UserRole + 1;
    // The ID of the patient of `row`; nothing past the list.
    std::optional<qint64> idAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVector<Patient> m_patients;
    QSize m_entrySize;
};
