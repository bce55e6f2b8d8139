#include "console/ConsoleStream.h"

#include "console/ConsoleText.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ConsoleStream::ConsoleStream(int fd, Mode mode, QObject* parent)
    : QObject(parent), m_fd(fd), m_mode(mode)
{
    // The flag belongs to the open file, which a shell or a journal may share: it is given
    // back when the stream goes.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0)
        m_savedFlags = flags;
}

ConsoleStream::~ConsoleStream()
{
    m_closing = true;
    if (!m_broken)
        flush();
    if (m_savedFlags >= 0)
        ::fcntl(m_fd, F_SETFL, m_savedFlags);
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

QString ConsoleStream::droppedNotice(qint64 count)
{
    return (count == 1 ? QStringLiteral("1 line was")
                       : QString::number(count) + QStringLiteral(" lines were")) +
           QStringLiteral(" not shown here: standard output was not being read");
}

QByteArray ConsoleStream::render(const QTime& time,
                                 const QList<ChatConsole::Segment>& segments) const
{
    QByteArray bytes = m_mode == Mode::Colour ? ConsoleText::ansiLine(time, segments)
                                              : ConsoleText::plainLine(time, segments).toUtf8();
    bytes += '\n';
    return bytes;
}

void ConsoleStream::write(const QTime& time, const QList<ChatConsole::Segment>& segments)
{
    if (m_broken)
        return;
    // Once lines are dropped, all are until the reader has taken the whole backlog: the
    // notice then stands where the gap is, rather than one between every few lines.
    if (m_dropped > 0) {
        ++m_dropped;
        return;
    }
    const QByteArray bytes = render(time, segments);
    if (backlog() > 0 && backlog() + bytes.size() > m_backlogLimit) {
        ++m_dropped;
        return;
    }
    m_pending += bytes;
    flush();
}

void ConsoleStream::flush()
{
    for (;;) {
        while (m_written < m_pending.size()) {
            const ssize_t n = ::write(m_fd, m_pending.constData() + m_written,
                                      size_t(m_pending.size() - m_written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Keep the backlog from creeping: what is out goes once it is half of it.
                if (m_written > m_pending.size() / 2) {
                    m_pending.remove(0, m_written);
                    m_written = 0;
                }
                watchForRoom(true);
                return;
            }
            if (n <= 0) {
                m_broken = true;
                m_pending.clear();
                m_written = 0;
                watchForRoom(false);
                return;
            }
            m_written += n;
        }
        m_pending.clear();
        m_written = 0;
        if (m_dropped == 0)
            break;
        // The reader is back and has everything that was kept: say what it missed.
        m_pending = render(QTime::currentTime(), {{Palette::Red, droppedNotice(m_dropped)}});
        m_dropped = 0;
    }
    watchForRoom(false);
}

void ConsoleStream::watchForRoom(bool on)
{
    if (m_closing)
        return;
    if (on && !m_roomNotifier) {
        m_roomNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_roomNotifier, &QSocketNotifier::activated, this, &ConsoleStream::flush);
    }
    if (m_roomNotifier)
        m_roomNotifier->setEnabled(on);
}
