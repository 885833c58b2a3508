#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;
class Platform;
class RecoveryKeeper;
class SilentPlatform;

// Ends the program in order when the system asks for it: SIGTERM (a
// shutdown), SIGHUP (a closed terminal or session) and the desktop
// session's request. The signal handler only writes a byte to a pipe; the
// end itself runs in the event loop.
class OrderlyEnd : public QObject {
    Q_OBJECT
public:
    explicit OrderlyEnd(RecoveryKeeper* keeper, QObject* parent = nullptr);
    ~OrderlyEnd() override;

    // Writes every pending edit without asking anyone and leaves the event
    // loop, so that the start-up's end runs (the end copy, the lock). What
    // cannot be written stays in the recovery record for the next start.
    void endNow();

    // The longest the end waits for a read or a dialog to return.
    static constexpr int kLongestUnwinding = 3000;

private:
    RecoveryKeeper* m_keeper;
    std::unique_ptr<SilentPlatform> m_silent;
    Platform* m_previous = nullptr;
    bool m_ending = false;
    bool m_ended = false;
    QTimer m_again;
    QElapsedTimer m_since;
    QSocketNotifier* m_notifier = nullptr;
    int m_pipe[2] = {-1, -1};
};
