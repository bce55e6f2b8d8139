#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <algorithm>
#include <deque>

// A chat quota as a PvPGN server states it (its "/quota" command), with the values PvPGN
// ships with as the default.
struct ChatQuota
{
    int lines = 5;          // a line is refused once the window, with it, counts this many
    int windowS = 5;        // the window, in seconds
    int wrapBytes = 40;     // a line counts one per started wrapBytes bytes
    int maxLineBytes = 200; // a longer line is refused whatever the window holds

    bool operator==(const ChatQuota&) const = default;
};

// The gate that keeps the bot inside a server's chat quota. PvPGN counts a line as one per
// started wrap length of bytes (at least one), stamps it with the whole second it arrives
// in, refuses a line once the lines stamped within the window, the new one and refused
// ones included, count the quota's number or more, and closes the connection at 10 by
// default. This gate lets a line go only when the lines it sent within the window, and the
// line, count less than the quota's number.
//
// The window is kept NetworkMarginMs longer than the server's: stamping in whole seconds
// never makes the server's window longer than its seconds, but the network can bring two
// lines closer together than they left, by as much as the delays of the two differ. The
// margin covers a difference of up to half a second.
class QuotaGuard
{
public:
    static constexpr int NetworkMarginMs = 500;
    // The longest line handed to the client whatever the quota: official servers and the
    // client component cut longer ones.
    static constexpr int WireLimitBytes = 223;

    // The shipped quota's numbers, for what does not know the server's.
    static constexpr int WindowMs = 5 * 1000 + NetworkMarginMs;
    static constexpr int QuotaLines = 5;
    static constexpr int WrapBytes = 40;
    static constexpr int MaxLineBytes = (QuotaLines - 1) * WrapBytes;

    explicit QuotaGuard(const ChatQuota& quota = {}) : m_quota(quota) {}

    // A new quota applies from now on to what was sent already, too.
    void setQuota(const ChatQuota& quota) { m_quota = quota; }
    const ChatQuota& quota() const { return m_quota; }
    qint32 windowMs() const { return m_quota.windowS * 1000 + NetworkMarginMs; }
    // The longest part a line may go out as: within the quota's line limit, counting less
    // than the quota's number by itself, and within WireLimitBytes.
    int maxPartBytes() const
    {
        return std::min(
            {m_quota.maxLineBytes, (m_quota.lines - 1) * m_quota.wrapBytes, WireLimitBytes});
    }
    // The same for a part of this line: an emote's part counts twice (see unitsOf), so
    // each count gets half the room.
    int maxPartBytes(QStringView line) const
    {
        if (!isEmote(line))
            return maxPartBytes();
        return std::max(1, std::min(maxPartBytes(), (m_quota.lines - 1) / 2 * m_quota.wrapBytes));
    }

    // What a line counts: one per started wrapBytes of its UTF-8 form, at least one. A
    // server whose products use Latin-1 sees as many bytes or fewer.
    static int units(QStringView line, int wrapBytes = WrapBytes);
    // What the server counts for a line: its units, and for an emote ("/me", "/emote") the
    // units of its text once more, since PvPGN counts the command and then the emote.
    int unitsOf(QStringView line) const
    {
        const QStringView text = emoteText(line);
        return units(line, m_quota.wrapBytes) +
               (text.isEmpty() ? 0 : units(text, m_quota.wrapBytes));
    }
    // The text of an emote after its command and blanks; empty for any other line.
    static QStringView emoteText(QStringView line);
    static bool isEmote(QStringView line) { return !emoteText(line).isEmpty(); }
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
    ChatQuota m_quota;
    std::deque<Sent> m_recent; // oldest first
    int m_total = 0;
};
