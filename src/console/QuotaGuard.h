#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <deque>

// The second gate for outgoing lines, after the flood rule: keeps the bot inside the chat
// quota PvPGN servers enforce by default. That quota counts a line as one per started 40
// bytes (at least one), refuses a line once the lines of the last 5 s, the new one
// included, count 5 or more, and closes the connection at 10. The flood rule alone lets a
// long line and a short one go about 4.3 s apart, which that quota refuses; this gate holds
// such a line until the window has room.
//
// The window is kept a little longer than 5 s: the server stamps lines in whole seconds
// when they arrive, which never makes its window longer than 5 s, but the network can
// bring two lines closer together than they left.
class QuotaGuard
{
public:
    static constexpr int WindowMs = 5500;
    static constexpr int QuotaLines = 5; // the count at which the server refuses a line
    static constexpr int WrapBytes = 40;
    // The longest line the quota takes at all: a longer one counts 5 by itself.
    static constexpr int MaxLineBytes = (QuotaLines - 1) * WrapBytes;

    // What a line counts: one per started 40 bytes of its UTF-8 form, at least one. A
    // server whose products use Latin-1 sees as many bytes or fewer.
    static int units(QStringView line);
    // The length of the UTF-8 form, counted without making it (a lone surrogate half counts
    // as the replacement character it becomes).
    static qsizetype utf8Length(QStringView text);

    // How long a line of this many units must wait, from now, in ms (0: it may go).
    qint32 wait(int units, qint32 now);
    // The line went out now.
    void record(int units, qint32 now);

private:
    void expire(qint32 now);

    struct Sent
    {
        qint32 tick;
        int units;
    };
    std::deque<Sent> m_recent; // oldest first
    int m_total = 0;
};
