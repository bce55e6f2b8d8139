#pragma once

#include "console/SessionFacts.h"

#include <QObject>
#include <QString>

#include <functional>

class BnetClient;
class ChatConsole;

// Whispers, server messages and emotes, shown on the console and nothing else.
class ChatDisplay : public QObject
{
    Q_OBJECT
public:
    // facts.uniqueName: the bot's own logon name, to leave out the echo of whispers to itself.
    ChatDisplay(ChatConsole& console, const SessionFacts& facts, QObject* parent = nullptr);

    void attach(BnetClient* client);

    // Says whether another part of the bot claims a server line (info, or error when
    // isError) as an answer of its own; a claimed line is not shown.
    using ServerLineClaim = std::function<bool(const QString& text, bool isError)>;
    void setServerLineClaim(ServerLineClaim claim) { m_claim = std::move(claim); }

    // The contract's events, each taking the leading arguments it needs.
    void OnWhisperFrom(const QString& name, qint32 flags, const QString& text);
    void OnWhisperTo(const QString& name, qint32 flags, const QString& text);
    void OnServerInfo(const QString& text);
    // eventId 0: the client's own report of a line it could not send, never claimed.
    void OnServerError(const QString& text, qint32 eventId = -1);
    void OnUserEmote(const QString& name, qint32 flags, const QString& text);

private:
    ChatConsole& m_console;
    const SessionFacts& m_facts;
    ServerLineClaim m_claim;
};
