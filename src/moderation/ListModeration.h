#pragma once

#include "console/SessionFacts.h"

#include <QString>
#include <QStringList>

class BanCount;
class ChatConsole;
class ListStore;
class LiveSettings;
class OutgoingQueue;
class UserListModel;

// The lists at work in the channel: who is never screened (the safelist, the bot itself
// and the configured master), who is banned on sight (the banlist), who else is obeyed
// like the master (the masters list), and the list commands the masters give after the
// trigger. Without a store nobody is listed and every command is left to the others.
class ListModeration
{
public:
    ListModeration(LiveSettings& settings, const SessionFacts& facts, OutgoingQueue& queue,
                   BanCount& banCount, UserListModel& users);

    void setStore(ListStore* store) { m_store = store; }
    ListStore* store() const { return m_store; }
    void setConsole(ChatConsole* console) { m_console = console; }

    bool hasLists() const { return m_store != nullptr; }
    // No rule bans or whispers a safe user.
    bool isSafe(const QString& name) const;
    // The configured master or an account on the masters list.
    bool isMaster(const QString& name) const;
    // Safe or a master: what the protection rules spare.
    bool isSpared(const QString& name) const { return isSafe(name) || isMaster(name); }
    // The phrases list's texts, sorted; none without a store.
    QStringList phrases() const;

    // Bans the user when the banlist names them and they are not safe; returns whether the
    // banlist named them.
    bool screenBanlist(const QString& name);
    // Checks every user present against the banlist; returns how many it named.
    int screenPresent();

    // The list commands after the trigger: safelist, banlist, master, phrase, find. Returns true
    // when the text was one of them, from a master (obeyed or refused with a reason, in
    // one whisper).
    bool processCommand(const QString& name, const QString& text);

    // The ban line for a banlist entry: "/ban <name> <reason>", "Banlist" when the entry
    // gives none, cut to what one line may hold.
    static QString banLine(const QString& name, const QString& reason);
    // "/w <name> <text>" cut to what one line may hold.
    static QString whisperLine(const QString& name, const QString& text);

private:
    bool isConfiguredMaster(const QString& name) const;
    void whisper(const QString& name, const QString& text);
    QString addCommand(int kind, const QString& speaker, const QStringList& words);

    LiveSettings& m_settings;
    const SessionFacts& m_facts;
    OutgoingQueue& m_queue;
    BanCount& m_banCount;
    UserListModel& m_users;
    ListStore* m_store = nullptr;
    ChatConsole* m_console = nullptr;
};
