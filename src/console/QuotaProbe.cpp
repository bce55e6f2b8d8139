#include "console/QuotaProbe.h"

#include <QRegularExpression>

namespace {

// Up to six digits each: a larger number is no quota a server means.
int number(const QRegularExpressionMatch& match, int group)
{
    return match.capturedView(group).toInt();
}

bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

QuotaProbe::QuotaProbe(std::function<qint32()> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

bool QuotaProbe::readLines(const QString& text, int* lines, int* seconds)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^Your quota allows you to write (\d{1,6}) line\(s\) per (\d{1,6}) second\(s\)\.$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    *lines = number(m, 1);
    *seconds = number(m, 2);
    // A quota of one line refuses every line; there is nothing to pace to.
    return within(*lines, 2, 1000) && within(*seconds, 1, 3600);
}

bool QuotaProbe::readWrap(const QString& text, int* bytes)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^Long lines will be wrapped every (\d{1,6}) characters\.$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    *bytes = number(m, 1);
    return within(*bytes, 1, 100000);
}

bool QuotaProbe::readLimit(const QString& text, int* bytes)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^You are not allowed to send lines with more than (\d{1,6}) characters\.$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    *bytes = number(m, 1);
    return within(*bytes, 1, 100000);
}

void QuotaProbe::asked()
{
    if (m_stage != Stage::NotAsked)
        return;
    m_stage = Stage::AwaitLines;
    m_askedAt = m_clock();
}

bool QuotaProbe::take(const QString& text, bool isError)
{
    if (m_stage == Stage::NotAsked || m_stage == Stage::Done)
        return false;
    const qint64 since =
        static_cast<qint64>(static_cast<quint32>(m_clock()) - static_cast<quint32>(m_askedAt));
    if (since > AnswerWindowMs) {
        // Too late: whatever comes now is shown as it is; the design's pace stays.
        if (m_stage != Stage::AwaitLines)
            giveUp();
        m_stage = Stage::Done;
        return false;
    }
    switch (m_stage) {
    case Stage::AwaitLines:
        if (isError) {
            // The server knows no such command: its answer is no error of the bot's.
            m_stage = Stage::Done;
            Q_EMIT notStated({});
            return true;
        }
        if (!readLines(text, &m_quota.lines, &m_quota.windowS)) {
            // Another server line that came first (a channel's greeting): not ours, unless
            // it is the answer's first line with numbers no quota has.
            if (!text.startsWith(QLatin1String("Your quota allows you to write ")))
                return false;
            m_heard << text;
            giveUp();
            return true;
        }
        m_heard << text;
        m_stage = Stage::AwaitWrap;
        return true;
    case Stage::AwaitWrap:
        if (isError || !readWrap(text, &m_quota.wrapBytes)) {
            giveUp();
            return false;
        }
        m_heard << text;
        m_stage = Stage::AwaitLimit;
        return true;
    case Stage::AwaitLimit:
        if (isError || !readLimit(text, &m_quota.maxLineBytes)) {
            giveUp();
            return false;
        }
        m_heard << text;
        // A quota that leaves too little room for a ban line is not one to pace to.
        if (QuotaGuard(m_quota).maxPartBytes() < MinPartBytes) {
            giveUp();
            return true;
        }
        m_stage = Stage::Done;
        Q_EMIT stated(m_quota);
        return true;
    case Stage::NotAsked:
    case Stage::Done:
        break;
    }
    return false;
}

void QuotaProbe::giveUp()
{
    m_stage = Stage::Done;
    Q_EMIT notStated(m_heard);
}
