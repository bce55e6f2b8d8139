/*
 * Drives the bot's talk screening by emitting the fake client's talk signal and then checking what
 * the client was asked to send and what the ban counter holds. init builds a fresh fixture for
 * every test, with a fixed trigger, master, caption, creator and version, and starts the bot on
 * it. The data-driven scenarios apply a "SpamBan QuietTime SpamCount" triple, replay "name: text"
 * lines and drain the queue before comparing. The other tests cover the console line, the default
 * spam limit, counter saturation, live trigger edits and lines echoed under the bot's own name.
 */
#include "BotFixture.h"

#include <QTest>

using namespace Palette;
using Line = QList<ChatConsole::Segment>;

// One talk scenario: settings, then lines said as "name: text", then every line the bot
// sent (after the flood rule let everything out) and the bans counted.
class TestTalkScreening : public QObject
{
    Q_OBJECT

private:
    // Fills in only the speaker's name; every other ChatUser field keeps its default, so the
    // screening must not depend on flags or ping.
    void say(const QString& name, const QString& text)
    {
        emit m_f->client.OnUserTalk(ChatUser{.name = name}, text);
    }

private Q_SLOTS:
    void init()
    {
        // A new fixture per test means no spam run, waiting line or ban count carries over from
        // the previous test.
        m_f = std::make_unique<BotFixture>();
        // These values are written before restart and start, and the expected replies depend on
        // them: the "!" trigger gives "My trigger is [!]", and Moderator, Admin and 1.2 make up
        // the ?ver reply.
        m_f->set("Main", "Trigger", "!");
        m_f->set("Main", "Master", "Boss");
        m_f->set("Form", "Caption", "Moderator");
        m_f->set("Properties", "Creator", "Admin");
        m_f->set("Properties", "Version", "1.2");
        m_f->restart();
        m_f->bot->start(loadLayout(m_f->store));
    }

    void scenarios_data()
    {
        QTest::addColumn<QString>("settings"); // SpamBan QuietTime SpamCount, e.g. "1 0 3"
        QTest::addColumn<QStringList>("talk");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("bans");

        // ?trigger must match exactly: the upper-case form and the form with a trailing blank both
        // get no reply.
        QTest::newRow("?trigger") << "0 0 3" << QStringList{"a: ?trigger"}
                                  << QStringList{"My trigger is [!]"} << 0;
        QTest::newRow("?TRIGGER is no command")
            << "0 0 3" << QStringList{"a: ?TRIGGER"} << QStringList{} << 0;
        QTest::newRow("?trigger with a blank is no command")
            << "0 0 3" << QStringList{"a: ?trigger "} << QStringList{} << 0;
        QTest::newRow("?ver") << "0 0 3" << QStringList{"a: ?ver"}
                              << QStringList{"I am a Moderator by Admin: Version 1.2"} << 0;
        // With limit 3, the first three lines from p only build the run, and the fourth and fifth
        // lines are each banned, which gives two bans.
        QTest::newRow("spam run of five, limit 3")
            << "1 0 3" << QStringList{"p: x", "p: x", "p: x", "p: x", "p: x"}
            << QStringList{"/ban p Spamming", "/ban p Spamming"} << 2;
        QTest::newRow("alternating speakers are never counted past 1")
            << "1 0 1" << QStringList{"a: x", "b: x", "a: x", "b: x", "a: x"} << QStringList{} << 0;
        // Limits 0 and 1 both ban on the second line, because a first line never bans.
        QTest::newRow("limit 0: the second line bans")
            << "1 0 0" << QStringList{"a: x", "a: x"} << QStringList{"/ban a Spamming"} << 1;
        QTest::newRow("limit 1: the second line bans")
            << "1 0 1" << QStringList{"a: x", "a: x"} << QStringList{"/ban a Spamming"} << 1;
        QTest::newRow("limit 1: a first line never bans")
            << "1 0 1" << QStringList{"a: x"} << QStringList{} << 0;
        // Text that does not give a usable limit ("x", "nan", "inf") behaves like 3, so the fourth
        // line of a run is the first one banned.
        QTest::newRow("limit not a number counts as 3")
            << "1 0 x" << QStringList{"a: 1", "a: 2", "a: 3", "a: 4"}
            << QStringList{"/ban a Spamming"} << 1;
        QTest::newRow("limit nan counts as 3")
            << "1 0 nan" << QStringList{"a: 1", "a: 2", "a: 3", "a: 4"}
            << QStringList{"/ban a Spamming"} << 1;
        QTest::newRow("limit inf counts as 3")
            << "1 0 inf" << QStringList{"a: 1", "a: 2", "a: 3", "a: 4"}
            << QStringList{"/ban a Spamming"} << 1;
        QTest::newRow("names compared with case")
            << "1 0 1" << QStringList{"a: x", "A: x", "a: x"} << QStringList{} << 0;
        QTest::newRow("spam switch off counts nothing")
            << "0 0 1" << QStringList{"a: x", "a: x", "a: x"} << QStringList{} << 0;
        // Quiet time bans each speaker on each line, whether or not the spam switch is on.
        QTest::newRow("quiet time bans every line")
            << "0 1 3" << QStringList{"a: hi", "b: hi"}
            << QStringList{"/ban a QuietTime", "/ban b QuietTime"} << 2;
        // The first quiet-time ban goes out at once. On the second line the spam ban is queued
        // before that line's quiet-time ban, which is no longer a copy of a waiting line, so three
        // bans are counted.
        QTest::newRow("spam and quiet time on one line")
            << "1 1 0" << QStringList{"a: x", "a: x"}
            << QStringList{"/ban a QuietTime", "/ban a Spamming", "/ban a QuietTime"} << 3;
        // The master's command is carried out first, and the master is then still screened by
        // quiet time.
        QTest::newRow("configured master: command, then quiet-time ban")
            << "0 1 3" << QStringList{"Boss: !say hello"}
            << QStringList{"hello", "/ban Boss QuietTime"} << 1;
        // Only the configured master is obeyed, and every other speaker is screened (a ban
        // still waiting is not queued again).
        QTest::newRow("no built-in master: commands ignored, rules apply")
            << "1 1 0" << QStringList{"Veltro: ?trigger", "Veltro: !say hi", "Veltro: x"}
            << QStringList{"My trigger is [!]", "/ban Veltro QuietTime", "/ban Veltro Spamming"}
            << 2;
        // Any other speaker resets a's run, so with limit 1 a's second line is again a first line.
        QTest::newRow("a speaker between breaks another's run")
            << "1 0 1" << QStringList{"a: x", "Veltro: x", "a: x"} << QStringList{} << 0;
    }

    void scenarios()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, talk);
        QFETCH(QStringList, sent);
        QFETCH(int, bans);
        // s[2] is passed on as text, so non-numeric limits reach setSpamCount unchanged.
        const QStringList s = settings.split(u' ');
        ModSettings& mod = m_f->bot->settings().mod();
        mod.setValue(ModSettings::SpamBan, s[0].toInt());
        mod.setValue(ModSettings::QuietTime, s[1].toInt());
        mod.setSpamCount(s[2]);
        for (const QString& line : talk) {
            // Splits at the first ": ", so the name is everything before it and the text keeps any
            // later colons.
            const qsizetype colon = line.indexOf(QLatin1String(": "));
            say(line.left(colon), line.mid(colon + 2));
        }
        // Releases every line the flood rule is holding, so sent holds each queued line in order.
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), sent);
        QCOMPARE(m_f->bot->banCount().count(), bans);
    }

    // A name with a blank cannot go into a /ban line: no ban is sent or counted, and the console
    // reports the lines that were skipped.
    void spamAndQuietBansSkipAnUnsendableName()
    {
        ModSettings& mod = m_f->bot->settings().mod();
        mod.setValue(ModSettings::SpamBan, 1);
        mod.setValue(ModSettings::QuietTime, 1);
        mod.setSpamCount(QStringLiteral("1"));
        say(QStringLiteral("two words"), QStringLiteral("a"));
        say(QStringLiteral("two words"), QStringLiteral("b"));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{});
        QCOMPARE(m_f->bot->banCount().count(), 0);
        QVERIFY(m_f->bot->console().plainText().contains(
            "Not sent (2 lines): the user's name \"two words\" is empty"));
        // A sendable speaker afterwards gets only its own quiet-time ban. This shows the skipped
        // lines left nothing in the queue, and that this new speaker's first line does not trip
        // the spam rule.
        say(QStringLiteral("one"), QStringLiteral("c"));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{"/ban one QuietTime"});
    }

    void talkLineOnTheConsole()
    {
        // The trailing CR LF is removed for the console, where the speaker is shown in LightOrange
        // angle brackets and the text in White.
        say(QStringLiteral("a"), QStringLiteral("hello\r\n"));
        QCOMPARE(m_f->lastLine(), (Line{{LightOrange, "<a> "}, {White, "hello"}}));
    }

    void emptySpamLimitBecomesThree()
    {
        ModSettings& mod = m_f->bot->settings().mod();
        mod.setValue(ModSettings::SpamBan, 1);
        say(QStringLiteral("a"), QStringLiteral("x"));
        // The box stays empty until a line actually needs the limit; from the fourth line of the
        // run it reads "3" and one ban is sent.
        QCOMPARE(mod.spamCount(), QString()); // a first line does not need the limit
        for (int i = 0; i < 3; ++i)
            say(QStringLiteral("a"), QStringLiteral("x"));
        QCOMPARE(mod.spamCount(), QStringLiteral("3"));
        QCOMPARE(m_f->client.sent(), QStringList{"/ban a Spamming"});
        // Shown in the dialog's box only; stored when the dialog is saved.
        QCOMPARE(m_f->store.readIni("Mod", "SpamCount"), QString());
    }

    // The spam counter is a qint16 that stops at 32767 instead of wrapping. Every line after the
    // third is still banned, so 32770 lines give 32767 bans.
    void countingSurvivesBansAndStopsAtTheTop()
    {
        ModSettings& mod = m_f->bot->settings().mod();
        mod.setValue(ModSettings::SpamBan, 1);
        mod.setSpamCount(QStringLiteral("3"));
        for (int i = 0; i < 32770; ++i) {
            m_f->now += 10000; // each ban goes at once, so none is already waiting
            // Calls screen directly, without the signal, so the loop only exercises the counting.
            m_f->bot->talk().screen(QStringLiteral("a"), QStringLiteral("x"));
        }
        QCOMPARE(m_f->bot->talk().spamCounter(), qint16(32767));
        QCOMPARE(m_f->bot->banCount().count(), 32770 - 3);
    }

    void triggerEditIsLiveAndCancelReverts()
    {
        // An edit to the setup trigger is used at once, before anything is saved; unloadSetup
        // drops the edit and the stored "!" is used again.
        m_f->bot->settings().setup().setText(SetupSettings::Trigger, QStringLiteral("."));
        say(QStringLiteral("a"), QStringLiteral("?trigger"));
        m_f->bot->settings().unloadSetup();
        // Moves the fixture clock forward so the second reply goes out at once; the test never
        // drains the queue.
        m_f->now += 100000;
        say(QStringLiteral("a"), QStringLiteral("?trigger"));
        QCOMPARE(m_f->client.sent(), (QStringList{"My trigger is [.]", "My trigger is [!]"}));
        QCOMPARE(m_f->bot->triggerText(), QStringLiteral("!"));
    }

    void longTriggerNeverReachesTheCommands()
    {
        // With a two-character trigger, neither "!!say" nor "!say" from the master produces
        // anything.
        m_f->bot->settings().setup().setText(SetupSettings::Trigger, QStringLiteral("!!"));
        say(QStringLiteral("Boss"), QStringLiteral("!!say hi"));
        say(QStringLiteral("Boss"), QStringLiteral("!say hi"));
        QVERIFY(m_f->client.sent().isEmpty());
    }

    void questionMarkTriggerTakesBothPaths()
    {
        // With "?" as the trigger, "?trigger" fits both the built-in ?-command and the trigger
        // prefix, yet exactly one reply is sent.
        m_f->bot->settings().setup().setText(SetupSettings::Trigger, QStringLiteral("?"));
        say(QStringLiteral("Boss"), QStringLiteral("?trigger"));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{"My trigger is [?]"});
    }

    // The bot's own lines, as some servers echo them: shown, and nothing else. (The second
    // quiet-time ban is the same line as one still waiting, so it is not queued again.)
    void ownLines_data()
    {
        QTest::addColumn<QString>("uniqueName");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("own name") << "Corvane"
                                  << "Corvane" << QStringList{};
        QTest::newRow("own name, other case") << "Corvane"
                                              << "CORVANE" << QStringList{};
        QTest::newRow("not logged on yet")
            << ""
            << "Corvane"
            << QStringList{"My trigger is [!]", "/ban Corvane QuietTime", "/ban Corvane Spamming"};
        QTest::newRow("another name")
            << "Corvane"
            << "Pest"
            << QStringList{"My trigger is [!]", "/ban Pest QuietTime", "/ban Pest Spamming"};
    }

    void ownLines()
    {
        QFETCH(QString, uniqueName);
        QFETCH(QString, speaker);
        QFETCH(QStringList, sent);
        // An empty name means no logon is emitted, so the bot has no name of its own to compare
        // speakers against.
        if (!uniqueName.isEmpty())
            emit m_f->client.OnLoggedOnAs(uniqueName, QString());
        ModSettings& mod = m_f->bot->settings().mod();
        mod.setValue(ModSettings::SpamBan, 1);
        mod.setValue(ModSettings::QuietTime, 1);
        mod.setSpamCount(QStringLiteral("0"));
        // Run state is set to speaker Other with counter 1, and the sent calls are cleared so only
        // the lines below are compared.
        say(QStringLiteral("Other"), QStringLiteral("x")); // starts a run of its own
        m_f->drainQueue();
        m_f->client.calls.clear();

        say(speaker, QStringLiteral("?trigger"));
        say(speaker, QStringLiteral("You have no mail."));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), sent);
        bool shown = false;
        // Compares each console line without its first segment, and passes if any line shows the
        // speaker's own line.
        for (const Line& line : m_f->bot->console().lines())
            shown |= line.mid(1) ==
                     Line{{LightOrange, "<" + speaker + "> "}, {White, "You have no mail."}};
        QVERIFY(shown);
        // When the line is the bot's own, the run state must be left exactly as Other's line set
        // it.
        if (sent.isEmpty()) {
            QCOMPARE(m_f->bot->talk().lastSpeaker(), QStringLiteral("Other"));
            QCOMPARE(m_f->bot->talk().spamCounter(), qint16(1));
        }
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestTalkScreening)
#include "tst_talkscreening.moc"
