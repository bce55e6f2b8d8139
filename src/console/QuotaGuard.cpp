/*
 * Keeps the lines sent within the window, each with its tick and units, plus their summed units.
 * Both wait and record first drop entries older than the window, so m_total always equals the
 * units still in m_recent. wait then walks from the oldest to find when enough will have left for
 * the new line to fit, and record appends the line once it has gone out.
 */
#include "console/QuotaGuard.h"

#include <climits>

namespace {

// Milliseconds from then to now on a clock that wraps.
qint64 since(qint32 then, qint32 now)
{
    // Unsigned subtraction still gives the forward distance across a wrap of the 32-bit tick: from
    // INT_MAX - 9 to INT_MIN + 10 it is 20.
    return static_cast<qint64>(static_cast<quint32>(now) - static_cast<quint32>(then));
}

} // namespace

qsizetype QuotaGuard::utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A valid surrogate pair is one code point above U+FFFF, so it takes four bytes and
            // consumes both units; a lone surrogate falls through to three.
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

int QuotaGuard::units(QStringView line, int wrapBytes)
{
    const qsizetype bytes = utf8Length(line);
    const qsizetype wrap = std::max(1, wrapBytes);
    // This is ceiling division, so 85 bytes at a wrap of 40 count (85 + 39) / 40 = 3; a wrap below
    // 1 is taken as 1.
    return bytes <= wrap ? 1 : int(std::min<qsizetype>((bytes + wrap - 1) / wrap, INT_MAX));
}

QStringView QuotaGuard::emoteText(QStringView line)
{
    for (QLatin1String command : {QLatin1String("/me "), QLatin1String("/emote ")}) {
        if (line.startsWith(command, Qt::CaseInsensitive)) {
            QStringView text = line.mid(command.size());
            while (!text.isEmpty() && text.front() == u' ')
                text = text.mid(1);
            return text;
        }
    }
    return {};
}

void QuotaGuard::expire(qint32 now)
{
    while (!m_recent.empty() && since(m_recent.front().tick, now) >= windowMs()) {
        m_total -= m_recent.front().units;
        m_recent.pop_front();
    }
}

qint32 QuotaGuard::wait(int units, qint32 now)
{
    expire(now);
    int total = m_total;
    for (const Sent& sent : m_recent) {
        if (total + units < m_quota.lines)
            break;
        total -= sent.units;
        if (total + units < m_quota.lines)
            return static_cast<qint32>(windowMs() - since(sent.tick, now));
    }
    // A line that counts the whole quota can never go; the outgoing path splits lines so
    // that none does. Here it waits for an empty window like the longest line that can.
    if (total + units >= m_quota.lines && !m_recent.empty())
        return static_cast<qint32>(windowMs() - since(m_recent.back().tick, now));
    return 0;
}

void QuotaGuard::record(int units, qint32 now)
{
    expire(now);
    m_recent.push_back({now, units});
    m_total += units;
}
