/*
 * Checks how the bot reads master commands from chat. A line counts only when it starts with the
 * trigger "!" and comes from the configured master with the same letter case, and the command word
 * is compared with case as well. commands_data feeds one line per row to a bot built fresh by
 * init. Each row's expected lines are compared with all that was sent, and the test also checks
 * whether quitRequested fired and isQuitting turned true. The remaining tests cover what a quit
 * stops, a master changed while the bot runs, and an empty master setting.
 */
#include "BotFixture.h"

#include <QSignalSpy>
#include <QTest>

class TestMasterCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Trigger and master are set before restart so the new bot reads them.
        m_f = std::make_unique<BotFixture>();
        m_f->set("Main", "Trigger", "!");
        m_f->set("Main", "Master", "Boss");
        m_f->restart();
    }

    void commands_data()
    {
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("quits");

        // clang-format off
        QTest::newRow("say") << "Boss" << "!say hello" << QStringList{"hello"} << false;
        QTest::newRow("master name is case-sensitive") << "boss" << "!say hello" << QStringList{} << false;
        QTest::newRow("word is case-sensitive") << "Boss" << "!SAY hello" << QStringList{} << false;
        // The single character after the command word is dropped, and the rest goes out unchanged,
        // blanks included.
        QTest::newRow("say takes the rest unchanged") << "Boss" << "!say  two  blanks " << QStringList{" two  blanks "} << false;
        QTest::newRow("say with nothing after the blank") << "Boss" << "!say " << QStringList{" "} << false;
        QTest::newRow("say with no character after the word") << "Boss" << "!say" << QStringList{} << false;
        QTest::newRow("say a server command") << "Boss" << "!say /kick Pest" << QStringList{"/kick Pest"} << false;
        // The command word is matched as a prefix, and one character after "say" is dropped
        // whatever it is, so "!sayhello" sends "ello". "!resignation" and "!quitnow" are taken the
        // same way.
        QTest::newRow("prefix match drops one character") << "Boss" << "!sayhello" << QStringList{"ello"} << false;
        QTest::newRow("join") << "Boss" << "!join Op Room" << QStringList{"/join Op Room"} << false;
        QTest::newRow("join with a blank only") << "Boss" << "!join " << QStringList{"/join "} << false;
        QTest::newRow("join with nothing") << "Boss" << "!join" << QStringList{} << false;
        QTest::newRow("designate") << "Boss" << "!designate Ally" << QStringList{"/designate Ally"} << false;
        QTest::newRow("designate with nothing") << "Boss" << "!designate" << QStringList{} << false;
        // resign sends /resign alone and ignores anything after the word.
        QTest::newRow("resign ignores the rest") << "Boss" << "!resign now" << QStringList{"/resign"} << false;
        QTest::newRow("resignation resigns") << "Boss" << "!resignation" << QStringList{"/resign"} << false;
        QTest::newRow("resign alone") << "Boss" << "!resign" << QStringList{"/resign"} << false;
        QTest::newRow("quit by a stranger") << "Pest" << "!quit" << QStringList{} << false;
        // !quit from the master sends nothing and only requests the quit.
        QTest::newRow("quit by the master") << "Boss" << "!quit" << QStringList{} << true;
        QTest::newRow("quitnow quits") << "Boss" << "!quitnow" << QStringList{} << true;
        QTest::newRow("no built-in master") << "Veltro" << "!quit" << QStringList{} << false;
        QTest::newRow("unknown word") << "Boss" << "!dance" << QStringList{} << false;
        QTest::newRow("other trigger") << "Boss" << ".say hi" << QStringList{} << false;
        // clang-format on
    }

    void commands()
    {
        QFETCH(QString, speaker);
        QFETCH(QString, text);
        QFETCH(QStringList, sent);
        QFETCH(bool, quits);
        // The spy is attached before the line is emitted so the quit request is counted, and the
        // queue is drained so anything said appears in sent().
        QSignalSpy quit(m_f->bot.get(), &Bot::quitRequested);
        emit m_f->client.OnUserTalk(ChatUser{.name = speaker}, text);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), sent);
        QCOMPARE(quit.count(), quits ? 1 : 0);
        QCOMPARE(m_f->bot->isQuitting(), quits);
    }

    void quitSendsNothingPendingAndStopsTheRules()
    {
        ModSettings& mod = m_f->bot->settings().mod();
        mod.setValue(ModSettings::QuietTime, 1);
        // The first queued line is already in sent() when the quit arrives, while the second is
        // still waiting. After the clock is advanced by 100000 and sendDue is called, only "first"
        // is there, so the waiting line was dropped.
        m_f->bot->queueSend(QStringLiteral("first"));
        m_f->bot->queueSend(QStringLiteral("held back"));
        QSignalSpy quit(m_f->bot.get(), &Bot::quitRequested);
        emit m_f->client.OnUserTalk(ChatUser{.name = QStringLiteral("Boss")},
                                    QStringLiteral("!quit"));
        QCOMPARE(quit.count(), 1);
        // No quiet-time ban for the quit line, and nothing that was waiting goes out.
        m_f->now += 100000;
        m_f->bot->queue().sendDue();
        // QuietTime is on and Pest talks after the quit, yet no ban line follows.
        emit m_f->client.OnUserTalk(ChatUser{.name = QStringLiteral("Pest")}, QStringLiteral("hi"));
        QCOMPARE(m_f->client.sent(), QStringList{"first"});
    }

    void masterEditIsLive()
    {
        // The master is changed in the live settings without a restart. From then on Boss is
        // ignored and Chief is obeyed.
        m_f->bot->settings().setup().setText(SetupSettings::Master, QStringLiteral("Chief"));
        emit m_f->client.OnUserTalk(ChatUser{.name = QStringLiteral("Boss")},
                                    QStringLiteral("!say a"));
        emit m_f->client.OnUserTalk(ChatUser{.name = QStringLiteral("Chief")},
                                    QStringLiteral("!say b"));
        QCOMPARE(m_f->client.sent(), QStringList{"b"});
    }

    // With no master set, a user whose name the server gives as empty is no master.
    void emptyNameIsNoMasterWhenNoneIsSet()
    {
        // An empty master setting does not make an empty name a master: neither say nor quit takes
        // effect.
        m_f->bot->settings().setup().setText(SetupSettings::Master, QString());
        emit m_f->client.OnUserTalk(ChatUser{.name = QString()}, QStringLiteral("!say a"));
        emit m_f->client.OnUserTalk(ChatUser{.name = QString()}, QStringLiteral("!quit"));
        QCOMPARE(m_f->client.sent(), QStringList{});
        QVERIFY(!m_f->bot->isQuitting());
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestMasterCommands)
#include "tst_mastercommands.moc"
