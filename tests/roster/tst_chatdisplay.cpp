/*
 * Checks how chat events from the client are turned into console lines, one table row per event.
 * Each row holds a callable that emits one signal on the fixture's recording client, and the
 * coloured segment lines that signal should add. lines() runs the callable and compares only the
 * newly added lines. It also checks that showing an event has no other effect: nothing is sent,
 * the bot does not quit, the user list keeps its one row and the ban count stays zero.
 */
#include "BotFixture.h"

#include <QTest>

#include <functional>

using namespace Palette;
using Line = QList<ChatConsole::Segment>;
using Lines = QList<Line>;
using Raise = std::function<void(RecordingClient&)>;

// Registering the callable type lets std::function values travel through QTest data columns and
// QFETCH.
Q_DECLARE_METATYPE(Raise)

namespace {
// Every expected line starts with this white segment, so the rows only match when the console's
// timestamp renders as exactly this text.
const QString Stamp = QStringLiteral("[12:34:56]  ");
}

class TestChatDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Logging on as Corvane gives the bot its own name, which the whisper-to-itself row depends
    // on. The single listed user gives lines() a known count of 1 to check against.
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->restart();
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        m_f->bot->users().addRow(QStringLiteral("someone"));
    }

    void lines_data()
    {
        QTest::addColumn<Raise>("raise");
        QTest::addColumn<Lines>("expected"); // the new console lines, timestamps included

        auto row = [](const char* name, Raise raise, Lines lines) {
            QTest::newRow(name) << raise << lines;
        };
        row("whisper from", [](auto& c) { emit c.OnWhisperFrom(ChatUser{.name = "a"}, "hi"); },
            {{{White, Stamp}, {LightOrange, "<From: a> "}, {Grey, "hi"}}});
        // With empty text no grey segment follows the sender, so empty segments are left out
        // rather than kept.
        row("whisper from, empty text",
            [](auto& c) { emit c.OnWhisperFrom(ChatUser{.name = "a"}, ""); },
            {{{White, Stamp}, {LightOrange, "<From: a> "}}});
        // clang-format off
        row("whisper from, CR LF joined", [](auto& c) { emit c.OnWhisperFrom(ChatUser{.name = "a"}, "x\r\ny"); },
            {{{White, Stamp}, {LightOrange, "<From: a> "}, {Grey, "xy"}}});
        row("whisper to another", [](auto& c) { emit c.OnWhisperTo(ChatUser{.name = "Bob"}, "yo"); },
            {{{White, Stamp}, {LightOrange, "<To: Bob> "}, {Grey, "yo"}}});
        // The own name is matched ignoring letter case, and such a whisper adds no line at all.
        row("whisper to itself, other case", [](auto& c) { emit c.OnWhisperTo(ChatUser{.name = "corVANE"}, "yo"); },
            {});
        // clang-format on
        row("server info", [](auto& c) { emit c.OnServerInfo("x", 0); },
            {{{White, Stamp}, {Cyan, ":"}, {Yellow, "Info"}, {Cyan, ": "}, {LightBlue, "x"}}});
        // Server info is split at CR LF, and the continuation line carries no timestamp.
        row("server info keeps CR LF", [](auto& c) { emit c.OnServerInfo("a\r\nb", 0); },
            {{{White, Stamp}, {Cyan, ":"}, {Yellow, "Info"}, {Cyan, ": "}, {LightBlue, "a"}},
             {{LightBlue, "b"}}});
        row("server error", [](auto& c) { emit c.OnServerError("That user is not logged on.", 0); },
            {{{White, Stamp}, {Red, "That user is not logged on."}}});
        row("emote", [](auto& c) { emit c.OnUserEmote(ChatUser{.name = "a"}, "waves"); },
            {{{White, Stamp}, {EmoteYellow, " *a waves*"}}});
        row("emote, empty text", [](auto& c) { emit c.OnUserEmote(ChatUser{.name = "a"}, ""); },
            {{{White, Stamp}, {EmoteYellow, " *a *"}}});
        row("trigger-prefixed whisper is no command",
            [](auto& c) { emit c.OnWhisperFrom(ChatUser{.name = "Veltro"}, "!quit"); },
            {{{White, Stamp}, {LightOrange, "<From: Veltro> "}, {Grey, "!quit"}}});
    }

    void lines()
    {
        QFETCH(Raise, raise);
        QFETCH(Lines, expected);
        // A trigger of "!" is what makes the "!quit" row show that a whisper is never taken as a
        // command.
        m_f->set("Main", "Trigger", "!");
        // Lines already present, such as any from the logon in init, are skipped by comparing only
        // what comes after this count.
        const qsizetype before = m_f->bot->console().lines().size();
        raise(m_f->client);
        QCOMPARE(m_f->bot->console().lines().mid(before), expected);
        // Shown, nothing else: no line out, no change to the list or the ban count.
        QVERIFY(m_f->client.sent().isEmpty());
        QVERIFY(!m_f->bot->isQuitting());
        QCOMPARE(m_f->bot->users().count(), 1);
        QCOMPARE(m_f->bot->banCount().count(), 0);
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestChatDisplay)
#include "tst_chatdisplay.moc"
