#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include "recovery.h"

class Database;

// Keeps what is typed in the windows and not yet saved in the archive's
// recovery record, a second at most after each edit, and empties the record
// once nothing is pending: after a crash, a power cut or a lost display the
// next start finds the values there.
class RecoveryKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 1000;

    // `carried`: entries of an earlier run the user chose to keep for later;
    // they stay in the record beside this run's.
    explicit RecoveryKeeper(Database* db, QList<Recovery::Entry> carried = {},
                            QObject* parent = nullptr);
    ~RecoveryKeeper() override;

    // Writes what is pending now.
    void keepNow();
    // From now on the record stays as it is: the program ends with values
    // that could not be saved. After an orderly end (a shutdown, a closed
    // session) the record says so, for the next start to tell the user.
    void freeze() { m_frozen = true; }
    void freezeAfterOrderlyEnd() {
        m_orderlyEnd = true;
        keepNow();
        m_frozen = true;
    }

    // What every window's record sets hold typed and not yet saved.
    static QList<Recovery::Entry> pendingInWindows();

private:
    Database* m_db;
    QList<Recovery::Entry> m_carried;
    QTimer m_timer;
    bool m_holds = true;  // the record may hold entries
    bool m_frozen = false;
    bool m_orderlyEnd = false;
};
