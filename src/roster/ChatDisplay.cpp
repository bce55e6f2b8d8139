/*
 * Writes whispers, server info and error lines, and emotes to the console, each with its own
 * prefix and colours. Server lines are first offered to the optional claim function set by
 * setServerLineClaim, and a claimed line is not shown.
 */
#include "roster/ChatDisplay.h"

#include "client/UserName.h"
#include "console/ChatConsole.h"

using namespace Palette;

ChatDisplay::ChatDisplay(ChatConsole& console, const SessionFacts& facts, QObject* parent)
    : QObject(parent), m_console(console), m_facts(facts)
{
}

void ChatDisplay::OnWhisperFrom(const ChatUser& from, const QString& text)
{
    m_console.addChat(QStringLiteral("<From: ") + UserName::shown(from.name) + QStringLiteral("> "),
                      LightOrange, text, Grey);
}

void ChatDisplay::OnWhisperTo(const ChatUser& to, const QString& text)
{
    // A whisper the bot sent to itself needs no second line.
    if (UserName::same(to.name, m_facts.uniqueName))
        return;
    m_console.addChat(QStringLiteral("<To: ") + UserName::shown(to.name) + QStringLiteral("> "),
                      LightOrange, text, Grey);
}

void ChatDisplay::OnServerInfo(const QString& text)
{
    // With no claim set, every info line is shown. Info lines are offered with isError false.
    if (m_claim && m_claim(text, false))
        return;
    m_console.appendChatLine({{Cyan, QStringLiteral(":")},
                              {Yellow, QStringLiteral("Info")},
                              {Cyan, QStringLiteral(": ")},
                              {LightBlue, text}});
}

void ChatDisplay::OnServerError(const QString& text, qint32 eventId)
{
    // An error with event id 0 skips the claim and is shown every time. Errors with other ids are
    // offered to the claim as errors.
    if (eventId != 0 && m_claim && m_claim(text, true))
        return;
    m_console.addChat(text, Red);
}

void ChatDisplay::OnUserEmote(const ChatUser& user, const QString& text)
{
    // The emote is a single span: the shown name and the text between asterisks, as " *name
    // text*".
    m_console.appendChatLine(
        {{EmoteYellow, QStringLiteral(" *") + UserName::shown(user.name) + u' ' + text + u'*'}});
}
