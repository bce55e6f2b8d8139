#pragma once

#include "console/ChatConsole.h"

#include <QObject>

// Copies every console line to a file descriptor (standard output for a bot without a
// window), one text line each with its timestamp: in ANSI colour for a terminal, plain for
// a pipe or a file. Each line is written whole at once, so a reader sees no half lines and
// nothing waits in a buffer when the program is stopped.
class ConsoleStream : public QObject
{
    Q_OBJECT
public:
    enum class Mode
    {
        Plain,
        Colour
    };

    ConsoleStream(int fd, Mode mode, QObject* parent = nullptr);

    // Colour for a terminal, unless NO_COLOR is set or TERM is "dumb"; plain otherwise.
    static Mode modeFor(int fd);

    void attach(ChatConsole& console);
    void write(const QTime& time, const QList<ChatConsole::Segment>& segments);

    // Set once a write has failed (the reader went away): the stream stops writing, and the
    // bot goes on.
    bool isBroken() const { return m_broken; }

private:
    int m_fd;
    Mode m_mode;
    bool m_broken = false;
};
