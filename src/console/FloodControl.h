#pragma once

#include <QtGlobal>

#include <functional>

// The flood rule for outgoing lines: how long to wait before a line of a given length so
// the server does not drop the bot for flooding. The load it keeps decays by one byte for
// every 15 ms; it lives as long as the program and no session resets it.
class FloodControl
{
public:
    // A millisecond tick count taken as a signed 32-bit value; it wraps.
    using TickClock = std::function<qint32()>;

    enum class Rule
    {
        Fits,     // the line may go now; its length plus 250 was added to the load
        LongLine, // long line or heavy load: the wait was charged already (length added)
        Wait,     // must wait; nothing was charged
    };

    struct Decision
    {
        qint32 delay; // milliseconds, 0 for none
        Rule rule;
    };

    explicit FloodControl(TickClock clock = monotonicTicks());

    qint32 requiredDelay(qint32 length) { return decide(length).delay; }
    Decision decide(qint32 length);

    // A line the Wait rule held back has waited what the rule asked: it goes now and is
    // charged as a line that fits (its length plus 250). Call right after decide() gave Wait
    // again. Without this, a line of 151 to 200 characters would wait for ever: the Wait
    // rule never reaches 0 for it, since it alone plus 250 is over 400.
    void chargeWaited(qint32 length);

    // The clock the rule reads.
    qint32 tick() const { return m_clock(); }

    qint32 lastTick() const { return m_lastTick; }
    qint32 sentBytes() const { return m_sentBytes; }

    static TickClock monotonicTicks();

    // The rule's numbers.
    static constexpr qint32 MsPerByte = 15;       // the load decays by one byte this often
    static constexpr qint32 LineOverhead = 250;   // charged with every line that fits
    static constexpr qint32 LoadLimit = 400;      // load plus overhead plus line that fits
    static constexpr qint32 LongLineLength = 200; // longer lines always take the long-line rule
    static constexpr qint32 ShortLineLength = 25; // under heavy load, longer lines do too
    static constexpr qint32 BlockBytes = 200;     // the long-line rule waits per block of load
    static constexpr qint32 BlockDelayMs = 1500;  // ... this long
    static constexpr qint32 MsPerTenOverLong =
        50; // and this per ten characters over LongLineLength

private:
    TickClock m_clock;
    qint32 m_lastTick = 0;
    qint32 m_sentBytes = 0;
};
