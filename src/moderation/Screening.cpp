/*
 * Holds the older per-event rules: the master's commands, the checks made when a user enters, and
 * the checks on each line of talk, plus name helpers shared with the other screening code. On each
 * line, TalkScreening refreshes the trigger in the shared SessionFacts from the setup and answers
 * the ?trigger and ?ver queries. It then passes trigger lines to CommandProcessor and runs SpamBan
 * and QuietTime. Every line produced goes through OutgoingQueue with an origin tag. A name that
 * cannot be put in a line has its lines held back, and the console is told once per event how many
 * were held back.
 */
#include "moderation/Screening.h"

#include "client/UserName.h"
#include "console/ChatConsole.h"
#include "console/OutgoingQueue.h"
#include "moderation/BanCount.h"
#include "settings/DialogSettings.h"

#include <array>
#include <cmath>

namespace {

// A ban line goes to the outgoing path; the ban count follows it onto the wire
// (BanCount::countSent), so a ban dropped or refused is never counted.
void banLine(OutgoingQueue& queue, BanCount&, const QString& line)
{
    queue.queueSend(line, OutgoingQueue::Origin::Moderation);
}

} // namespace

bool isOwnName(const QString& name, const QString& uniqueName)
{
    // An empty uniqueName matches nobody, so no name is taken for the bot while it is empty.
    return !uniqueName.isEmpty() && UserName::same(name, uniqueName);
}

bool isSendableName(const QString& name)
{
    return UserName::isSendable(name);
}

void reportUnsendableName(ChatConsole* console, const QString& name, int lines)
{
    // lines is the number of lines held back; at zero nothing was refused and nothing is told.
    if (!console || lines == 0)
        return;
    QString shown;
    // Control characters are shown as \x and two upper-case hex digits, so they are visible on the
    // console; a tab appears as \x09.
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            shown += c;
    }
    console->addChat(QStringLiteral("Not sent (%1 %2): the user's name \"%3\" is empty or holds a "
                                    "blank or a control character.")
                         .arg(lines)
                         .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"), shown),
                     Palette::Red);
}

CommandProcessor::CommandProcessor(LiveSettings& settings, const SessionFacts& facts,
                                   OutgoingQueue& queue, QuitHandler quit)
    : m_settings(settings), m_facts(facts), m_queue(queue), m_quit(std::move(quit))
{
}

// Only the configured master, compared exactly, is obeyed. Only quit returns true, so after any
// other command the caller keeps screening the same line.
bool CommandProcessor::processCommand(const QString& name, const QString& text)
{
    // An empty name is nobody's, even while no master is set.
    if (name.isEmpty() || name != m_settings.setup().master())
        return false;

    enum class Command
    {
        Say,
        Quit,
        Join,
        Designate,
        Resign
    };
    struct Row
    {
        const char* word;
        Command command;
    };
    static constexpr std::array<Row, 5> table{{{"say", Command::Say},
                                               {"quit", Command::Quit},
                                               {"join", Command::Join},
                                               {"designate", Command::Designate},
                                               {"resign", Command::Resign}}};

    for (const Row& row : table) {
        // Example with trigger "!": "!say hi" gives the prefix "!say", an argumentStart of 5 and
        // the argument "hi"; text equal to "!say" gives no argument.
        const QString prefix = m_facts.trigger + QLatin1String(row.word);
        if (!text.startsWith(prefix, Qt::CaseSensitive))
            continue;
        // The argument starts one character after the word, whatever that character is;
        // with no character there, there is no argument and the command does nothing.
        const qsizetype argumentStart = prefix.size() + 1;
        const bool hasArgument = text.size() >= argumentStart;
        const QString argument = hasArgument ? text.mid(argumentStart) : QString();
        switch (row.command) {
        case Command::Say:
            if (hasArgument)
                m_queue.queueSend(argument, OutgoingQueue::Origin::Master);
            return false;
        case Command::Quit:
            if (m_quit)
                m_quit();
            return true;
        case Command::Join:
            if (hasArgument)
                m_queue.queueSend(QStringLiteral("/join ") + argument,
                                  OutgoingQueue::Origin::Master);
            return false;
        case Command::Designate:
            if (hasArgument)
                m_queue.queueSend(QStringLiteral("/designate ") + argument,
                                  OutgoingQueue::Origin::Master);
            return false;
        case Command::Resign:
            // Resign takes no argument and is sent whatever follows the word.
            m_queue.queueSend(QStringLiteral("/resign"), OutgoingQueue::Origin::Master);
            return false;
        }
    }
    return false;
}

JoinScreening::JoinScreening(LiveSettings& settings, OutgoingQueue& queue, BanCount& banCount,
                             const SessionFacts& facts)
    : m_settings(settings), m_queue(queue), m_banCount(banCount), m_facts(facts)
{
}

void JoinScreening::screen(const QString& name, qint32 flags, qint32 ping)
{
    if (isOwnName(name, m_facts.uniqueName))
        return;
    ModSettings& mod = m_settings.mod();
    const bool sendable = isSendableName(name);
    int refused = 0;
    // say either queues the line or, for a name that cannot be sent, only counts it, so every rule
    // still runs and the closing report gives the total.
    auto say = [&](const QString& line, bool ban) {
        if (!sendable) {
            ++refused;
            return;
        }
        if (ban)
            banLine(m_queue, m_banCount, line);
        else
            m_queue.queueSend(line, OutgoingQueue::Origin::Moderation);
    };
    // The rules are independent: one entry can draw several bans plus the QuietTime whisper, each
    // as its own line.
    if (mod.isOn(ModSettings::NegBan) && ping == NoPing)
        say(QStringLiteral("/ban ") + name + QStringLiteral(" Ping Ban"), true);
    if (mod.isOn(ModSettings::BotBan) && flags == PlugFlags)
        say(QStringLiteral("/ban ") + name + QStringLiteral(" Plug Ban"), true);
    if (mod.isOn(ModSettings::IPBans) && flags == IpBannedFlags)
        say(QStringLiteral("/ban ") + name + QStringLiteral(" IPBANNED"), true);
    if (mod.isOn(ModSettings::QuietTime)) {
        say(QStringLiteral("/w ") + name +
                QStringLiteral(" QuietTime is enabled so please refrain yourself from talking."),
            false);
    }
    reportUnsendableName(m_console, name, refused);
}

TalkScreening::TalkScreening(LiveSettings& settings, OutgoingQueue& queue, BanCount& banCount,
                             CommandProcessor& commands, SessionFacts& facts)
    : m_settings(settings), m_queue(queue), m_banCount(banCount), m_commands(commands),
      m_facts(facts)
{
}

double TalkScreening::spamLimit()
{
    ModSettings& mod = m_settings.mod();
    // An empty setting is filled with the default and written back, so the settings then show the
    // value in use.
    if (mod.spamCount().isEmpty())
        mod.setSpamCount(QString::number(DefaultSpamLimit));
    bool ok = false;
    const double limit = mod.spamCount().trimmed().toDouble(&ok);
    // Text that is not a number, or that is infinite or NaN, falls back to the default without
    // changing the setting.
    return ok && std::isfinite(limit) ? limit : DefaultSpamLimit;
}

void TalkScreening::screen(const QString& name, const QString& text)
{
    // The bot's own lines, as some servers echo them, are shown and nothing more.
    if (isOwnName(name, m_facts.uniqueName))
        return;

    // Refreshed on every line, so a trigger changed in the settings is in force from the next
    // line; the command checks below read it from m_facts.
    m_facts.trigger = m_settings.setup().trigger();

    // These replies go to anyone, and the line is then screened like any other.
    if (text == QLatin1String("?trigger")) {
        m_queue.queueSend(QStringLiteral("My trigger is [") + m_settings.setup().trigger() + u']',
                          OutgoingQueue::Origin::Moderation);
    } else if (text == QLatin1String("?ver")) {
        m_queue.queueSend(QStringLiteral("I am a ") + m_facts.identity.title +
                              QStringLiteral(" by ") + m_facts.identity.creator +
                              QStringLiteral(": Version ") + m_facts.identity.version,
                          OutgoingQueue::Origin::Moderation);
    }

    // One character against the whole trigger: only a one-character trigger can match.
    if (!text.isEmpty() && QStringView(text).left(1) == m_facts.trigger) {
        if (m_commands.processCommand(name, text))
            return;
    }

    const bool sendable = isSendableName(name);
    int refused = 0;
    auto ban = [&](const QString& reason) {
        if (!sendable) {
            ++refused;
            return;
        }
        banLine(m_queue, m_banCount, QStringLiteral("/ban ") + name + reason);
    };

    if (m_settings.mod().isOn(ModSettings::SpamBan)) {
        // Counts consecutive lines by one speaker, and a line from someone else starts a new run
        // at 1. Example: with a limit of 3, the fourth line in a row and every later one draw a
        // Spamming ban.
        if (name != m_lastSpeaker) {
            m_lastSpeaker = name;
            m_spamCounter = 1;
        } else {
            // Capped at MaxSpamCounter, so a long run cannot overflow the counter.
            if (m_spamCounter < MaxSpamCounter)
                ++m_spamCounter;
            if (spamLimit() < m_spamCounter)
                ban(QStringLiteral(" Spamming"));
        }
    }

    // While QuietTime is on, every line from anyone but the bot draws a ban, on top of any spam
    // ban.
    if (m_settings.mod().isOn(ModSettings::QuietTime))
        ban(QStringLiteral(" QuietTime"));
    reportUnsendableName(m_console, name, refused);
}
