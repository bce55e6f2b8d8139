#include "moderation/Screening.h"

#include "console/OutgoingQueue.h"
#include "moderation/BanCount.h"
#include "settings/DialogSettings.h"

#include <array>
#include <cmath>

namespace {

// A ban line goes to the outgoing path; the ban count follows each one it takes (a ban
// already waiting is not queued, nor counted, again).
void banLine(OutgoingQueue& queue, BanCount& banCount, const QString& line)
{
    if (OutgoingQueue::accepted(queue.QueueSend(line, OutgoingQueue::Origin::Moderation)))
        banCount.UpdateBanCount();
}

} // namespace

bool isOwnName(const QString& name, const QString& uniqueName)
{
    return !uniqueName.isEmpty() && name.compare(uniqueName, Qt::CaseInsensitive) == 0;
}

CommandProcessor::CommandProcessor(LiveSettings& settings, const QString& triggerText,
                                   OutgoingQueue& queue, QuitHandler quit)
    : m_settings(settings), m_triggerText(triggerText), m_queue(queue), m_quit(std::move(quit))
{
}

bool CommandProcessor::ProcessCommand(const QString& name, const QString& text)
{
    if (name != m_settings.setup().master() && name != BuiltInMaster)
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
        const QString prefix = m_triggerText + QLatin1String(row.word);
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
                m_queue.QueueSend(argument, OutgoingQueue::Origin::Master);
            return false;
        case Command::Quit:
            if (m_quit)
                m_quit();
            return true;
        case Command::Join:
            if (hasArgument)
                m_queue.QueueSend(QStringLiteral("/join ") + argument,
                                  OutgoingQueue::Origin::Master);
            return false;
        case Command::Designate:
            if (hasArgument)
                m_queue.QueueSend(QStringLiteral("/designate ") + argument,
                                  OutgoingQueue::Origin::Master);
            return false;
        case Command::Resign:
            m_queue.QueueSend(QStringLiteral("/resign"), OutgoingQueue::Origin::Master);
            return false;
        }
    }
    return false;
}

JoinScreening::JoinScreening(LiveSettings& settings, OutgoingQueue& queue, BanCount& banCount,
                             const QString& uniqueName)
    : m_settings(settings), m_queue(queue), m_banCount(banCount), m_uniqueName(uniqueName)
{
}

void JoinScreening::screen(const QString& name, qint32 flags, qint32 ping)
{
    if (name == BuiltInMaster || isOwnName(name, m_uniqueName))
        return;
    ModSettings& mod = m_settings.mod();
    if (mod.isOn(ModSettings::NegBan) && ping == -1) {
        banLine(m_queue, m_banCount, QStringLiteral("/ban ") + name + QStringLiteral(" Ping Ban"));
    }
    if (mod.isOn(ModSettings::BotBan) && flags == 16) {
        banLine(m_queue, m_banCount, QStringLiteral("/ban ") + name + QStringLiteral(" Plug Ban"));
    }
    if (mod.isOn(ModSettings::IPBans) && flags == 20) {
        banLine(m_queue, m_banCount, QStringLiteral("/ban ") + name + QStringLiteral(" IPBANNED"));
    }
    if (mod.isOn(ModSettings::QuietTime)) {
        m_queue.QueueSend(
            QStringLiteral("/w ") + name +
                QStringLiteral(" QuietTime is enabled so please refrain yourself from talking."),
            OutgoingQueue::Origin::Moderation);
    }
}

TalkScreening::TalkScreening(LiveSettings& settings, OutgoingQueue& queue, BanCount& banCount,
                             CommandProcessor& commands, const BotIdentity& identity,
                             const QString& uniqueName, QString& triggerText)
    : m_settings(settings), m_queue(queue), m_banCount(banCount), m_commands(commands),
      m_identity(identity), m_uniqueName(uniqueName), m_triggerText(triggerText)
{
}

double TalkScreening::spamLimit()
{
    ModSettings& mod = m_settings.mod();
    if (mod.spamCount().isEmpty())
        mod.setSpamCount(QString::number(DefaultSpamLimit));
    bool ok = false;
    const double limit = mod.spamCount().trimmed().toDouble(&ok);
    return ok && std::isfinite(limit) ? limit : DefaultSpamLimit;
}

void TalkScreening::screen(const QString& name, const QString& text)
{
    // The bot's own lines, as some servers echo them, are shown and nothing more.
    if (isOwnName(name, m_uniqueName))
        return;

    m_triggerText = m_settings.setup().trigger();

    if (text == QLatin1String("?trigger")) {
        m_queue.QueueSend(QStringLiteral("My trigger is [") + m_settings.setup().trigger() + u']',
                          OutgoingQueue::Origin::Moderation);
    } else if (text == QLatin1String("?ver")) {
        m_queue.QueueSend(QStringLiteral("I am a ") + m_identity.title + QStringLiteral(" by ") +
                              m_identity.creator + QStringLiteral(": Version ") +
                              m_identity.version,
                          OutgoingQueue::Origin::Moderation);
    }

    // One character against the whole trigger: only a one-character trigger can match.
    if (!text.isEmpty() && QStringView(text).left(1) == m_triggerText) {
        if (m_commands.ProcessCommand(name, text))
            return;
    }

    if (name == BuiltInMaster)
        return;

    if (m_settings.mod().isOn(ModSettings::SpamBan)) {
        if (name != m_lastSpeaker) {
            m_lastSpeaker = name;
            m_spamCounter = 1;
        } else {
            if (m_spamCounter < MaxSpamCounter)
                ++m_spamCounter;
            if (spamLimit() < m_spamCounter) {
                banLine(m_queue, m_banCount,
                        QStringLiteral("/ban ") + name + QStringLiteral(" Spamming"));
            }
        }
    }

    if (m_settings.mod().isOn(ModSettings::QuietTime)) {
        banLine(m_queue, m_banCount, QStringLiteral("/ban ") + name + QStringLiteral(" QuietTime"));
    }
}
