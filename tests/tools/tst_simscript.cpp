// The simulated users' script format.

#include "SimScript.h"

#include <QTest>

using testserver::ScriptStep;
using testserver::SimScript;

// Tests that SimScript::parse turns the line-based script text into a channel name, loop settings
// and an ordered list of ScriptStep values, and that SimScript::load does the same for a file.
// Both take an optional QString pointer that receives a "line N: ..." message whenever they return
// nothing. The cases cover every command, the defaults of 'enter', the exact wording of each
// rejection, the shipped demo script and a file that cannot be read.
class SimScriptTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesEveryCommand()
    {
        QString error;
        const auto script = SimScript::parse("# a comment\n"
                                             "\n"
                                             "channel  Op Test \r\n"
                                             "loop 2.5\n"
                                             "pace 1\n"
                                             "enter Lagger%r ping=-1 flags=0x14 product=sexp\n"
                                             "say Boss !say  hello  there\n"
                                             "repeat 5 Spammer buy gold\n"
                                             "whisper Boss hi\n"
                                             "emote Boss waves\n"
                                             "wait 0.5\n"
                                             "leave Boss\n",
                                             &error);
        QVERIFY2(script, qPrintable(error));
        QCOMPARE(script->channel, QString("Op Test"));
        QVERIFY(script->loop);
        QCOMPARE(script->loopDelay, 2.5);
        // Only the commands after the header lines appear here, plus one header line that also
        // yields a step at index 0; that is why 'enter' sits at index 1 and 'leave' at index 7.
        QCOMPARE(script->steps.size(), 8);

        const ScriptStep& enter = script->steps[1];
        QCOMPARE(enter.kind, ScriptStep::Kind::Enter);
        QCOMPARE(enter.line, 6);
        QCOMPARE(enter.name, QString("Lagger%r"));
        QCOMPARE(enter.ping, -1);
        // flags=0x14 is read as hex: 0x14 is 20.
        QCOMPARE(enter.flags, 20u);
        // The product is stored upper-cased, so "sexp" compares equal to "SEXP".
        QCOMPARE(enter.product, QString("SEXP"));

        // Only the separator after the user name is dropped; the doubled spaces inside the said
        // text survive unchanged.
        QCOMPARE(script->steps[2].text, QString("!say  hello  there"));
        QCOMPARE(script->steps[3].kind, ScriptStep::Kind::Repeat);
        QCOMPARE(script->steps[3].count, 5);
        QCOMPARE(script->steps[3].text, QString("buy gold"));
        QCOMPARE(script->steps[4].kind, ScriptStep::Kind::Whisper);
        QCOMPARE(script->steps[5].kind, ScriptStep::Kind::Emote);
        QCOMPARE(script->steps[6].seconds, 0.5);
        QCOMPARE(script->steps[7].kind, ScriptStep::Kind::Leave);
    }

    void enterDefaults()
    {
        // A null error pointer is allowed. With no options, 'enter' gets ping 0, flags 0 and
        // product STAR; with no channel or loop line, the channel stays empty and loop stays off.
        const auto script = SimScript::parse("enter Plain", nullptr);
        QVERIFY(script);
        QVERIFY(script->channel.isEmpty());
        QVERIFY(!script->loop);
        QCOMPARE(script->steps[0].ping, 0);
        QCOMPARE(script->steps[0].flags, 0u);
        QCOMPARE(script->steps[0].product, QString("STAR"));
    }

    // Each row pairs a script with the exact message expected. The first row fails only on its
    // second line, so the number in the message counts from 1.
    void rejectsBadScripts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown command") << "enter A\njump A"
                                         << "line 2: unknown command 'jump'";
        QTest::newRow("say without text") << "say Boss"
                                          << "line 1: 'say' needs a text";
        QTest::newRow("no name") << "leave"
                                 << "line 1: 'leave' needs a user name of 1 to 15 characters";
        // Sixteen letters, one over the 15-character limit.
        QTest::newRow("name too long") << "enter ABCDEFGHIJKLMNOP"
                                       << "line 1: 'enter' needs a user name of 1 to 15 characters";
        // Zero is below the range of 1 to 1000; a non-number gets the same message.
        QTest::newRow("repeat count zero") << "repeat 0 A x"
                                           << "line 1: 'repeat' needs a count from 1 to 1000";
        QTest::newRow("repeat count not a number")
            << "repeat many A x"
            << "line 1: 'repeat' needs a count from 1 to 1000";
        QTest::newRow("negative wait") << "wait -1"
                                       << "line 1: 'wait' takes seconds from 0 to 3600";
        QTest::newRow("wait without seconds") << "wait"
                                              << "line 1: 'wait' takes seconds from 0 to 3600";
        QTest::newRow("bad ping") << "enter A ping=slow"
                                  << "line 1: bad value in 'ping=slow'";
        QTest::newRow("bad flags") << "enter A flags=0xZZ"
                                   << "line 1: bad value in 'flags=0xZZ'";
        QTest::newRow("unknown product") << "enter A product=XXXX"
                                         << "line 1: bad value in 'product=XXXX'";
        QTest::newRow("unknown option")
            << "enter A color=red"
            << "line 1: unknown option 'color=red' (ping=, flags=, product=)";
        // A second 'channel' line is refused rather than replacing the first.
        QTest::newRow("two channels") << "channel A\nchannel B"
                                      << "line 2: a second 'channel'";
        QTest::newRow("leave with text") << "leave A now"
                                         << "line 1: unexpected text after 'leave A'";
    }

    void rejectsBadScripts()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QString got;
        // parse must return nothing for every row and fill the message it was given.
        QVERIFY(!SimScript::parse(text, &got));
        QCOMPARE(got, error);
    }

    void demoScriptParses()
    {
        QString error;
        // CORVANE_DEMO_SCRIPT expands to the path of the demo script; QStringLiteral needs it to
        // be a string literal.
        const auto script = SimScript::load(QStringLiteral(CORVANE_DEMO_SCRIPT), &error);
        QVERIFY2(script, qPrintable(error));
        QVERIFY(script->loop);
        QCOMPARE(script->channel, QString("Corvane"));
        // Each case the bot moderates is in it.
        bool lagger = false, plug = false, ipFlag = false, spammer = false, trigger = false,
             ver = false, master = false;
        // Each flag records one moderated case in the demo. Flags 16 is the plug bit alone, 20
        // (0x14) adds the bit the bot treats as an IP flag, and a ping of -1 is the lagger.
        for (const ScriptStep& s : script->steps) {
            lagger |= s.kind == ScriptStep::Kind::Enter && s.ping == -1;
            plug |= s.kind == ScriptStep::Kind::Enter && s.flags == 16;
            ipFlag |= s.kind == ScriptStep::Kind::Enter && s.flags == 20;
            spammer |= s.kind == ScriptStep::Kind::Repeat && s.count >= 5;
            trigger |= s.kind == ScriptStep::Kind::Say && s.text == "?trigger";
            ver |= s.kind == ScriptStep::Kind::Say && s.text == "?ver";
            master |= s.kind == ScriptStep::Kind::Say && s.name == "Boss" && s.text == "!say hello";
        }
        QVERIFY(lagger && plug && ipFlag && spammer && trigger && ver && master);
    }

    void missingFileNamesThePath()
    {
        QString error;
        QVERIFY(!SimScript::load("/nonexistent/demo.script", &error));
        // The message begins with the path followed by ": ", whatever the reason the file could
        // not be read.
        QVERIFY(error.startsWith("/nonexistent/demo.script: "));
    }
};

QTEST_GUILESS_MAIN(SimScriptTest)
#include "tst_simscript.moc"
