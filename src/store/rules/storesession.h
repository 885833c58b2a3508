#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <functional>

// What the record sets of one archive share while the program runs: the
// row versions their saves gave (so that a window whose row another window
// of this program saved is not told of another chair), the rows they
// deleted (so that a row that vanished is said to have gone by another
// window or by another program), who keeps their pending edits safe, and
// who reports the data errors that no window answered. The archive owns it
// and hands it to its record sets; a test's archive has its own.
class StoreSession {
public:
    // A save of this program gave the row `id` its version `version`.
    void noteVersionWritten(qint64 id, qint64 version) { m_versions.insert({id, version}); }
    bool wroteVersion(qint64 id, qint64 version) const {
        return m_versions.contains({id, version});
    }

    // A window of this program deleted the row `id`; a new row of that ID
    // (a server gives IDs again after a restore) is no longer deleted.
    void noteDeleted(qint64 id) { m_deleted.insert(id); }
    void noteAdded(qint64 id) {
        m_deleted.remove(id);
        m_deletedByChair.remove(id);
    }
    bool deletedHere(qint64 id) const { return m_deleted.contains(id); }
    // Another chair of the shared archive deleted the row `id`.
    void noteDeletedByChair(qint64 id) { m_deletedByChair.insert(id); }
    bool deletedByChair(qint64 id) const { return m_deletedByChair.contains(id); }

    // The values of a patient's row as a record set read them (lower-case
    // column names, stored form), merged over the record sets that read the
    // same row; kept for the few patients read last. A row deleted
    // elsewhere and saved again as a new one takes them.
    void noteRowRead(qint64 id, const QHash<QString, QVariant>& values) {
        auto it = std::find_if(m_known.begin(), m_known.end(),
                               [id](const auto& k) { return k.first == id; });
        if (it == m_known.end()) {
            if (m_known.size() >= kKnownRows)
                m_known.removeFirst();
            m_known.append({id, values});
            return;
        }
        QPair<qint64, QHash<QString, QVariant>> entry = std::move(*it);
        m_known.erase(it);
        for (auto v = values.cbegin(); v != values.cend(); ++v)
            entry.second.insert(v.key(), v.value());
        m_known.append(std::move(entry));
    }
    QHash<QString, QVariant> knownRow(qint64 id) const {
        for (const auto& k : m_known)
            if (k.first == id)
                return k.second;
        return {};
    }

    // Called whenever the edits pending in any record set may have changed
    // (an edit, a save, a row shown).
    void setPendingObserver(std::function<void()> observer) {
        m_pendingObserver = std::move(observer);
    }
    void notePendingChange() const {
        if (m_pendingObserver)
            m_pendingObserver();
    }

    // Reports the data errors that no handler answered (the program shows
    // the platform's message box).
    using ErrorReporter = std::function<void(int number, const QString& description)>;
    void setErrorReporter(ErrorReporter reporter) { m_reporter = std::move(reporter); }
    bool reportError(int number, const QString& description) const {
        if (!m_reporter)
            return false;
        m_reporter(number, description);
        return true;
    }

private:
    static constexpr int kKnownRows = 8;
    QList<QPair<qint64, QHash<QString, QVariant>>> m_known;
    QSet<QPair<qint64, qint64>> m_versions;
    QSet<qint64> m_deletedByChair;
    QSet<qint64> m_deleted;
    std::function<void()> m_pendingObserver;
    ErrorReporter m_reporter;
};
