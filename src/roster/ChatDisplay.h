#pragma once

#include "client/BnetClient.h"
#include "console/SessionFacts.h"

#include <QObject>
#include <QString>

#include <functional>

class ChatConsole;

// Whispers, server messages and emotes, shown on the console and nothing else.
class ChatDisplay : public QObject
{
    Q_OBJECT
public:
    // facts.uniqueName: the bot's own logon name, to leave out the echo of whispers to itself.
    ChatDisplay(ChatConsole& console, const SessionFacts& facts, QObject* parent = nullptr);

    // Says whether another part of the bot claims a server line (info, or error when
    // isError) as an answer of its own; a claimed line is not shown.
    using ServerLineClaim = std::function<bool(const QString& text, bool isError)>;
    void setServerLineClaim(ServerLineClaim claim) { m_claim = std::move(claim); }

    // The contract's events. The bot routes them here.
    void OnWhisperFrom(const ChatUser& from, const QString& text);
    void OnWhisperTo(const ChatUser& to, const QString& text);
    void OnServerInfo(const QString& text);
    // eventId 0: the client component's own report (the server's flood notice), never
    // claimed; the server's other event ids go unread.
    void OnServerError(const QString& text, qint32 eventId);
    void OnUserEmote(const ChatUser& user, const QString& text);

private:
    ChatConsole& m_console;
    const SessionFacts& m_facts;
    ServerLineClaim m_claim;
};
