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
    connect(client, &BnetClient::OnWhisperFrom, this,
            [this](const QString& name, qint32, const QString& text, qint32) {
                OnWhisperFrom(name, text);
            });
    connect(client, &BnetClient::OnWhisperTo, this,
            [this](const QString& name, qint32, const QString& text, qint32, qint32) {
                OnWhisperTo(name, text);
            });
    connect(client, &BnetClient::OnServerInfo, this,
            [this](const QString& text, qint32) { OnServerInfo(text); });
    connect(client, &BnetClient::OnServerError, this,
            [this](const QString& text, qint32) { OnServerError(text); });
    connect(client, &BnetClient::OnUserEmote, this,
            [this](const QString& name, qint32, const QString& text, qint32) {
                OnUserEmote(name, text);
            });
}

void ChatDisplay::OnWhisperFrom(const QString& name, const QString& text)
{
    m_console.addChat(QStringLiteral("<From: ") + name + QStringLiteral("> "), LightOrange, text,
                      Grey);
}

void ChatDisplay::OnWhisperTo(const QString& name, const QString& text)
{
    // A whisper the bot sent to itself needs no second line.
    if (name.toLower() == m_facts.uniqueName.toLower())
        return;
    m_console.addChat(QStringLiteral("<To: ") + name + QStringLiteral("> "), LightOrange, text,
                      Grey);
}

void ChatDisplay::OnServerInfo(const QString& text)
{
    m_console.appendChatLine({{Cyan, QStringLiteral(":")},
                              {Yellow, QStringLiteral("Info")},
                              {Cyan, QStringLiteral(": ")},
                              {LightBlue, text}});
}

void ChatDisplay::OnServerError(const QString& text)
{
    m_console.addChat(text, Red);
}

void ChatDisplay::OnUserEmote(const QString& name, const QString& text)
{
    m_console.appendChatLine({{EmoteYellow, QStringLiteral(" *") + name + u' ' + text + u'*'}});
}
