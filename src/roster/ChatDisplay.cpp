#include "roster/ChatDisplay.h"

#include "client/BnetClient.h"
#include "console/ChatConsole.h"

using namespace Palette;

ChatDisplay::ChatDisplay(ChatConsole& console, const SessionFacts& facts, QObject* parent)
    : QObject(parent), m_console(console), m_facts(facts)
{
}

void ChatDisplay::attach(BnetClient* client)
{
    connect(client, &BnetClient::OnWhisperFrom, this, &ChatDisplay::OnWhisperFrom);
    connect(client, &BnetClient::OnWhisperTo, this, &ChatDisplay::OnWhisperTo);
    connect(client, &BnetClient::OnServerInfo, this, &ChatDisplay::OnServerInfo);
    connect(client, &BnetClient::OnServerError, this, &ChatDisplay::OnServerError);
    connect(client, &BnetClient::OnUserEmote, this, &ChatDisplay::OnUserEmote);
}

void ChatDisplay::OnWhisperFrom(const QString& name, qint32, const QString& text)
{
    m_console.addChat(QStringLiteral("<From: ") + name + QStringLiteral("> "), LightOrange, text,
                      Grey);
}

void ChatDisplay::OnWhisperTo(const QString& name, qint32, const QString& text)
{
    // A whisper the bot sent to itself needs no second line.
    if (name.toLower() == m_facts.uniqueName.toLower())
        return;
    m_console.addChat(QStringLiteral("<To: ") + name + QStringLiteral("> "), LightOrange, text,
                      Grey);
}

void ChatDisplay::OnServerInfo(const QString& text)
{
    if (m_claim && m_claim(text, false))
        return;
    m_console.appendChatLine({{Cyan, QStringLiteral(":")},
                              {Yellow, QStringLiteral("Info")},
                              {Cyan, QStringLiteral(": ")},
                              {LightBlue, text}});
}

void ChatDisplay::OnServerError(const QString& text, qint32 eventId)
{
    if (eventId != 0 && m_claim && m_claim(text, true))
        return;
    m_console.addChat(text, Red);
}

void ChatDisplay::OnUserEmote(const QString& name, qint32, const QString& text)
{
    m_console.appendChatLine({{EmoteYellow, QStringLiteral(" *") + name + u' ' + text + u'*'}});
}
