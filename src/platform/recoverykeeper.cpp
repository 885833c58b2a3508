/*
 * Copies the unsaved values of the open windows into the recovery record, together with entries
 * carried over from an earlier run. An edit reported by the database session starts a one-shot
 * timer, and its timeout calls keepNow(), which gathers the pending rows and hands the full list
 * to Recovery::keep. Once frozen, keepNow() does nothing, so a last write has to come before the
 * freeze.
 */
#include "recoverykeeper.h"

#include <cstdio>

#include "database.h"
#include "form.h"
#include "recordset.h"

RecoveryKeeper::RecoveryKeeper(Database* db, QList<Recovery::Entry> carried, QObject* parent)
    : QObject(parent), m_db(db), m_carried(std::move(carried)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &RecoveryKeeper::keepNow);
    // Not restarted by later edits: a steady typist is kept too.
    if (m_db)
        m_db->session().setPendingObserver([this] {
            if (!m_timer.isActive() && !m_frozen)
                m_timer.start();
        });
}

// The observer captures `this`, so it must be taken off before the keeper goes. The database has
// to outlive the keeper for that.
RecoveryKeeper::~RecoveryKeeper() {
    if (m_db)
        m_db->session().setPendingObserver(nullptr);
}

QList<Recovery::Entry> RecoveryKeeper::pendingInWindows() {
    QList<Recovery::Entry> entries;
    const QDateTime now = QDateTime::currentDateTime();
    for (Form* form : forms().loaded()) {
        for (RecordSet* set : form->recordSets()) {
            const RecordSet::Pending pending = set->pendingRow();
            if (pending.values.isEmpty())
                continue;
            Recovery::Entry e;
            e.values = pending.values;
            e.captions = pending.captions;
            e.order = pending.order;
            e.base = pending.base;
            e.version = pending.version;
            e.run = Recovery::thisRun();
            e.source = QStringLiteral("%1.%2").arg(
                QString::fromLatin1(form->metaObject()->className()), set->objectName());
            // A new row has no ID to read yet, so `patient` is left at its default.
            if (!set->isNewRow() && set->hasCurrentRow())
                e.patient = set->Fields(QStringLiteral("ID")).toLongLong();
            // A typed value wins, even an empty one; a column not edited falls back on what the
            // row displays.
            auto shown = [&](const QString& column) {
                return e.values.contains(column) ? e.values.value(column).toString()
                                                 : set->displayValue(column).toString();
            };
            e.surname = shown(QStringLiteral("cognome")).trimmed();
            e.firstName = shown(QStringLiteral("Nome")).trimmed();
            e.when = now;
            entries << e;
        }
    }
    return entries;
}

void RecoveryKeeper::keepNow() {
    m_timer.stop();
    if (m_frozen || !m_db || !m_db->isOpen())
        return;
    QList<Recovery::Entry> entries = m_carried + pendingInWindows();
    if (m_orderlyEnd)
        for (Recovery::Entry& e : entries)
            e.orderlyEnd = true;
    // m_holds starts true, so the first call writes even an empty list and clears what an earlier
    // run left. After that, empty lists are skipped.
    if (entries.isEmpty() && !m_holds)
        return;
    QString error;
    if (!Recovery::keep(m_db->connection(), entries, &error)) {
        // Saving works as before; only the safety copy of the typing failed.
        std::fprintf(stderr, "Dentarc: recupero non salvato: %s\n", qPrintable(error));
        // m_holds keeps its value, so a failed clearing is tried again at the next call.
        return;
    }
    m_holds = !entries.isEmpty();
}
