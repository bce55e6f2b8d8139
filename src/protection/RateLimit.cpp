/*
 * Turns the text of a flood limit ("N:T") or of a lockdown length in minutes into either a value
 * or a refusal that quotes the text and gives one reason. Both parsers share readNumber and return
 * their defaults, with no refusal, for empty or blank text.
 */
#include "protection/RateLimit.h"

#include <QRegularExpression>

namespace protection {

namespace {

// Digits only, with an optional sign so that a negative number gets its own reason.
bool readNumber(const QString& text, qint64& value)
{
    // At most twelve digits keeps toLongLong within qint64. A longer run fails to match and is
    // refused as not a number. The optional sign lets "-3" match, so the range checks can refuse
    // it as negative.
    static const QRegularExpression number(QStringLiteral(R"(^\s*([+-]?\d{1,12})\s*$)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return false;
    value = m.captured(1).toLongLong();
    return true;
}

} // namespace

ParsedLimit parseRateLimit(const QString& text)
{
    ParsedLimit parsed;
    if (text.trimmed().isEmpty())
        return parsed;
    // The first colon splits the text, so "5:8:2" leaves "8:2" as T. readNumber rejects that, and
    // the whole text is refused as not N:T.
    const qsizetype colon = text.indexOf(u':');
    qint64 count = 0;
    qint64 seconds = 0;
    if (colon < 0 || !readNumber(text.left(colon), count) ||
        !readNumber(text.mid(colon + 1), seconds)) {
        parsed.refusal =
            QStringLiteral("\"%1\" is not N:T (lines:seconds, for instance 5:8)").arg(text);
        return parsed;
    }
    // The checks run in this order so each text gets exactly one reason. "-1:8" is called negative
    // rather than too small, and "0:8" catches nothing rather than falling below MinCount.
    if (count < 0 || seconds < 0)
        parsed.refusal = QStringLiteral("\"%1\": a limit cannot be negative").arg(text);
    else if (count == 0 || seconds == 0)
        parsed.refusal = QStringLiteral("\"%1\": a limit of 0 catches nothing").arg(text);
    else if (count < MinCount)
        parsed.refusal = QStringLiteral("\"%1\": N must be at least %2, one line is no flood")
                             .arg(text)
                             .arg(MinCount);
    else if (count > MaxCount)
        parsed.refusal = QStringLiteral("\"%1\": N can be at most %2").arg(text).arg(MaxCount);
    else if (seconds > MaxSeconds)
        parsed.refusal =
            QStringLiteral("\"%1\": T can be at most a day (%2 s)").arg(text).arg(MaxSeconds);
    else
        parsed.limit = RateLimit{int(count), int(seconds)};
    return parsed;
}

ParsedMinutes parseLockdownMinutes(const QString& text)
{
    ParsedMinutes parsed;
    if (text.trimmed().isEmpty())
        return parsed;
    qint64 minutes = 0;
    // A failed match is refused before the range checks, so "abc" is not a number, while "0" is
    // under one minute.
    if (!readNumber(text, minutes))
        parsed.refusal = QStringLiteral("\"%1\" is not a number of minutes").arg(text);
    else if (minutes < 1)
        parsed.refusal = QStringLiteral("\"%1\": a lockdown lasts at least 1 minute").arg(text);
    else if (minutes > MaxLockdownMinutes)
        parsed.refusal = QStringLiteral("\"%1\": a lockdown lasts at most a day (%2 minutes)")
                             .arg(text)
                             .arg(MaxLockdownMinutes);
    else
        parsed.minutes = int(minutes);
    return parsed;
}

} // namespace protection
