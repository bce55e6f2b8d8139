#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <deque>

// A model of the chat quota a PvPGN server applies to each connection, with its shipped
// defaults: lines older than quota_time seconds leave the window (the server stamps them in
// whole seconds), a line counts one per started quota_wrapline bytes, a line over
// quota_maxline bytes is refused without being counted, a line that brings the count to
// quota_lines or more is refused (and still counted), and at quota_dobae the connection is
// closed.
class PvpgnQuota
{
public:
    enum class Verdict
    {
        Accepted,
        TooLong,
        Refused,
        Disconnected,
    };

    int quotaLines = 5;
    int quotaTimeS = 5;
    int wrapLine = 40;
    int maxLine = 200;
    int dobae = 10;

    // offsetMs: where the server's second boundaries fall against the arrival times.
    explicit PvpgnQuota(qint64 offsetMs = 0) : m_offsetMs(offsetMs) {}

    // A line arrives at arrivalMs (non-decreasing). An emote that the window takes is
    // counted again for its text, as PvPGN's emote command checks the quota once more.
    Verdict receive(const QByteArray& line, qint64 arrivalMs)
    {
        const Verdict verdict = count(line, arrivalMs);
        if (verdict != Verdict::Accepted)
            return verdict;
        for (const QByteArray& command : {QByteArray("/me "), QByteArray("/emote ")}) {
            if (line.size() > command.size() && line.left(command.size()).toLower() == command) {
                QByteArray text = line.mid(command.size());
                while (text.startsWith(' '))
                    text.remove(0, 1);
                if (!text.isEmpty())
                    return count(text, arrivalMs);
            }
        }
        return verdict;
    }

private:
    Verdict count(const QByteArray& line, qint64 arrivalMs)
    {
        if (m_closed)
            return Verdict::Disconnected;
        if (line.size() > maxLine)
            return Verdict::TooLong;
        const qint64 second = (arrivalMs + m_offsetMs) / 1000;
        while (!m_lines.empty() && second >= m_lines.front().second + quotaTimeS) {
            m_total -= m_lines.front().count;
            m_lines.pop_front();
        }
        const int count = line.size() > wrapLine ? int((line.size() + wrapLine - 1) / wrapLine) : 1;
        m_lines.push_back({second, count});
        m_total += count;
        if (m_total >= quotaLines) {
            if (m_total >= dobae) {
                m_closed = true;
                return Verdict::Disconnected;
            }
            return Verdict::Refused;
        }
        return Verdict::Accepted;
    }

    struct Line
    {
        qint64 second;
        int count;
    };
    qint64 m_offsetMs;
    std::deque<Line> m_lines;
    int m_total = 0;
    bool m_closed = false;
};
