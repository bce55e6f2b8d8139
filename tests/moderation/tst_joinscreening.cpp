/*
 * Tests how the bot screens a user who joins a channel. Each test sets the moderation switches on
 * the fixture's live mod settings, emits OnUserJoined from the fixture's client and drains the
 * outgoing queue. It then checks the lines sent, the ban count and the user list. The tests cover
 * which switch, flag and ping combinations yield which ban line or whisper, names that cannot go
 * into a line, when the ban count caption refreshes, that only bans actually sent are counted, and
 * that the bot's own logon name is listed but never screened.
 */
#include "BotFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Starts with a space because the tests append it directly to "/w name", so the whisper line reads
// "/w abc QuietTime ...".
const QString Whisper =
    QStringLiteral(" QuietTime is enabled so please refrain yourself from talking.");
}

class TestJoinScreening : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A fresh fixture for every test, so switch values, the ban count, sent lines and any
        // refusal set by a previous test never carry over.
        m_f = std::make_unique<BotFixture>();
        m_f->restart();
    }

    void rules_data()
    {
        // Each of the four characters is read with digitValue and set, in this order, on NegBan,
        // BotBan, IPBans and QuietTime; the "2222" row shows that a value of 2 acts as off.
        QTest::addColumn<QString>("switches"); // "NegBan BotBan IPBans QuietTime" values
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint32>("flags");
        QTest::addColumn<qint32>("ping");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("bans");

        const QString w = Whisper;
        // Traced: ping -1 with NegBan gives Ping Ban, flags 16 with BotBan gives Plug Ban, IPBans
        // adds nothing at flags 16, and QuietTime adds the whisper; only the two ban lines are
        // counted.
        QTest::newRow("all four: ping -1 and flags 16")
            << "1111"
            << "abc" << 16 << -1
            << QStringList{"/ban abc Ping Ban", "/ban abc Plug Ban", "/w abc" + w} << 2;
        // No name but the bot's own is exempt: not even one that was once compiled in.
        QTest::newRow("no built-in exemption")
            << "1111"
            << "Veltro" << 16 << -1
            << QStringList{"/ban Veltro Ping Ban", "/ban Veltro Plug Ban", "/w Veltro" + w} << 2;
        QTest::newRow("ping -1, switch off") << "0000"
                                             << "a" << 0 << -1 << QStringList{} << 0;
        QTest::newRow("ping 0, switch on") << "1000"
                                           << "a" << 0 << 0 << QStringList{} << 0;
        QTest::newRow("greyed switch is off") << "2222"
                                              << "a" << 16 << -1 << QStringList{} << 0;
        QTest::newRow("flags 16") << "0100"
                                  << "a" << 16 << 5 << QStringList{"/ban a Plug Ban"} << 1;
        // This row and the next show the plug rule needs flags of exactly 16, not just the 16 bit
        // set.
        QTest::newRow("flags 48 is no plug") << "0100"
                                             << "a" << 48 << 5 << QStringList{} << 0;
        QTest::newRow("flags 17 is no plug") << "0100"
                                             << "a" << 17 << 5 << QStringList{} << 0;
        QTest::newRow("flags 20") << "0010"
                                  << "a" << 20 << 5 << QStringList{"/ban a IPBANNED"} << 1;
        QTest::newRow("flags 32 is no IP ban") << "0010"
                                               << "a" << 32 << 5 << QStringList{} << 0;
        // With both BotBan and IPBans on, flags 20 yields only the IP ban, never a plug ban as
        // well.
        QTest::newRow("flags 20 is no plug")
            << "0110"
            << "a" << 20 << 5 << QStringList{"/ban a IPBANNED"} << 1;
        QTest::newRow("quiet time alone: whisper, no count")
            << "0001"
            << "a" << 0 << 5 << QStringList{"/w a" + w} << 0;
        // A star inside a longer name goes into the line unchanged; only a name made of stars
        // alone is refused, as the unsendableNames rows show.
        QTest::newRow("name used as delivered")
            << "1000"
            << "c*acc" << 0 << -1 << QStringList{"/ban c*acc Ping Ban"} << 1;
    }

    void rules()
    {
        QFETCH(QString, switches);
        QFETCH(QString, name);
        QFETCH(qint32, flags);
        QFETCH(qint32, ping);
        QFETCH(QStringList, lines);
        QFETCH(int, bans);
        ModSettings& mod = m_f->bot->settings().mod();
        mod.setValue(ModSettings::NegBan, switches[0].digitValue());
        mod.setValue(ModSettings::BotBan, switches[1].digitValue());
        mod.setValue(ModSettings::IPBans, switches[2].digitValue());
        mod.setValue(ModSettings::QuietTime, switches[3].digitValue());

        emit m_f->client.OnUserJoined(ChatUser{.name = name, .flags = flags, .ping = ping});
        // Sends every held line, so sent() holds the full expected sequence and not just the first
        // line.
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), lines);
        QCOMPARE(m_f->bot->banCount().count(), bans);
        // The joiner is listed at row 0 with the ping as its only sub-item whether or not it was
        // banned.
        QCOMPARE(m_f->bot->users().text(0), name);
        QCOMPARE(m_f->bot->users().subItems(0), QStringList{QString::number(ping)});
    }

    // A name that would change what the line says goes into no line; a red line says so.
    void unsendableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("empty") << "" << "";
        QTest::newRow("a blank") << "a b" << "a b";
        QTest::newRow("only a blank") << " " << " ";
        // Control characters are shown as \xHH in upper-case hex, so the red line itself stays on
        // one line and readable.
        QTest::newRow("a tab") << "a\tb" << "a\\x09b";
        QTest::newRow("a line break") << "a\r\nb" << "a\\x0D\\x0Ab";
        QTest::newRow("a control byte") << QString("x") + QChar(1) << "x\\x01";
        QTest::newRow("a star alone") << "*" << "*";
        QTest::newRow("stars alone") << "**" << "**";
        // A no-break space is refused like an ordinary blank.
        QTest::newRow("a no-break space") << QString("a") + QChar(0xA0) + "b" << QString("a") + QChar(0xA0) + "b";
        // clang-format on
    }

    void unsendableNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        ModSettings& mod = m_f->bot->settings().mod();
        // IPBans stays off: with flags 16 and ping -1 these three switches would give the Ping
        // Ban, Plug Ban and whisper, which are the "3 lines" named in the red line.
        for (auto s : {ModSettings::NegBan, ModSettings::BotBan, ModSettings::QuietTime})
            mod.setValue(s, 1);
        emit m_f->client.OnUserJoined(ChatUser{.name = name, .flags = 16, .ping = -1});
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{});
        QCOMPARE(m_f->bot->banCount().count(), 0);
        // value(0) on an empty list gives a default line, so a missing red line fails the
        // comparison instead of crashing.
        QCOMPARE(m_f->lastLine().value(0).colour, Palette::Red);
        QCOMPARE(m_f->lastLine().value(0).text,
                 "Not sent (3 lines): the user's name \"" + shown +
                     "\" is empty or holds a blank or a control character.");
    }

    // A ban-count refresh right after each ban line goes on the wire, never after the
    // whisper, and not while a ban waits.
    void countRefreshFollowsEachBanLine()
    {
        ModSettings& mod = m_f->bot->settings().mod();
        for (auto s : {ModSettings::NegBan, ModSettings::BotBan, ModSettings::IPBans,
                       ModSettings::QuietTime})
            mod.setValue(s, 1);
        QStringList order;
        // Caption changes and held lines go into one list, so their relative order is what the
        // test checks.
        connect(&m_f->bot->banCount(), &BanCount::captionChanged, this,
                [&](const QString& caption) { order << caption; });
        connect(&m_f->bot->queue(), &OutgoingQueue::lineHeld, this,
                [&](const QString& line) { order << line; });
        emit m_f->client.OnUserJoined(
            ChatUser{.name = QStringLiteral("abc"), .flags = 16, .ping = -1});
        // The first line went at once; the other two wait in order behind it.
        QCOMPARE(m_f->client.sent(), QStringList{"/ban abc Ping Ban"});
        // Only the Ping Ban went out, so the count is refreshed once before the other two lines
        // are held; the second refresh comes only when the Plug Ban is sent during draining, and
        // none follows the whisper.
        QCOMPARE(order, (QStringList{"BanCount:1", "/ban abc Plug Ban", "/w abc" + Whisper}));
        m_f->drainQueue();
        QCOMPARE(order, (QStringList{"BanCount:1", "/ban abc Plug Ban", "/w abc" + Whisper,
                                     "BanCount:2"}));
    }

    // A ban counts when it goes on the wire: one dropped at the session's end, or not sent
    // outside a channel, is not counted.
    void onlyBansOnTheWireCount()
    {
        // Only BotBan is on, so each flags-16 joiner gives one ban line; b's line is held behind
        // a's.
        m_f->bot->settings().mod().setValue(ModSettings::BotBan, 1);
        emit m_f->client.OnUserJoined(ChatUser{.name = QStringLiteral("a"), .flags = 16});
        emit m_f->client.OnUserJoined(ChatUser{.name = QStringLiteral("b"), .flags = 16});
        QCOMPARE(m_f->client.sent(), QStringList{"/ban a Plug Ban"});
        QCOMPARE(m_f->bot->banCount().count(), 1);
        // Closing drops b's held ban before it is sent, so the count stays at 1 after draining.
        m_f->client.closedByServer(); // the waiting ban is dropped
        m_f->drainQueue();
        QCOMPARE(m_f->bot->banCount().count(), 1);

        // Advances the fixture's clock before the next join, so c's ban is not held behind the
        // earlier sends.
        m_f->now += 100000;
        // The client now refuses every send with this message; c's refused ban changes neither the
        // count nor the caption, and an empty message turns refusal off again.
        m_f->client.refuseSends(QStringLiteral("Not in a channel: the line was not sent."));
        emit m_f->client.OnUserJoined(ChatUser{.name = QStringLiteral("c"), .flags = 16});
        m_f->drainQueue();
        QCOMPARE(m_f->bot->banCount().count(), 1);
        QCOMPARE(m_f->bot->banCount().caption(), QStringLiteral("BanCount:1"));
        m_f->client.refuseSends(QString());
    }

    void switchesAreReadLiveFromTheDialogSettings()
    {
        m_f->set("Mod", "IPBans", "0");
        m_f->restart();
        // The stored value is 0 and the restart loaded it; this sets 1 only in memory, and a's
        // join is banned under the live value.
        m_f->bot->settings().mod().setValue(ModSettings::IPBans, 1); // ticked, not saved
        emit m_f->client.OnUserJoined(
            ChatUser{.name = QStringLiteral("a"), .flags = 20, .ping = 5});
        // Unloading drops the unsaved tick, so b's identical join is judged by the stored 0 and
        // sends nothing.
        m_f->bot->settings().unloadMod(); // closed with the close box
        m_f->now += 100000;
        emit m_f->client.OnUserJoined(
            ChatUser{.name = QStringLiteral("b"), .flags = 20, .ping = 5});
        QCOMPARE(m_f->client.sent(), QStringList{"/ban a IPBANNED"});
    }

    void ownNameIsListedButNotScreened_data()
    {
        QTest::addColumn<QString>("uniqueName");
        QTest::addColumn<QString>("joiner");
        QTest::addColumn<bool>("screened");
        QTest::newRow("own name") << "Corvane"
                                  << "Corvane" << false;
        QTest::newRow("own name, other case") << "Corvane"
                                              << "corvane" << false;
        QTest::newRow("before the first logon nobody is exempt") << ""
                                                                 << "Corvane" << true;
        QTest::newRow("someone else") << "Corvane"
                                      << "Pest" << true;
    }

    void ownNameIsListedButNotScreened()
    {
        QFETCH(QString, uniqueName);
        QFETCH(QString, joiner);
        QFETCH(bool, screened);
        // An empty uniqueName means no logon is signalled, so no own name is known and the joiner
        // is screened.
        if (!uniqueName.isEmpty())
            emit m_f->client.OnLoggedOnAs(uniqueName, QString());
        m_f->bot->settings().mod().setValue(ModSettings::NegBan, 1);
        emit m_f->client.OnUserJoined(ChatUser{.name = joiner, .ping = -1});
        QCOMPARE(m_f->bot->users().count(), 1);
        // NegBan with ping -1 gives one line when screened; the own-name check ignores letter
        // case, as the second row shows.
        QCOMPARE(m_f->client.sent().size(), screened ? 1 : 0);
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestJoinScreening)
#include "tst_joinscreening.moc"
