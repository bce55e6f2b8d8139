#include "console/ConsoleStream.h"

#include "console/ConsoleText.h"

#include <QtGlobal>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

ConsoleStream::ConsoleStream(int fd, Mode mode, QObject* parent)
    : QObject(parent), m_fd(fd), m_mode(mode)
{
}

ConsoleStream::Mode ConsoleStream::modeFor(int fd)
{
    if (!isatty(fd) || qEnvironmentVariableIsSet("NO_COLOR") ||
        qEnvironmentVariable("TERM") == QLatin1String("dumb"))
        return Mode::Plain;
    return Mode::Colour;
}

void ConsoleStream::attach(ChatConsole& console)
{
    connect(&console, &ChatConsole::lineWritten, this, &ConsoleStream::write);
}

void ConsoleStream::write(const QTime& time, const QList<ChatConsole::Segment>& segments)
{
    if (m_broken)
        return;
    QByteArray bytes = m_mode == Mode::Colour ? ConsoleText::ansiLine(time, segments)
                                              : ConsoleText::plainLine(time, segments).toUtf8();
    bytes += '\n';
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Inherited without blocking: wait for room rather than lose the line.
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        if (written <= 0) {
            m_broken = true;
            return;
        }
        data += written;
        left -= written;
    }
}
