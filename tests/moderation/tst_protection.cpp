// The protection rules inside the bot: the [Mod] keys read live, the ban lines and the
// console lines, the master's lockdown command, and the rules of old untouched while the
// new ones are off.
#include "BotFixture.h"

#include <QTest>

using namespace Palette;

// Each test function writes its own [Mod] keys and restarts the fixture's bot. init only sets the
// trigger, the master and the clock start, and cleanup drops the fixture.
class TestProtection : public QObject
{
    Q_OBJECT

private:
    // "<ms> talk|emote <name> <text...>", "<ms> join <name>", "<ms> tick"
    void run(const QStringList& events)
    {
        // Each event sets the fixture clock to its first word before it happens, so the times in
        // the rows are absolute milliseconds. section from the fourth word keeps the text with its
        // inner blanks, as in "join  US!". Any kind other than talk, emote or join, such as tick,
        // calls checkLockdown so a lockdown can end at that time.
        for (const QString& event : events) {
            const QStringList words = event.split(u' ');
            m_f->now = words[0].toInt();
            const QString kind = words[1];
            const QString name = words.value(2);
            const QString text = event.section(u' ', 3);
            if (kind == QLatin1String("talk"))
                Q_EMIT m_f->client.OnUserTalk(ChatUser{.name = name}, text);
            else if (kind == QLatin1String("emote"))
                Q_EMIT m_f->client.OnUserEmote(ChatUser{.name = name}, text);
            else if (kind == QLatin1String("join"))
                Q_EMIT m_f->client.OnUserJoined(ChatUser{.name = name, .flags = 0, .ping = 40});
            else
                m_f->bot->protection().checkLockdown();
        }
        // The queue is drained once, after all the events.
        m_f->drainQueue();
    }

    QStringList consoleLines(Colour colour) const
    {
        // Collects every segment of the given colour in console order, with blanks trimmed, so a
        // line holding two such segments adds two entries.
        QStringList found;
        for (const auto& line : m_f->bot->console().lines())
            for (const auto& segment : line)
                if (segment.colour == colour)
                    found << segment.text.trimmed();
        return found;
    }

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->set("Main", "Trigger", "!");
        m_f->set("Main", "Master", "Boss");
        m_f->now = 0;
    }

    void scenarios_data()
    {
        QTest::addColumn<QStringList>("mod"); // [Mod] keys as "Key=value"
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("red"); // console lines in red

        // Ann and Bob alternate, each saying three different words, all within 500 ms.
        const QStringList alternating{"0 talk Ann buy",   "100 talk Bob buy", "200 talk Ann now",
                                      "300 talk Bob now", "400 talk Ann !",   "500 talk Bob !"};
        // With only the spam keys set, this traffic draws no ban.
        QTest::newRow("keys absent: two spammers alternating pass, as ever")
            << QStringList{"SpamBan=1", "SpamCount=1"} << alternating << QStringList{}
            << QStringList{};
        // TalkFlood N:T counts lines per user. Here each user said 3 lines within 8 s and is
        // banned once, with the reason Flooding.
        QTest::newRow("TalkFlood bans both alternating spammers")
            << QStringList{"SpamBan=1", "SpamCount=1", "TalkFlood=3:8"} << alternating
            << QStringList{"/ban Ann Flooding", "/ban Bob Flooding"} << QStringList{};
        // With 2:8 and SpamCount=1, both rules fire on Ann's three equal lines, each with its own
        // reason, in the order the ban lines show.
        QTest::newRow("TalkFlood beside the spam rule: both act")
            << QStringList{"SpamBan=1", "SpamCount=1", "TalkFlood=2:8"}
            << QStringList{"0 talk Ann x", "100 talk Ann x", "200 talk Ann x"}
            << QStringList{"/ban Ann Spamming", "/ban Ann Flooding", "/ban Ann Spamming"}
            << QStringList{};
        QTest::newRow("TalkFlood counts emotes")
            << QStringList{"TalkFlood=2:8"} << QStringList{"0 emote Ann x", "100 talk Ann y"}
            << QStringList{"/ban Ann Flooding"} << QStringList{};
        // The master is spared whatever the letter case of the name, unlike master commands, which
        // need the exact case.
        QTest::newRow("TalkFlood spares the master, letter case aside")
            << QStringList{"TalkFlood=2:8"}
            << QStringList{"0 talk boss x", "1 talk Boss x", "2 talk BOSS x", "3 talk bOSS x"}
            << QStringList{} << QStringList{};
        // Lines that differ only in case and inner blanks count as one repeated text. At the third
        // line, all three speakers are banned, not only Cid.
        QTest::newRow("RepeatFlood bans all three, the first ones too")
            << QStringList{"RepeatFlood=3:10"}
            << QStringList{"0 talk Ann Join us!", "1000 talk Bob join  US!",
                           "2000 talk Cid JOIN US!"}
            << QStringList{"/ban Ann Repeat Flood", "/ban Bob Repeat Flood",
                           "/ban Cid Repeat Flood"}
            << QStringList{};
        // Three joins within 10 s start the lockdown at Cid's entry, and Ann and Bob are banned
        // with Cid; Dee is banned on entry. The minute runs from Dee's entry at 3000, the last one
        // banned: the tick at 62999 leaves the lockdown on, the tick at 63000 ends it, and Eve at
        // 63001 passes.
        QTest::newRow("JoinFlood: lockdown, all banned, later entries too, then off")
            << QStringList{"JoinFlood=3:10", "LockdownMinutes=1"}
            << QStringList{"0 join Ann", "1000 join Bob", "2000 join Cid", "3000 join Dee",
                           "62999 tick", "63000 tick",    "63001 join Eve"}
            << QStringList{"/ban Ann Protection", "/ban Bob Protection", "/ban Cid Protection",
                           "/ban Dee Protection"}
            << QStringList{"Protection on: 3 users entered within 10 s", "Protection off"};
        // Two entries within 10 s would meet 2:10, but the master's entry is not counted, so no
        // lockdown starts.
        QTest::newRow("JoinFlood spares the master")
            << QStringList{"JoinFlood=2:10"} << QStringList{"0 join Boss", "100 join Ann"}
            << QStringList{} << QStringList{};
        // The switch bans each entry however far apart the entries are.
        QTest::newRow("Protection switch: every entry banned")
            << QStringList{"Protection=1"} << QStringList{"0 join Ann", "99999999 join Bob"}
            << QStringList{"/ban Ann Protection", "/ban Bob Protection"} << QStringList{};
        // There is no red line: the master's lockdown is reported by whisper only.
        QTest::newRow("master's lockdown on: confirmed by one whisper, then entries banned")
            << QStringList{} << QStringList{"0 talk Boss !lockdown on", "100 join Ann"}
            << QStringList{"/w Boss Lockdown on", "/ban Ann Protection"} << QStringList{};
        // The master's "off" ends a lockdown the bot started, the bot's red lines are still
        // written, and Cid later passes.
        QTest::newRow("master's lockdown off ends the bot's lockdown")
            << QStringList{"JoinFlood=2:10"}
            << QStringList{"0 join Ann", "100 join Bob", "200 talk Boss !lockdown off",
                           "20000 join Cid"}
            << QStringList{"/ban Ann Protection", "/ban Bob Protection", "/w Boss Lockdown off"}
            << QStringList{"Protection on: 2 users entered within 10 s", "Protection off"};
        QTest::newRow("lockdown from someone else does nothing")
            << QStringList{} << QStringList{"0 talk Ann !lockdown on", "100 join Bob"}
            << QStringList{} << QStringList{};
        // A word other than on or off changes nothing and whispers the current state together with
        // the usage.
        QTest::newRow("lockdown with another word tells how things stand")
            << QStringList{} << QStringList{"0 talk Boss !lockdown maybe"}
            << QStringList{"/w Boss Lockdown off (say lockdown on or lockdown off)"}
            << QStringList{};
    }

    void scenarios()
    {
        QFETCH(QStringList, mod);
        QFETCH(QStringList, events);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, red);
        // Each key is split at its first '='. The keys are written before restart, and the clock
        // is replaced after restart so protection reads m_f->now.
        for (const QString& entry : mod)
            m_f->set("Mod", entry.section(u'=', 0, 0).toUtf8().constData(), entry.section(u'=', 1));
        m_f->restart();
        m_f->bot->protection().setClock([this] { return protection::Millis(m_f->now); });
        run(events);
        QCOMPARE(m_f->client.sent(), sent);
        QCOMPARE(consoleLines(Red), red);
        // The ban count must equal the number of /ban lines sent.
        QCOMPARE(m_f->bot->banCount().count(), int(sent.filter(QStringLiteral("/ban ")).size()));
    }

    void phraseBan_data()
    {
        QTest::addColumn<QString>("phraseBan");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("talk") << "1" << QStringList{"0 talk Ann cheap GOLD here"}
                              << QStringList{"/ban Ann Phrase Ban"};
        QTest::newRow("emote") << "1" << QStringList{"0 emote Ann sells g0ld"}
                               << QStringList{"/ban Ann Phrase Ban"};
        QTest::newRow("switch off") << "0" << QStringList{"0 talk Ann gold"} << QStringList{};
        QTest::newRow("the master may say it")
            << "1" << QStringList{"0 talk Boss gold"} << QStringList{};
        QTest::newRow("no phrase in the line")
            << "1" << QStringList{"0 talk Ann hello"} << QStringList{};
    }

    void phraseBan()
    {
        QFETCH(QString, phraseBan);
        QFETCH(QStringList, events);
        QFETCH(QStringList, sent);
        m_f->set("Mod", "PhraseBan", phraseBan);
        m_f->restart();
        // The two phrases are given directly. "g0ld" is caught by g?ld, and "GOLD" shows that case
        // is ignored.
        m_f->bot->protection().setPhrases({"gold", "g?ld"});
        run(events);
        QCOMPARE(m_f->client.sent(), sent);
    }

    // A switch on with no phrase list yet: nothing happens, as before.
    void phraseBanWithoutPhrases()
    {
        // Without setPhrases the phrase list is empty, so PhraseBan=1 bans nothing.
        m_f->set("Mod", "PhraseBan", "1");
        m_f->restart();
        run({"0 talk Ann gold"});
        QVERIFY(m_f->client.sent().isEmpty());
    }

    // A value in the file that means nothing: the rule is off, and one yellow line says so,
    // however many events follow.
    void unsoundValueFromTheFile_data()
    {
        // The refused values are: not in N:T form, a zero or negative count, a time over a day
        // (90000 s is more than 86400), and a LockdownMinutes of 0.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("not N:T") << "TalkFlood"
                                 << "lots";
        QTest::newRow("zero") << "RepeatFlood"
                              << "0:10";
        QTest::newRow("negative") << "JoinFlood"
                                  << "-3:10";
        QTest::newRow("over a day") << "TalkFlood"
                                    << "3:90000";
        QTest::newRow("minutes") << "LockdownMinutes"
                                 << "0";
    }

    void unsoundValueFromTheFile()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        m_f->set("Mod", key.toUtf8().constData(), value);
        m_f->restart();
        // Three talks and two joins go by, yet no line is sent. Exactly one yellow line, found by
        // "[Mod] " and the key, quotes the bad value.
        run({"0 talk Ann x", "1 talk Ann x", "2 talk Ann x", "3 join Bob", "4 join Cid"});
        QVERIFY(m_f->client.sent().isEmpty());
        const QStringList yellow = consoleLines(Yellow).filter(QStringLiteral("[Mod] ") + key);
        QCOMPARE(yellow.size(), 1);
        QVERIFY2(yellow.first().contains(value), qPrintable(yellow.first()));
    }

    // The lockdown the bot started ends by itself on its timer, without any event.
    void lockdownEndsWithoutEvents()
    {
        // The lockdown starts on Bob's join at 100. Moving the clock to 60100, one minute later,
        // without any event, lets the bot's own timer end it, which QTRY waits for; "Protection
        // off" is then the last red line.
        m_f->set("Mod", "JoinFlood", "2:10");
        m_f->set("Mod", "LockdownMinutes", "1");
        m_f->restart();
        m_f->bot->protection().setClock([this] { return protection::Millis(m_f->now); });
        run({"0 join Ann", "100 join Bob"});
        QVERIFY(m_f->bot->protection().isLockdownByBot());
        m_f->now = 60100;
        QTRY_VERIFY(!m_f->bot->protection().isLockdownByBot());
        QCOMPARE(consoleLines(Red).last(), QStringLiteral("Protection off"));
    }

    // Whom the lists store will spare (the safelist) passes a lockdown and every rule.
    void extraSafeUsersAreSpared()
    {
        m_f->set("Mod", "Protection", "1");
        m_f->set("Mod", "TalkFlood", "2:10");
        m_f->restart();
        m_f->bot->protection().setSafe(
            [](const QString& name) { return name == QLatin1String("Friend"); });
        run({"0 join Friend", "100 talk Friend a", "200 talk Friend b", "300 join Ann"});
        QCOMPARE(m_f->client.sent(), QStringList{"/ban Ann Protection"});
    }

    // A name no ban line can carry is told in red and not sent.
    void unsendableNameIsReported()
    {
        m_f->set("Mod", "TalkFlood", "2:10");
        m_f->restart();
        // The name carries the control character \x01. With TalkFlood 2:10 the second line would
        // mean a ban, but nothing is sent, and the red line shows the name with the character
        // escaped.
        run({"0 talk Two\x01Words x", "100 talk Two\x01Words y"});
        QVERIFY(m_f->client.sent().isEmpty());
        QVERIFY(consoleLines(Red).join(u' ').contains(QStringLiteral("Two\\x01Words")));
    }

    // Drops the fixture after each test, so the next init starts with a new one.
    void cleanup() { m_f.reset(); }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestProtection)
#include "tst_protection.moc"
