#include "orderlyend.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dicom.h"
#include "form.h"
#include "platform.h"
#include "recoverykeeper.h"

namespace {

int g_signalWrite = -1;

void onSignal(int) {
    const char byte = 1;
    // Nothing but this is safe here; a full pipe already says "end".
    [[maybe_unused]] const ssize_t n = ::write(g_signalWrite, &byte, 1);
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

OrderlyEnd::OrderlyEnd(RecoveryKeeper* keeper, QObject* parent)
    : QObject(parent), m_keeper(keeper), m_silent(std::make_unique<SilentPlatform>()) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_pipe) == 0) {
        g_signalWrite = m_pipe[0];
        m_notifier = new QSocketNotifier(m_pipe[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[16];
            while (::read(m_pipe[1], bytes, sizeof bytes) > 0) {
            }
            endNow();
        });
        handle(SIGTERM, onSignal);
        handle(SIGHUP, onSignal);
    }
    m_again.setSingleShot(true);
    m_again.setInterval(10);
    connect(&m_again, &QTimer::timeout, this, &OrderlyEnd::endNow);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { endNow(); });
}

OrderlyEnd::~OrderlyEnd() {
    handle(SIGTERM, SIG_DFL);
    handle(SIGHUP, SIG_DFL);
    g_signalWrite = -1;
    Dicom::allowReadings();
    for (int fd : m_pipe)
        if (fd >= 0)
            ::close(fd);
}

// The end runs where nothing of a window is on the stack: a picture being
// read, or a dialog's own loop, is ended first and the end comes back once
// they have returned (at most a few seconds later, whatever happens).
void OrderlyEnd::endNow() {
    if (m_ended)
        return;
    if (!m_ending) {
        m_ending = true;
        m_since.start();
        if (m_keeper)
            m_keeper->keepNow();
        // Nobody may be there to answer: every box answers itself, also
        // those of a command that the end interrupts.
        platform().waitCancellable(QString(), -1);
        m_previous = &platform();
        setPlatform(m_silent.get());
        Dicom::stopReadings();
    }
    const QList<QWidget*> open = QApplication::topLevelWidgets();
    for (QWidget* w : open)
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    const bool unwound = !Dicom::reading() && QThread::currentThread()->loopLevel() <= 1;
    if (!unwound && m_since.elapsed() < kLongestUnwinding) {
        if (!m_again.isActive())
            m_again.start();
        return;
    }
    m_ended = true;
    m_again.stop();
    if (forms().unloadAll()) {
        if (m_keeper)
            m_keeper->keepNow();
    } else {
        if (m_keeper)
            m_keeper->freezeAfterOrderlyEnd();
        forms().discardAll();
    }
    setPlatform(m_previous);
    QCoreApplication::exit(0);
}
