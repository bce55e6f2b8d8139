/*
 * Holds the flood rule's load. decide() reads the clock, decays m_sentBytes by the time since
 * m_lastTick, then picks Fits, LongLine or Wait and charges the load to match. chargeWaited()
 * charges a line after the caller has waited.
 */
#include "console/FloodControl.h"

#include <QElapsedTimer>

#include <cmath>

FloodControl::FloodControl(TickClock clock) : m_clock(std::move(clock)) {}

FloodControl::TickClock FloodControl::monotonicTicks()
{
    return [] {
        // Started at its first call and shared by every clock that monotonicTicks() returns.
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        // The low 32 bits, read as signed, wrap like the system tick count does.
        return static_cast<qint32>(static_cast<quint32>(timer.elapsed() & 0xFFFFFFFF));
    };
}

FloodControl::Decision FloodControl::decide(qint32 length)
{
    const qint32 now = m_clock();
    // Across a wrap of the tick count the plain difference overflows; the modular
    // difference is the time that really passed.
    const quint32 forward = static_cast<quint32>(now) - static_cast<quint32>(m_lastTick);
    const quint32 backward = static_cast<quint32>(m_lastTick) - static_cast<quint32>(now);
    // The smaller gap is taken, so a clock that steps back also counts as time passed: last 100,
    // now 90 gives 10.
    const qint64 elapsed = std::min(forward, backward);

    // Load 300 after 1500 ms: 1500 is not over 4500, and 1500 / 15 = 100, so the load becomes 200.
    if (elapsed > qint64(m_sentBytes) * MsPerByte)
        m_sentBytes = 0;
    else
        m_sentBytes -= static_cast<qint32>(std::lround(double(elapsed) / MsPerByte));
    m_lastTick = now;

    const qint64 b = m_sentBytes;
    const qint64 l = length;
    // Load 0 and a 100-character line give 350 - 400 = -50, so the line fits and the load becomes
    // 350.
    const qint64 over = b + LineOverhead + l - LoadLimit; // bytes above the limit
    if (over <= 0) {
        m_sentBytes = static_cast<qint32>(b + LineOverhead + l);
        return {0, Rule::Fits};
    }
    // Load 0 and a 300-character line: one block is 1500, over is 150 so 2250, plus 300, plus 50 ×
    // 100 = 5000; the delay is 9050 ms.
    if (l > LongLineLength || (b - LineOverhead > LoadLimit && l > ShortLineLength)) {
        const qint64 total = b + l;
        const qint64 blocks = (total - total % BlockBytes) / BlockBytes;
        qint64 delay = BlockDelayMs * blocks + MsPerByte * over;
        if (l > LongLineLength)
            delay += l + MsPerTenOverLong * ((l - LongLineLength) - (l - LongLineLength) % 10);
        m_sentBytes = static_cast<qint32>(std::min<qint64>(b + l, INT32_MAX));
        return {static_cast<qint32>(std::min<qint64>(delay, INT32_MAX)), Rule::LongLine};
    }
    return {static_cast<qint32>(MsPerByte * over), Rule::Wait};
}

void FloodControl::chargeWaited(qint32 length)
{
    m_sentBytes = static_cast<qint32>(
        std::min<qint64>(qint64(m_sentBytes) + LineOverhead + length, INT32_MAX));
}
