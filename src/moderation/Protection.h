#pragma once

#include "console/SessionFacts.h"
#include "protection/ProtectionRules.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>

class BanCount;
class ChatConsole;
class LiveSettings;
class OutgoingQueue;

// The protection rules in the channel: PhraseBan, TalkFlood, RepeatFlood and the lockdown
// (the Protection switch, JoinFlood, LockdownMinutes), read live from the [Mod] settings
// at each event. Bans go out as "/ban <name> <reason>"; the lockdown the bot starts and
// ends is told on the console. The bot, the masters and whatever setSafe() adds are spared.
class ProtectionScreening : public QObject
{
    Q_OBJECT
public:
    ProtectionScreening(LiveSettings& settings, OutgoingQueue& queue, BanCount& banCount,
                        const SessionFacts& facts, QObject* parent = nullptr);

    void setConsole(ChatConsole* console) { m_console = console; }
    void setClock(protection::Clock clock) { m_rules.setClock(std::move(clock)); }
    // Users spared besides the bot and the masters (the safelist, say).
    void setSafe(protection::SafePredicate safe) { m_extraSafe = std::move(safe); }
    bool isSafe(const QString& name) const;

    // The phrases PhraseBan looks for; none until a list is given. The same list again
    // changes nothing.
    void setPhrases(const QStringList& phrases);
    const protection::PhraseMatcher& phrases() const { return m_rules.phrases(); }

    // A channel line (talk or emote) and an entry, each after the rules of old ran.
    void screenLine(const QString& name, const QString& text);
    void screenEntry(const QString& name);

    bool isLockdownOn();
    bool isLockdownByBot() const { return m_rules.lockdown().isStartedByBot(); }
    int lockdownMinutes() const { return m_rules.lockdown().minutes(); }

    const protection::ProtectionRules& rules() const { return m_rules; }

public Q_SLOTS:
    // The master's lockdown command: the Protection switch, in force at once like a tick
    // in the dialog; off also ends the bot's own lockdown.
    void setLockdown(bool on);
    // The operator unticks the lockdown the bot started.
    void stopLockdown();
    // Time passed: the bot's lockdown may have run out.
    void checkLockdown();

Q_SIGNALS:
    // The bot's lockdown began or ended.
    void lockdownChanged();

private:
    // Brings the rules to the settings in force; a value from the file that means nothing
    // is off and told once, in yellow.
    void readSettings();
    protection::RateLimit readLimit(int which);
    void apply(const protection::Verdict& verdict);
    void armTimer();

    ChatConsole* m_console = nullptr;
    LiveSettings& m_settings;
    OutgoingQueue& m_queue;
    BanCount& m_banCount;
    const SessionFacts& m_facts;
    protection::SafePredicate m_extraSafe;
    protection::ProtectionRules m_rules;
    bool m_switch = false;
    QStringList m_phraseList; // as last given
    bool m_phrasesGiven = false;
    // The last text read for each limit and what it meant, so that each is parsed and any
    // fault told once.
    std::array<QString, 4> m_limitText;
    std::array<bool, 4> m_limitRead{};
    std::array<protection::RateLimit, 3> m_limits{};
    QTimer m_expiry;
};
