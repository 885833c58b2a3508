#include "orderlyend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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
    : QObject(parent), m_keeper(keeper) {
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
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { endNow(); });
}

OrderlyEnd::~OrderlyEnd() {
    handle(SIGTERM, SIG_DFL);
    handle(SIGHUP, SIG_DFL);
    g_signalWrite = -1;
    for (int fd : m_pipe)
        if (fd >= 0)
            ::close(fd);
}

void OrderlyEnd::endNow() {
    if (m_keeper)
        m_keeper->keepNow();
    // Nobody may be there to answer: every box answers itself.
    SilentPlatform silent;
    Platform* previous = &platform();
    setPlatform(&silent);
    if (forms().unloadAll()) {
        if (m_keeper)
            m_keeper->keepNow();
    } else {
        if (m_keeper)
            m_keeper->freezeAfterOrderlyEnd();
        forms().discardAll();
    }
    setPlatform(previous);
    QCoreApplication::exit(0);
}
