/*
 * Turns Unix signals into a Qt signal through a nonblocking Unix socket pair. The handler writes
 * each signal's number as one byte to one end, and a socket notifier on the other end runs
 * readPending on the event loop, which emits received once per byte waiting. The two descriptors
 * live at namespace scope rather than in the object; the destructor closes them and sets them back
 * to -1.
 */
#include "ui/UnixSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};

extern "C" void onSignal(int signalNumber)
{
    // The write may change errno, and the interrupted code must find it as it left it.
    const int savedErrno = errno;
    // Only one byte is sent, so a signal number has to fit in 0 to 255.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing to do when the pipe is full: signals already wait to be read.
    [[maybe_unused]] const ssize_t ignored = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

UnixSignals::UnixSignals(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), m_signals(signalNumbers)
{
    // Nonblocking, so the handler never waits on a full buffer and readPending's loop ends once
    // the pair is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0) {
        qWarning("Signal handling unavailable: socketpair failed");
        // With no pair, no handler is installed and the destructor restores nothing.
        m_signals.clear();
        return;
    }
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignals::readPending);
    for (int number : m_signals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls cut short by the signal carry on.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

UnixSignals::~UnixSignals()
{
    for (int number : m_signals)
        ::signal(number, SIG_DFL);
    delete m_notifier;
    for (int& fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void UnixSignals::readPending()
{
    unsigned char byte = 0;
    // Drains every queued byte, since one notifier activation may cover several signals.
    while (::read(pipeFds[0], &byte, 1) == 1)
        Q_EMIT received(byte);
}
