#include "console/OutgoingQueue.h"

#include "client/BnetClient.h"
#include "console/ChatConsole.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

namespace {

int utf8Bytes(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

int utf8Bytes(QStringView text)
{
    return int(std::min<qsizetype>(QuotaGuard::utf8Length(text), INT_MAX));
}

// How many UTF-16 units of text fit in maxBytes of UTF-8 without splitting a character.
qsizetype fittingUnits(QStringView text, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype step = 1;
        char32_t cp = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            step = 2;
        } else if (text[i].isSurrogate()) {
            cp = 0xFFFD; // a lone half goes out as the replacement character
        }
        if (bytes + utf8Bytes(cp) > maxBytes)
            break;
        bytes += utf8Bytes(cp);
        i += step;
    }
    return i;
}

// The command a long line's later parts repeat: a whisper's "/w name " or an emote's "/me ".
QString repeatedCommand(const QString& line)
{
    if (!line.startsWith(u'/'))
        return {};
    const qsizetype wordEnd = line.indexOf(u' ');
    if (wordEnd < 0)
        return {};
    const QString word = line.mid(1, wordEnd - 1).toLower();
    if (word == QLatin1String("me") || word == QLatin1String("emote"))
        return line.left(wordEnd + 1);
    if (word == QLatin1String("w") || word == QLatin1String("whisper") ||
        word == QLatin1String("m") || word == QLatin1String("msg")) {
        const qsizetype nameEnd = line.indexOf(u' ', wordEnd + 1);
        if (nameEnd > wordEnd + 1)
            return line.left(nameEnd + 1);
    }
    return {};
}

} // namespace

OutgoingQueue::OutgoingQueue(FloodControl& flood, ChatConsole& console, const SessionFacts& facts,
                             QObject* parent)
    : QObject(parent), m_flood(flood), m_console(console), m_facts(facts)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &OutgoingQueue::sendDue);
}

void OutgoingQueue::setClient(BnetClient* client)
{
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    m_client = client;
}

int OutgoingQueue::partLimit(QStringView line) const
{
    // The quota's limit is the lower one on every server so far; the component's own
    // counts where it is lower still.
    const int quotaLimit = m_quota.maxPartBytes(line);
    return m_client ? std::min(quotaLimit, m_client->maxLineBytes()) : quotaLimit;
}

int OutgoingQueue::maxLineBytes() const
{
    return partLimit({});
}

QStringList OutgoingQueue::splitLine(const QString& text, int maxBytes)
{
    // Control characters stay: the client cleans what goes on the wire, and its result says
    // what went out. They are one byte each, as the blanks they become.
    const QString& line = text;
    // No UTF-16 unit takes more than three bytes in UTF-8.
    if (line.size() <= maxBytes / 3 || utf8Bytes(line) <= maxBytes)
        return {line};

    QString command = repeatedCommand(line);
    if (utf8Bytes(command) > maxBytes / 2)
        command.clear(); // a name that long leaves no room for the text; go on as plain text

    QStringList parts;
    QStringView rest(line);
    QString lead;                    // what a later part starts with
    qsizetype keep = command.size(); // blanks inside the command are no place to split
    while (true) {
        const int room = maxBytes - utf8Bytes(lead);
        if (utf8Bytes(rest) <= room) {
            if (!rest.isEmpty() || parts.isEmpty())
                parts << lead + rest.toString();
            break;
        }
        const qsizetype fit = fittingUnits(rest, room);
        // The last blank before the limit (a blank right at the limit ends a full part).
        qsizetype blank = rest.left(fit + 1).lastIndexOf(u' ');
        if (blank <= keep)
            blank = -1;
        if (blank > 0) {
            parts << lead + rest.left(blank).toString();
            rest = rest.mid(blank + 1);
        } else {
            parts << lead + rest.left(std::max<qsizetype>(fit, 1)).toString();
            rest = rest.mid(std::max<qsizetype>(fit, 1));
        }
        keep = 0;
        lead = !command.isEmpty()      ? command
               : rest.startsWith(u'/') ? QStringLiteral(" ")
                                       : QString();
    }
    return parts;
}

QString OutgoingQueue::unsplittableCommand(const QString& text, int maxBytes)
{
    if (!text.startsWith(u'/') || (text.size() <= maxBytes / 3 || utf8Bytes(text) <= maxBytes))
        return {};
    // A whisper's or an emote's text may go in parts, each with the whole command again.
    if (const QString command = repeatedCommand(text);
        !command.isEmpty() && utf8Bytes(command) <= maxBytes / 2)
        return {};
    // The start of the line, enough to know it by, with its control characters as blanks.
    QString start = text.left(fittingUnits(text, 48));
    for (QChar& c : start)
        if (c.unicode() < 0x20)
            c = u' ';
    return QStringLiteral("Not sent: a line that starts with \"/\" is a command, and a command "
                          "is never split; this one is %1 bytes, over the %2 of one line: "
                          "\"%3\u2026\"")
        .arg(utf8Bytes(text))
        .arg(maxBytes)
        .arg(start);
}

QStringList OutgoingQueue::partsOf(const QString& text) const
{
    const QString line = text.isEmpty() ? QStringLiteral(" ") : text;
    return splitLine(line, partLimit(line));
}

OutgoingQueue::Rank OutgoingQueue::rankOf(const QString& text, Origin origin)
{
    if (origin == Origin::Operator)
        return Rank::Operator;
    return text.startsWith(QLatin1String("/ban "), Qt::CaseInsensitive) ? Rank::Ban : Rank::Other;
}

OutgoingQueue::Result OutgoingQueue::queueSend(const QString& text, Origin origin)
{
    if (const QString refusal = unsplittableCommand(text, maxLineBytes()); !refusal.isEmpty()) {
        m_console.addChat(refusal, Palette::Red);
        return Result::TooLong;
    }
    const QStringList parts = partsOf(text);

    if (origin == Origin::Moderation || origin == Origin::WildcardBan) {
        bool allWaiting = true;
        for (const QString& part : parts)
            allWaiting = allWaiting && m_waiting.contains(part);
        if (allWaiting)
            return Result::Duplicate;
    }
    if (origin == Origin::Moderation && m_pending.size() >= MaxPending) {
        ++m_refused;
        return Result::Refused;
    }

    const Rank rank = rankOf(text, origin);
    if (!m_pending.isEmpty()) {
        // Measured when it becomes the head.
        bool atHead = false;
        for (const QString& part : parts)
            atHead = hold(part, rank, true) == 0 || atHead;
        // A new head under the quota's pace: its wait is the quota's for it, from now.
        if (atHead)
            restartPump();
        return Result::Held;
    }
    for (const QString& part : parts)
        hold(part, rank, false);
    pump();
    if (m_pending.isEmpty())
        return Result::Sent;
    // What did not go at once is announced now.
    announceHeld();
    return Result::Held;
}

qsizetype OutgoingQueue::hold(const QString& line, Rank rank, bool show)
{
    // After every line of its rank or an earlier one, and never before a head the flood
    // rule has measured.
    qsizetype at = m_pending.size();
    while (at > 0 && m_pending[at - 1].rank > rank)
        --at;
    if (at == 0 && m_head != Head::Unmeasured && !m_pending.isEmpty())
        at = 1;
    m_pending.insert(at, {line, rank, m_quota.unitsOf(line), show});
    ++m_waiting[line];
    if (show)
        Q_EMIT lineHeld(line, at);
    return at;
}

void OutgoingQueue::announceHeld()
{
    // In list order, so each goes to its place among those shown before it.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].shown)
            continue;
        m_pending[i].shown = true;
        Q_EMIT lineHeld(m_pending[i].line, i);
    }
}

void OutgoingQueue::restartPump()
{
    if (m_pumping)
        return; // the running pump looks at the head again after its send
    m_timer.stop();
    m_headWait = -1;
    pump();
}

void OutgoingQueue::paceByQuota(const ChatQuota& quota)
{
    m_pacedByQuota = true;
    m_quota.setQuota(quota);
    remeasurePending();
}

void OutgoingQueue::paceByFloodRule()
{
    m_pacedByQuota = false;
    m_quota.setQuota(ChatQuota{});
    remeasurePending();
}

void OutgoingQueue::remeasurePending()
{
    // A head the flood rule measured starts over under the new pace.
    m_head = Head::Unmeasured;
    bool fits = true;
    for (Entry& entry : m_pending) {
        entry.units = m_quota.unitsOf(entry.line);
        fits = fits && QuotaGuard::utf8Length(entry.line) <= partLimit(entry.line);
    }
    if (!fits) {
        // Split again what the new quota's limits no longer take, in place.
        const QList<Entry> old = std::exchange(m_pending, {});
        m_waiting.clear();
        bool anyShown = false;
        for (const Entry& entry : old) {
            anyShown = anyShown || entry.shown;
            for (const QString& part : partsOf(entry.line)) {
                m_pending.append({part, entry.rank, m_quota.unitsOf(part), false});
                ++m_waiting[part];
            }
        }
        if (anyShown)
            Q_EMIT pendingCleared();
        for (qsizetype i = 0; i < m_pending.size(); ++i)
            m_pending[i].shown = anyShown;
        for (qsizetype i = 0; anyShown && i < m_pending.size(); ++i)
            Q_EMIT lineHeld(m_pending[i].line, i);
    }
    if (!m_pending.isEmpty())
        restartPump();
}

void OutgoingQueue::sendDue()
{
    m_timer.stop();
    if (m_pending.isEmpty()) {
        m_headWait = -1;
        return;
    }
    // A wait is over only when its time has passed on the rule's clock; a timer that
    // fires early waits for the rest.
    if (const qint64 done = waited(); m_headWait > 0 && done < m_headWait) {
        m_timer.start(static_cast<int>(m_headWait - done));
        return;
    }
    m_headWait = -1;
    pump();
}

void OutgoingQueue::pump()
{
    if (m_pumping)
        return; // a line handed over while one is being sent: the running pump takes it
    m_pumping = true;
    while (!m_pending.isEmpty()) {
        const Entry& head = m_pending.first();
        const qint32 length = qint32(head.line.size());
        if (!m_pacedByQuota && m_head != Head::Charged) {
            const FloodControl::Decision d = m_flood.decide(length);
            if (d.rule == FloodControl::Rule::Wait && m_head == Head::Waiting) {
                // Its wait is over: the rule's wait never reaches 0 for a line over 150
                // characters, so the line goes now, charged as one that fits.
                m_flood.chargeWaited(length);
            } else if (d.delay != 0) {
                m_head = d.rule == FloodControl::Rule::Wait ? Head::Waiting : Head::Charged;
                startWait(m_flood.tick(), d.delay);
                break;
            }
            m_head = Head::Charged;
        }
        const qint32 now = m_flood.tick();
        if (const qint32 quotaWait = m_quota.wait(head.units, now); quotaWait > 0) {
            startWait(now, quotaWait);
            break;
        }
        const Entry entry = m_pending.takeFirst();
        if (--m_waiting[entry.line] == 0)
            m_waiting.remove(entry.line);
        m_head = Head::Unmeasured;
        m_quota.record(entry.units, now);
        if (entry.shown)
            Q_EMIT headReleased();
        sendNow(entry.line);
        if (m_refused > 0 && m_pending.size() <= MaxPending - MaxPending / 10)
            reportRefused();
    }
    m_pumping = false;
}

int OutgoingQueue::headDueIn() const
{
    if (!m_timer.isActive())
        return -1;
    return static_cast<int>(std::max<qint64>(0, m_headWait - waited()));
}

qint64 OutgoingQueue::waited() const
{
    // Modular, so a wrap of the tick count changes nothing.
    return static_cast<qint64>(static_cast<quint32>(m_flood.tick()) -
                               static_cast<quint32>(m_waitFrom));
}

void OutgoingQueue::startWait(qint32 now, qint32 ms)
{
    m_waitFrom = now;
    m_headWait = ms;
    m_timer.start(ms);
}

void OutgoingQueue::reportRefused()
{
    const qint64 refused = m_refused;
    m_refused = 0;
    m_console.addChat((refused == 1
                           ? QStringLiteral("1 line from moderation was refused")
                           : QStringLiteral("%1 lines from moderation were refused").arg(refused)) +
                          QStringLiteral(": %1 lines were waiting already.").arg(MaxPending),
                      Palette::Red);
}

void OutgoingQueue::dropPending()
{
    m_timer.stop();
    m_headWait = -1;
    m_head = Head::Unmeasured;
    if (m_refused > 0)
        reportRefused();
    const qsizetype dropped = m_pending.size();
    if (dropped == 0)
        return;
    m_pending.clear();
    m_waiting.clear();
    Q_EMIT pendingCleared();
    m_console.addChat(
        dropped == 1
            ? QStringLiteral("1 held-back line was dropped: its session ended.")
            : QStringLiteral("%1 held-back lines were dropped: their session ended.").arg(dropped),
        Palette::Red);
}

void OutgoingQueue::halt()
{
    m_timer.stop();
    m_headWait = -1;
    m_head = Head::Unmeasured;
    m_pending.clear();
    m_waiting.clear();
    m_refused = 0;
    setClient(nullptr);
}

QStringList OutgoingQueue::pending() const
{
    QStringList lines;
    lines.reserve(m_pending.size());
    for (const Entry& entry : m_pending)
        lines << entry.line;
    return lines;
}

bool OutgoingQueue::sendNow(const QString& text)
{
    if (m_client) {
        BnetClient::SendResult result;
        try {
            result = m_client->Send(text);
        } catch (const std::exception& e) {
            m_console.addChat(QStringLiteral("Send failed: ") + QString::fromStdString(e.what()),
                              Palette::Red);
            return false;
        }
        if (!result.sent()) {
            // Not in a channel, or the server's flood notice came: not echoed as said.
            m_console.addChat(result.reason.isEmpty() ? QStringLiteral("The line was not sent.")
                                                      : result.reason,
                              Palette::Red);
            return false;
        }
        // Echoed and announced as it went on the wire.
        const QString& sent = result.text.isEmpty() ? text : result.text;
        Q_EMIT lineSent(sent);
        m_console.addChat(u'<' + m_facts.uniqueName + u'>', Palette::Yellow, sent, Palette::White);
        return true;
    }
    m_console.addChat(u'<' + m_facts.uniqueName + u'>', Palette::Yellow, text, Palette::White);
    return true;
}
