#pragma once

#include "console/SessionFacts.h"

#include <QString>

#include <functional>

class BanCount;
class ChatConsole;
class LiveSettings;
class OutgoingQueue;

// The bot's own name (letter case ignored) is never screened; before the first logon,
// when the name is still empty, nobody is exempt that way.
bool isOwnName(const QString& name, const QString& uniqueName);

// A name the server reported that may go into a line the bot sends (UserName::isSendable).
bool isSendableName(const QString& name);
// Says in red that lines for such a user were not sent; the name shows its control
// characters as \xNN.
void reportUnsendableName(ChatConsole* console, const QString& name, int lines);

// The master commands that follow the one-character trigger: say, quit, join, designate,
// resign. Obeyed only from the configured master.
class CommandProcessor
{
public:
    using QuitHandler = std::function<void()>;

    CommandProcessor(LiveSettings& settings, const SessionFacts& facts, OutgoingQueue& queue,
                     QuitHandler quit);

    // Returns true when the command ended the program.
    bool processCommand(const QString& name, const QString& text);

private:
    LiveSettings& m_settings;
    const SessionFacts& m_facts;
    OutgoingQueue& m_queue;
    QuitHandler m_quit;
};

// The entry rules: ping -1, the plug flag, the IP-ban flag value, the quiet-time notice.
class JoinScreening
{
public:
    JoinScreening(LiveSettings& settings, OutgoingQueue& queue, BanCount& banCount,
                  const SessionFacts& facts);

    // The whole flags value that draws each ban: exactly these, not these bits among others.
    static constexpr qint32 PlugFlags = 0x10;     // no UDP: the plug
    static constexpr qint32 IpBannedFlags = 0x14; // 20: the plug with 0x04, as IP-banned users show
    static constexpr qint32 NoPing = -1;          // the ping the Ping Ban looks for

    // Runs after the user has been listed.
    void screen(const QString& name, qint32 flags, qint32 ping);
    // Where a line not sent because of the user's name is reported.
    void setConsole(ChatConsole* console) { m_console = console; }

private:
    ChatConsole* m_console = nullptr;
    LiveSettings& m_settings;
    OutgoingQueue& m_queue;
    BanCount& m_banCount;
    const SessionFacts& m_facts;
};

// Channel talk after it is shown: the public commands, the hand-off to the master
// commands, then the spam and quiet-time rules.
class TalkScreening
{
public:
    TalkScreening(LiveSettings& settings, OutgoingQueue& queue, BanCount& banCount,
                  CommandProcessor& commands, SessionFacts& facts);

    void screen(const QString& name, const QString& text);
    // Where a line not sent because of the user's name is reported.
    void setConsole(ChatConsole* console) { m_console = console; }

    QString lastSpeaker() const { return m_lastSpeaker; }
    qint16 spamCounter() const { return m_spamCounter; }

    static constexpr qint16 MaxSpamCounter = 32767;
    static constexpr int DefaultSpamLimit = 3;

private:
    double spamLimit();

    ChatConsole* m_console = nullptr;
    LiveSettings& m_settings;
    OutgoingQueue& m_queue;
    BanCount& m_banCount;
    CommandProcessor& m_commands;
    SessionFacts& m_facts;
    QString m_lastSpeaker;
    qint16 m_spamCounter = 0;
};
