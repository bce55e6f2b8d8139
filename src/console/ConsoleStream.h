#pragma once

#include "console/ChatConsole.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Copies every console line to a file descriptor (standard output for a bot without a
// window), one text line each with its timestamp: in ANSI colour for a terminal, plain for
// a pipe or a file.
//
// The output never holds the bot up: the descriptor is written without blocking, and what
// the reader has not taken yet waits in a backlog bounded by bytes, written out by the event
// loop as room comes. Lines that find the backlog full are dropped, whole, until the reader
// has caught up with all of it; then one red line says how many were not shown. A reader
// sees no half lines, and lines keep their order.
class ConsoleStream : public QObject
{
    Q_OBJECT
public:
    enum class Mode
    {
        Plain,
        Colour
    };

    static constexpr qsizetype DefaultBacklogLimit = 1024 * 1024;

    ConsoleStream(int fd, Mode mode, QObject* parent = nullptr);
    // Writes what still fits without waiting and gives the descriptor its flags back.
    ~ConsoleStream() override;

    // Colour for a terminal, unless NO_COLOR is set or TERM is "dumb"; plain otherwise.
    static Mode modeFor(int fd);

    void attach(ChatConsole& console);
    void write(const QTime& time, const QList<ChatConsole::Segment>& segments);

    // Bytes waiting for the reader; a line is taken in while the backlog stays within the
    // limit (or when nothing waits, however long the line is).
    qsizetype backlog() const { return m_pending.size() - m_written; }
    qsizetype backlogLimit() const { return m_backlogLimit; }
    void setBacklogLimit(qsizetype bytes) { m_backlogLimit = bytes; }

    // Lines dropped since the last notice that said how many.
    qint64 droppedLines() const { return m_dropped; }

    // Set once a write has failed (the reader went away): the stream stops writing, and the
    // bot goes on.
    bool isBroken() const { return m_broken; }

    // The notice written once the reader has caught up after count lines were dropped.
    static QString droppedNotice(qint64 count);

private:
    QByteArray render(const QTime& time, const QList<ChatConsole::Segment>& segments) const;
    void flush();
    void watchForRoom(bool on);

    int m_fd;
    Mode m_mode;
    int m_savedFlags = -1;
    QByteArray m_pending;
    qsizetype m_written = 0; // bytes of m_pending already out
    qsizetype m_backlogLimit = DefaultBacklogLimit;
    qint64 m_dropped = 0;
    QSocketNotifier* m_roomNotifier = nullptr;
    bool m_broken = false;
    bool m_closing = false;
};
