#pragma once

#include "console/FloodControl.h"
#include "console/QuotaGuard.h"
#include "console/SessionFacts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

class BnetClient;
class ChatConsole;

// The one way out for the lines the bot says. A line goes to the client at once when the
// pace allows and nothing is waiting; otherwise it joins the pending list and goes out
// later, each line as soon as the pace allows. Every line that the client puts on the wire
// is echoed on the console under the bot's name, exactly as sent.
//
// The pace: by default the flood rule, with the quota gate holding PvPGN's shipped quota
// behind it; a line the flood rule held back goes once its wait is over, whatever its
// length. Once a server has stated its chat quota (paceByQuota), the flood rule steps aside
// and the quota gate alone paces lines, to that quota.
//
// The order: the operator's lines go before everything, then ban lines, then the rest
// (answers, whispers, the master's lines); within each, in the order they were handed over.
// A line the flood rule has measured at the head of the list keeps its place.
//
// Text longer than maxLineBytes() is split into parts that are queued in order (see
// splitLine); a command that does not fit is refused instead (see unsplittableCommand). The pending
// list is bounded for the lines moderation asks for: such a line that is already waiting is not
// queued again, and beyond MaxPending waiting lines it is refused. The operator's lines and the
// master's commands are always queued.
class OutgoingQueue : public QObject
{
    Q_OBJECT
public:
    // Who asked for the line.
    enum class Origin
    {
        Operator,    // typed in the input line: always queued
        Master,      // a master's command: always queued
        Moderation,  // bans, whispers, answers: not queued twice, refused when the list is full
        WildcardBan, // the operator's wildcard ban: not queued twice, never refused
    };

    enum class Result
    {
        Sent,      // handed to the client at once
        Held,      // waiting in the pending list
        Duplicate, // the same line is waiting already; not queued again
        Refused,   // the pending list is full
        TooLong,   // a command that does not fit in one line; never split, refused in red
    };

    // The longest line handed to the client under the flood rule, in UTF-8 bytes: the
    // longest a PvPGN server takes under its shipped quota (official servers cut at 223).
    static constexpr int MaxLineBytes = QuotaGuard::MaxLineBytes;
    // Waiting lines beyond which moderation's lines are refused.
    static constexpr int MaxPending = 1000;

    OutgoingQueue(FloodControl& flood, ChatConsole& console, const SessionFacts& facts,
                  QObject* parent = nullptr);

    void setClient(BnetClient* client);

    // Hands a line over; the return says what became of it (accepted: Sent or Held).
    Result queueSend(const QString& text, Origin origin = Origin::Operator);
    static bool accepted(Result result) { return result == Result::Sent || result == Result::Held; }

    // The parts a text goes out as: a text over maxBytes (UTF-8) is split at the last blank
    // before the limit, or at the limit inside a longer word, never inside a character. The
    // parts of a whisper or an emote carry its command again; a part of plain text that would
    // start with "/" starts with a blank instead, so no part turns into a command. Control
    // characters are left in: cleaning is the client's, and its result says what went out.
    static QStringList splitLine(const QString& text, int maxBytes = MaxLineBytes);

    // Only plain chat is split. A line that starts with "/" is a command (/ban, /w,
    // /designate ...): split, its parts would be said aloud in the channel and the command
    // would do nothing. So a command goes out whole, or, for a whisper or an emote whose
    // command leaves room for text, in parts that each carry the command again. Any other
    // command over maxBytes is refused: this returns the red line that says so, or an empty
    // string for a line that may go.
    static QString unsplittableCommand(const QString& text, int maxBytes = MaxLineBytes);

    // The pace. paceByQuota: the quota a server stated paces lines alone, and text is split
    // to fit it; waiting lines are measured (and split) again. paceByFloodRule: back to the
    // flood rule with the shipped quota behind it, as for a server that states none.
    void paceByQuota(const ChatQuota& quota);
    void paceByFloodRule();
    bool pacedByQuota() const { return m_pacedByQuota; }
    const ChatQuota& quota() const { return m_quota.quota(); }
    // The longest part a line goes out as, in UTF-8 bytes, under the current pace and
    // within the client's limit (an emote's parts are shorter: see
    // QuotaGuard::maxPartBytes).
    int maxLineBytes() const;
    // The parts a text goes out as under the current pace.
    QStringList partsOf(const QString& text) const;

    // Lines meant for a session that has ended are dropped, and the console says how many.
    void dropPending();
    // The program is ending: nothing more goes out, and nothing is said about it.
    void halt();

    QStringList pending() const;
    qsizetype pendingCount() const { return m_pending.size(); }
    // The wait the head of the pending list was given, in ms; -1 when nothing waits.
    int headWait() const { return m_timer.isActive() ? m_headWait : -1; }
    // How long from now, on the rule's clock, until that wait is over; -1 when nothing waits.
    int headDueIn() const;

public Q_SLOTS:
    // The head's wait is over: send what the flood rule and the quota now allow.
    void sendDue();

Q_SIGNALS:
    // The pending list changes one line at a time, so a view of it stays cheap however
    // long it grows: a line joined it at position, the head left, or everything was
    // dropped.
    void lineHeld(const QString& line, qsizetype position);
    void headReleased();
    void pendingCleared();
    // A line went on the wire (the client took it), as it was sent.
    void lineSent(const QString& line);

private:
    // Where a line goes in the pending list: before every line of a later rank.
    enum class Rank
    {
        Operator,
        Ban,
        Other,
    };

    struct Entry
    {
        QString line;
        Rank rank;
        int units;          // what the server's quota counts it
        bool shown = false; // announced with lineHeld
    };

    // Where the head stands with the flood rule.
    enum class Head
    {
        Unmeasured, // not asked yet
        Waiting,    // the Wait rule gave it a wait; nothing charged
        Charged,    // the rule counted it; only a wait it gave, or the quota, holds it
    };

    static Rank rankOf(const QString& text, Origin origin);
    qsizetype hold(const QString& line, Rank rank, bool show); // returns where it went
    void announceHeld();
    void remeasurePending();
    void restartPump();
    void pump();
    void startWait(qint32 now, qint32 ms);
    qint64 waited() const; // ms since the current wait began
    bool sendNow(const QString& text);
    // A part of this line is split to this many bytes: the lower of the quota's part limit
    // and the client's.
    int partLimit(QStringView line) const;
    void reportRefused();

    FloodControl& m_flood;
    QuotaGuard m_quota;
    ChatConsole& m_console;
    const SessionFacts& m_facts;
    BnetClient* m_client = nullptr;
    QList<Entry> m_pending;
    QHash<QString, int> m_waiting; // how often each line is in m_pending
    QTimer m_timer;
    Head m_head = Head::Unmeasured;
    qint32 m_waitFrom = 0;
    int m_headWait = -1;
    bool m_pacedByQuota = false;
    bool m_pumping = false;
    qint64 m_refused = 0; // moderation lines refused since the list was last full
};
