/*
 * Parses line-based script text into a SimScript: an optional single 'channel' and 'loop' setting,
 * plus an ordered list of steps. Each line that is not blank or a '#' comment starts with a
 * command word, matched case-insensitively. A small cursor splits the line's arguments into
 * whitespace-separated words. Parsing stops at the first bad line and reports it with its 1-based
 * number. load() reads a file as UTF-8 and puts the path in front of any error.
 */
#include "SimScript.h"

#include "bnet/Products.h"

#include <QFile>
#include <QStringList>

namespace testserver {

namespace {

constexpr int MaxNameLength = 15;
constexpr int MaxCount = 1000;
constexpr double MaxSeconds = 3600;

// A cursor over one line. word() takes the next run of non-space characters and rest() takes
// everything after the blanks. All three methods skip blanks first, so atEnd() never loses a word.
class Line
{
public:
    explicit Line(const QString& s) : m_s(s) {}

    QString word()
    {
        skipBlanks();
        const qsizetype start = m_pos;
        while (m_pos < m_s.size() && !m_s.at(m_pos).isSpace())
            ++m_pos;
        // At the end of the line this returns an empty string, which callers treat as a missing
        // argument.
        return m_s.mid(start, m_pos - start);
    }

    QString rest()
    {
        skipBlanks();
        // m_pos is not advanced, so rest() can peek and a later word() still reads the same text.
        return m_s.mid(m_pos);
    }

    bool atEnd()
    {
        skipBlanks();
        return m_pos >= m_s.size();
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_s.size() && m_s.at(m_pos).isSpace())
            ++m_pos;
    }

    QString m_s;
    qsizetype m_pos = 0;
};

bool parseSeconds(const QString& s, double& out)
{
    bool ok = false;
    const double v = s.toDouble(&ok);
    // Written in this negated form so that NaN fails as well. On failure, out is left unchanged.
    if (!ok || !(v >= 0 && v <= MaxSeconds))
        return false;
    out = v;
    return true;
}

bool nameOk(const QString& name)
{
    QString expanded = name;
    // The length is measured as in round 1. For example, "bot%r" counts as 4 characters.
    expanded.replace(QLatin1String("%r"), QLatin1String("1"));
    return !expanded.isEmpty() && expanded.size() <= MaxNameLength;
}

} // namespace

std::optional<SimScript> SimScript::parse(const QString& text, QString* error)
{
    SimScript script;
    bool channelSeen = false;
    bool loopSeen = false;
    // The text is split on '\n' only; a '\r' left over from CRLF line endings is removed by the
    // trailing-space chop below.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        // fail returns nullopt, so 'return fail(...)' ends the parse. The error text is written
        // only when the caller passed a place for it.
        const auto fail = [&](const QString& why) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(number).arg(why);
            return std::nullopt;
        };
        QString raw = lines[i];
        while (!raw.isEmpty() && raw.back().isSpace())
            raw.chop(1);
        Line line(raw);
        // '#' starts a comment only as the first non-blank character of a line. Since rest() does
        // not consume, word() below still reads the command.
        if (line.atEnd() || line.rest().startsWith(QLatin1Char('#')))
            continue;
        const QString command = line.word().toLower();
        ScriptStep step;
        step.line = number;

        if (command == QLatin1String("channel")) {
            if (channelSeen)
                return fail(QStringLiteral("a second 'channel'"));
            // The name is the rest of the line, so it may contain spaces.
            script.channel = line.rest();
            if (script.channel.isEmpty() || script.channel.size() > 31)
                return fail(QStringLiteral("'channel' needs a name of 1 to 31 characters"));
            channelSeen = true;
            continue;
        }
        if (command == QLatin1String("loop")) {
            if (loopSeen)
                return fail(QStringLiteral("a second 'loop'"));
            loopSeen = true;
            script.loop = true;
            // A bare 'loop' keeps the default loopDelay. Otherwise exactly one seconds value may
            // follow.
            if (!line.atEnd() && !parseSeconds(line.word(), script.loopDelay))
                return fail(QStringLiteral("'loop' takes seconds from 0 to 3600"));
            if (!line.atEnd())
                return fail(QStringLiteral("unexpected text after 'loop'"));
            continue;
        }
        if (command == QLatin1String("wait") || command == QLatin1String("pace")) {
            step.kind =
                command == QLatin1String("wait") ? ScriptStep::Kind::Wait : ScriptStep::Kind::Pace;
            // Exactly one number is required, with nothing after it.
            if (line.atEnd() || !parseSeconds(line.word(), step.seconds) || !line.atEnd())
                return fail(QStringLiteral("'%1' takes seconds from 0 to 3600").arg(command));
            script.steps.append(step);
            continue;
        }
        if (command == QLatin1String("repeat")) {
            step.kind = ScriptStep::Kind::Repeat;
            bool ok = false;
            // A missing count reads as an empty word, which toInt rejects. After the count, repeat
            // takes a name and a text just like say.
            step.count = line.word().toInt(&ok);
            if (!ok || step.count < 1 || step.count > MaxCount)
                return fail(QStringLiteral("'repeat' needs a count from 1 to %1").arg(MaxCount));
        } else if (command == QLatin1String("enter")) {
            step.kind = ScriptStep::Kind::Enter;
        } else if (command == QLatin1String("say")) {
            step.kind = ScriptStep::Kind::Say;
        } else if (command == QLatin1String("whisper")) {
            step.kind = ScriptStep::Kind::Whisper;
        } else if (command == QLatin1String("emote")) {
            step.kind = ScriptStep::Kind::Emote;
        } else if (command == QLatin1String("leave")) {
            step.kind = ScriptStep::Kind::Leave;
        } else {
            return fail(QStringLiteral("unknown command '%1'").arg(command));
        }

        // The name is a single word. When it is missing, the empty word fails nameOk.
        step.name = line.word();
        if (!nameOk(step.name))
            return fail(QStringLiteral("'%1' needs a user name of 1 to %2 characters")
                            .arg(command)
                            .arg(MaxNameLength));

        switch (step.kind) {
        case ScriptStep::Kind::Enter:
            while (!line.atEnd()) {
                const QString option = line.word();
                // Options are key=value words. An option with no '=' uses the whole word as its
                // key, so "ping" alone passes the key check and then fails as a bad value; an
                // unknown key is reported before a missing '='.
                const qsizetype eq = option.indexOf(QLatin1Char('='));
                const QString key = option.left(eq).toLower();
                const QString value = eq < 0 ? QString() : option.mid(eq + 1);
                bool ok = false;
                if (key == QLatin1String("ping")) {
                    step.ping = value.toInt(&ok);
                } else if (key == QLatin1String("flags")) {
                    // Base 0 accepts both 0x10 and 16.
                    step.flags = value.toUInt(&ok, 0);
                } else if (key == QLatin1String("product")) {
                    // The product code is upper-cased, then must name a known product.
                    step.product = value.toUpper();
                    ok = bnet::productByCode(step.product.toLatin1()) != nullptr;
                } else {
                    return fail(QStringLiteral("unknown option '%1' (ping=, flags=, product=)")
                                    .arg(option));
                }
                if (!ok || eq < 0)
                    return fail(QStringLiteral("bad value in '%1'").arg(option));
            }
            break;
        case ScriptStep::Kind::Leave:
            if (!line.atEnd())
                return fail(QStringLiteral("unexpected text after 'leave %1'").arg(step.name));
            break;
        default:
            // The text keeps its inner spacing; trailing blanks were already removed above.
            step.text = line.rest();
            if (step.text.isEmpty())
                return fail(QStringLiteral("'%1' needs a text").arg(command));
            break;
        }
        script.steps.append(step);
    }
    return script;
}

std::optional<SimScript> SimScript::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString err;
    // A separate error string is used so the path can be put in front of it.
    auto script = parse(QString::fromUtf8(file.readAll()), &err);
    if (!script && error)
        *error = QStringLiteral("%1: %2").arg(path, err);
    return script;
}

} // namespace testserver
