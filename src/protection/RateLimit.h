#pragma once

#include <QString>
#include <QtGlobal>

namespace protection {

// Milliseconds on a clock that never goes back.
using Millis = qint64;

// "N:T": N events within T seconds. A zero count is off.
struct RateLimit
{
    int count = 0;
    int seconds = 0;

    bool isOn() const { return count > 0; }
    Millis windowMs() const { return Millis(seconds) * 1000; }
    friend bool operator==(const RateLimit&, const RateLimit&) = default;
};

// What a typed or stored limit means: a limit, or the reason it means nothing. Empty text
// is off and no fault.
struct ParsedLimit
{
    RateLimit limit;
    QString refusal; // empty when the text was sound

    bool isSound() const { return refusal.isEmpty(); }
};

// The bounds a limit must keep: a count of at least 2 (one line is no flood) and at most
// MaxCount (each user's last N times are remembered), a window of 1 s up to a day.
constexpr int MinCount = 2;
constexpr int MaxCount = 100;
constexpr int MaxSeconds = 24 * 60 * 60;

// "5:8", blanks around either number allowed; anything else is refused with the reason.
ParsedLimit parseRateLimit(const QString& text);

constexpr int DefaultLockdownMinutes = 5;
constexpr int MaxLockdownMinutes = 24 * 60;

struct ParsedMinutes
{
    int minutes = DefaultLockdownMinutes;
    QString refusal;

    bool isSound() const { return refusal.isEmpty(); }
};

// Whole minutes from 1 to a day; empty text is the default.
ParsedMinutes parseLockdownMinutes(const QString& text);

} // namespace protection
