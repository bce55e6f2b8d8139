/*
 * Drives protection::ProtectionRules from live channel events and turns its verdicts into console
 * notes and ban lines. screenLine, screenEntry and isLockdownOn first call readSettings, which
 * pushes the [Mod] values into the rules. It parses each value only when its text has changed, so
 * a bad value is warned about once. Every verdict, from an event, the switch or the timer, goes
 * through apply. apply reports any lockdown change, queues the bans, emits lockdownChanged and
 * re-arms the single-shot expiry timer, whose checkLockdown feeds the next tick back into apply
 * while the bot's lockdown lasts.
 */
#include "moderation/Protection.h"

#include "client/UserName.h"
#include "console/ChatConsole.h"
#include "console/OutgoingQueue.h"
#include "moderation/BanCount.h"
#include "moderation/Screening.h"
#include "settings/DialogSettings.h"

#include <algorithm>

using namespace protection;

ProtectionScreening::ProtectionScreening(LiveSettings& settings, OutgoingQueue& queue,
                                         BanCount& banCount, const SessionFacts& facts,
                                         QObject* parent)
    : QObject(parent), m_settings(settings), m_queue(queue), m_banCount(banCount), m_facts(facts)
{
    // The lambda calls isSafe at each check, so a predicate given later with setSafe is honoured
    // without registering again.
    m_rules.setSafe([this](const QString& name) { return isSafe(name); });
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &ProtectionScreening::checkLockdown);
}

bool ProtectionScreening::isSafe(const QString& name) const
{
    if (isOwnName(name, m_facts.uniqueName))
        return true;
    // The master as configured, letter case ignored as the server does.
    const QString master = m_settings.setup().master();
    if (!master.isEmpty() && UserName::same(name, master))
        return true;
    return m_extraSafe && m_extraSafe(name);
}

void ProtectionScreening::setPhrases(const QStringList& phrases)
{
    // The first call always applies, even with an empty list; later identical lists are skipped
    // together with their warning.
    if (m_phrasesGiven && phrases == m_phraseList)
        return;
    m_phrasesGiven = true;
    m_phraseList = phrases;
    m_rules.setPhrases(phrases);
    if (m_console && !m_rules.phrases().ignored().isEmpty())
        m_console->addChat(
            QStringLiteral("Phrases left out, they would match nearly every line: ") +
                m_rules.phrases().ignored().join(QStringLiteral(", ")),
            Palette::Yellow);
}

RateLimit ProtectionScreening::readLimit(int which)
{
    const QString text = m_settings.mod().limit(ModSettings::Limit(which));
    // Parsing and any warning happen only when the setting's text differs from the last one read;
    // an unchanged text returns the cached limit. Example: a bad TalkFlood value is warned about
    // at the first line, then stays off silently until it is edited.
    if (m_limitRead[size_t(which)] && text == m_limitText[size_t(which)])
        return m_limits[size_t(which)];
    m_limitRead[size_t(which)] = true;
    m_limitText[size_t(which)] = text;
    const ParsedLimit parsed = parseRateLimit(text);
    if (!parsed.isSound() && m_console)
        m_console->addChat(QStringLiteral("[Mod] %1: %2; the rule is off.")
                               .arg(ModSettings::key(ModSettings::Limit(which)), parsed.refusal),
                           Palette::Yellow);
    m_limits[size_t(which)] = parsed.limit;
    return parsed.limit;
}

void ProtectionScreening::readSettings()
{
    ModSettings& mod = m_settings.mod();
    m_rules.setPhraseBan(mod.isOn(ModSettings::PhraseBan));
    m_rules.setTalkFlood(readLimit(ModSettings::TalkFlood));
    m_rules.setRepeatFlood(readLimit(ModSettings::RepeatFlood));
    m_rules.setJoinFlood(readLimit(ModSettings::JoinFlood));

    const QString minutes = mod.limit(ModSettings::LockdownMinutes);
    // LockdownMinutes shares the text and read-flag arrays, but its parsed value goes straight to
    // the rules instead of into m_limits.
    constexpr size_t M = ModSettings::LockdownMinutes;
    if (!m_limitRead[M] || minutes != m_limitText[M]) {
        m_limitRead[M] = true;
        m_limitText[M] = minutes;
        const ParsedMinutes parsed = parseLockdownMinutes(minutes);
        if (!parsed.isSound() && m_console)
            m_console->addChat(QStringLiteral("[Mod] LockdownMinutes: %1; %2 minutes apply.")
                                   .arg(parsed.refusal)
                                   .arg(DefaultLockdownMinutes),
                               Palette::Yellow);
        m_rules.setLockdownMinutes(parsed.minutes);
    }

    const bool on = mod.isOn(ModSettings::Protection);
    // Only a flip of the switch touches the lockdown; when turning it off ends a running lockdown,
    // apply announces it like any other end.
    if (on != m_switch) {
        m_switch = on;
        Verdict verdict;
        verdict.lockdownEnded = m_rules.setProtectionSwitch(on) == Lockdown::Change::Ended;
        apply(verdict);
    }
}

void ProtectionScreening::screenLine(const QString& name, const QString& text)
{
    readSettings();
    apply(m_rules.talk(name, text));
}

void ProtectionScreening::screenEntry(const QString& name)
{
    readSettings();
    apply(m_rules.entered(name));
}

bool ProtectionScreening::isLockdownOn()
{
    readSettings();
    return m_rules.lockdown().isOn();
}

void ProtectionScreening::setLockdown(bool on)
{
    // The setting is written and read back at once, so the switch is in force before the next
    // channel event.
    m_settings.mod().setValue(ModSettings::Protection, on ? 1 : 0);
    readSettings();
    if (!on)
        stopLockdown();
}

void ProtectionScreening::stopLockdown()
{
    Verdict verdict;
    verdict.lockdownEnded = m_rules.stopLockdown() == Lockdown::Change::Ended;
    apply(verdict);
}

void ProtectionScreening::checkLockdown()
{
    apply(m_rules.tick());
}

void ProtectionScreening::apply(const Verdict& verdict)
{
    if (verdict.lockdownEnded && m_console)
        m_console->addChat(QStringLiteral("Protection off"), Palette::Red);
    if (verdict.lockdownStarted && m_console)
        m_console->addChat(QStringLiteral("Protection on: %1 users entered within %2 s")
                               .arg(verdict.entered)
                               .arg(verdict.seconds),
                           Palette::Red);
    // Each ban becomes one line; a name that cannot be sent is reported and skipped, while the
    // other bans still go out.
    for (const Ban& ban : verdict.bans) {
        if (!isSendableName(ban.name)) {
            reportUnsendableName(m_console, ban.name, 1);
            continue;
        }
        const QString line = QStringLiteral("/ban ") + ban.name + u' ' + reasonText(ban.reason);
        // Counted in the menu bar once it goes on the wire (BanCount::countSent).
        m_queue.queueSend(line, OutgoingQueue::Origin::Moderation);
    }
    if (verdict.lockdownEnded || verdict.lockdownStarted)
        Q_EMIT lockdownChanged();
    armTimer();
}

void ProtectionScreening::armTimer()
{
    // Without a lockdown started by the bot nothing can expire, so a pending check is cancelled.
    if (!isLockdownByBot()) {
        m_expiry.stop();
        return;
    }
    // Looked at again at least every second, so that a clock that jumps (a test's) is
    // noticed soon; a timer already running is left alone, so that a busy channel costs
    // no timer work per line.
    if (m_expiry.isActive())
        return;
    const Millis left = m_rules.lockdown().endsAt() - m_rules.now();
    // Waits for the time left, but never more than a second, and not at all once the end has
    // passed. Example: 4500 ms left arms 1000 ms; that tick's apply arms the timer again, because
    // a single-shot timer is already inactive inside its own timeout.
    m_expiry.start(int(std::clamp<Millis>(left, 0, 1000)));
}
