// The whole bot against the local server that turns hostile in the middle of a chat
// session: binary garbage in names and texts, frames of the greatest size, a burst of
// 100,000 events, a frame cut short. The bot must stay in one piece and in step with the
// server, keep its console bounded, end the session cleanly where the stream is broken, and
// log on again afterwards. How long the event loop's turns take and how much memory the
// flood costs are measured and printed, never asserted.
#include "LocalServerBot.h"
#include "TestServer.h"
#include "bnet/ChatClient.h"
#include "bnet/Packet.h"
#include "bnet/Protocol.h"
#include "client/UserName.h"
#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "settings/IniStore.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <functional>

using testserver::TestServer;

namespace {

const QString Home = QStringLiteral("Op Room");

// Bytes of every value but NUL (a NUL ends a STRING on the wire).
QByteArray garbage(QRandomGenerator& rng, int maxSize)
{
    QByteArray out(int(rng.bounded(maxSize + 1)), Qt::Uninitialized);
    for (char& c : out)
        c = char(1 + rng.bounded(255));
    return out;
}

// Resident memory of the process now and at its peak, in KB, from /proc.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5"); // resets VmHWM to the current resident size
}

// Runs the event loop until done() holds or the time is up, and measures its turns with a
// zero-interval timer, which fires once per turn.
struct TurnMeter
{
    qint64 longestMs = 0;
    qint64 turns = 0;

    bool runUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QEventLoop loop;
        QElapsedTimer since;
        QElapsedTimer total;
        total.start();
        since.start();
        QTimer tick;
        tick.setInterval(0);
        bool ok = false;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            longestMs = std::max(longestMs, since.restart());
            ++turns;
            if (done()) {
                ok = true;
                loop.quit();
            } else if (total.elapsed() > timeoutMs) {
                loop.quit();
            }
        });
        tick.start();
        loop.exec();
        return ok;
    }
};

} // namespace

class TestHostileServer : public localserver::Fixture
{
    Q_OBJECT

private:
    void startBot()
    {
        auto set = [&](const char* section, const char* key, const QString& value) {
            QVERIFY(m_store->writeIni(QLatin1String(section), QLatin1String(key), value));
        };
        QVERIFY(localserver::pointAt(*m_store, m_server->bncsPort(), m_server->bnlsPort(), Home));
        set("Main", "Trigger", QStringLiteral("!"));
        // Entry and talk rules on, so that hostile names reach the lines the bot composes.
        set("Mod", "-1 Ban", QStringLiteral("1"));
        set("Mod", "BotBan", QStringLiteral("1"));
        set("Mod", "SpamBan", QStringLiteral("1"));
        m_client = localserver::networkClient(10000);
        m_bot = localserver::startedBot(*m_store, m_client.get());
    }

    QString console() const { return m_bot->console().plainText(); }
    int connection() const { return m_server->connectionOf(QStringLiteral("Corvane")); }
    bool inChat() const
    {
        return m_client->chatClient()->state() == bnet::ChatClient::State::InChat;
    }

    void logOn()
    {
        m_bot->connectToServer();
        QTRY_VERIFY_WITH_TIMEOUT(inChat() && m_bot->users().findUser("Corvane") >= 0, 20000);
        QTRY_COMPARE(m_server->channelOf(QStringLiteral("Corvane")), Home);
    }

    // The session is still up: the server hears a line the bot says now.
    void stillInStep()
    {
        QVERIFY(inChat());
        const QString marker = QStringLiteral("still here %1").arg(++m_markers);
        m_bot->queueSend(marker);
        QVERIFY2(m_server->waitForChatCommand(marker, 30000), qPrintable(console().right(2000)));
    }

    void consoleBounded()
    {
        QTextDocument* doc = m_bot->console().document();
        QVERIFY(doc->blockCount() <= ChatConsole::MaxBlocks);
        QVERIFY(doc->characterCount() <=
                ChatConsole::MaxCharacters + 2 * ChatConsole::MaxLineCharacters);
    }

private Q_SLOTS:
    void init()
    {
        const QString failure = setUp();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanup()
    {
        m_bot.reset();
        m_client.reset();
        m_server.reset();
    }

    // Names of 64 KB in joins, talk, whispers and leaves, with the entry and talk rules on:
    // no command carries such a name nor goes out split, the list holds them cut, and the
    // session goes on.
    void absurdlyLongNames()
    {
        startBot();
        m_bot->settings().mod().setValue(ModSettings::QuietTime, 1);
        logOn();
        const int before = m_server->chatCommandsFrom(QStringLiteral("Corvane")).size();
        QByteArray burst;
        for (int i = 0; i < 40; ++i) {
            const QByteArray name = QByteArray::number(i) + QByteArray(65400, 'N');
            burst +=
                TestServer::chatEventFrame(bnet::eid::Join, name, "RATS 0 0 0", 0x10, 0xFFFFFFFF);
            burst += TestServer::chatEventFrame(bnet::eid::Talk, name, "hello");
            burst += TestServer::chatEventFrame(bnet::eid::Whisper, name, "psst");
            burst += TestServer::chatEventFrame(bnet::eid::Emote, name, "waves");
            if (i % 2)
                burst += TestServer::chatEventFrame(bnet::eid::Leave, name, {});
            burst += TestServer::chatEventFrame(bnet::eid::Leave, "never seen " + name, {});
        }
        burst += TestServer::chatEventFrame(bnet::eid::Join, "LongEnd", "RATS 0 0 0");
        m_server->sendRaw(connection(), burst);
        QTRY_VERIFY_WITH_TIMEOUT(m_bot->users().findUser(QStringLiteral("LongEnd")) >= 0, 60000);
        stillInStep();
        const QStringList said = m_server->chatCommandsFrom(QStringLiteral("Corvane"));
        // Only the quiet-time whisper to the one short name, and the marker.
        QCOMPARE(said.mid(before),
                 (QStringList{QStringLiteral("/w LongEnd QuietTime is enabled so please refrain "
                                             "yourself from talking."),
                              QStringLiteral("still here %1").arg(m_markers)}));
        for (const QString& line : said) {
            QVERIFY2(!line.contains(QStringLiteral("NNNNNNNNNN")), qPrintable(line.left(80)));
            QVERIFY(line.toUtf8().size() <= OutgoingQueue::MaxLineBytes);
        }
        int listed = 0;
        for (int row = 0; row < m_bot->users().count(); ++row) {
            const QString name = m_bot->users().text(row);
            QVERIFY(name.toUtf8().size() <= UserName::MaxBytes + 3);
            listed += name.endsWith(QChar(UserName::Ellipsis));
        }
        QCOMPARE(listed, 20);
        QVERIFY(
            console().contains(QStringLiteral("is over 64 bytes, longer than any account name")));
        consoleBounded();
    }

    void turnsHostileMidChat()
    {
        startBot();
        logOn();
        QRandomGenerator rng(20261213);

        // 1. Binary garbage in names and texts, in every kind of event, with the entry rules
        //    on (ping -1, the plug flag). No line the bot says may carry a control byte: the
        //    server would close the connection on one.
        {
            QByteArray burst;
            const quint32 kinds[] = {
                bnet::eid::ShowUser,  bnet::eid::Join,        bnet::eid::Leave,
                bnet::eid::Whisper,   bnet::eid::Talk,        bnet::eid::Broadcast,
                bnet::eid::UserFlags, bnet::eid::WhisperSent, bnet::eid::Info,
                bnet::eid::Error,     bnet::eid::Emote,       0x42};
            for (int i = 0; i < 3000; ++i) {
                const quint32 eid = kinds[rng.bounded(int(std::size(kinds)))];
                QByteArray name = garbage(rng, 24);
                quint32 flags = 0;
                quint32 ping = 20;
                if (i % 10 == 0) {
                    // A name no line may carry, on a user the entry rules would ban.
                    const QByteArray bad[] = {"",         "*",        "two words", "tab\there",
                                              "cr\rlf\n", "\x01\x02", "**"};
                    name = bad[rng.bounded(int(std::size(bad)))];
                    flags = 0x10;
                    ping = 0xFFFFFFFF;
                    if (eid == bnet::eid::Talk || eid == bnet::eid::Leave)
                        continue;
                } else {
                    name = "g" + name.replace(' ', '_');
                    for (char& c : name)
                        if (quint8(c) < 0x20)
                            c = '?';
                }
                burst += TestServer::chatEventFrame(eid, name, garbage(rng, 200), flags, ping);
            }
            m_server->sendRaw(connection(), burst);
            stillInStep();
            for (const QString& line : m_server->chatCommandsFrom(QStringLiteral("Corvane")))
                for (QChar c : line)
                    QVERIFY(c.unicode() >= 0x20);
            QTRY_VERIFY(console().contains(QStringLiteral("Not sent (")));
        }

        // 2. Frames of the greatest size the length field allows: a 64 KB name and a 64 KB
        //    talk line. The console shows the first part of each.
        {
            const QByteArray big(65490, 'N'); // with the rest, each frame is at most 65535
            m_server->sendRaw(connection(),
                              TestServer::chatEventFrame(bnet::eid::Talk, "Big", big) +
                                  TestServer::chatEventFrame(bnet::eid::Join, big, "RATS 0 0 0") +
                                  TestServer::chatEventFrame(bnet::eid::Talk, big, "x"));
            stillInStep();
            // The marker, typed, may go before the bot has read the big frames.
            QTRY_VERIFY(console().contains(QStringLiteral("more characters not shown]")));
            consoleBounded();
        }

        // 3. A burst of 100,000 events: joins, flags changes, talk and leaves of 40,000
        //    users. The list ends with exactly the users who stayed.
        {
            m_bot->settings().mod().setValue(ModSettings::SpamBan, 0);
            QByteArray flood;
            flood.reserve(100000 * 60);
            int events = 0;
            for (int i = 0; i < 40000; ++i, ++events)
                flood += TestServer::chatEventFrame(bnet::eid::Join,
                                                    "Flood" + QByteArray::number(i), "RATS 0 0 0");
            for (int i = 0; i < 20000; ++i, ++events)
                flood += TestServer::chatEventFrame(
                    bnet::eid::UserFlags, "Flood" + QByteArray::number(i * 2), "RATS 0 0 0", 0x04);
            for (int i = 0; i < 20000; ++i, ++events)
                flood +=
                    TestServer::chatEventFrame(bnet::eid::Talk, "Flood" + QByteArray::number(i),
                                               "talk " + QByteArray::number(i));
            for (int i = 0; i < 19999; ++i, ++events)
                flood += TestServer::chatEventFrame(bnet::eid::Leave,
                                                    "FLOOD" + QByteArray::number(i), {});
            flood += TestServer::chatEventFrame(bnet::eid::Join, "FloodEnd", "RATS 0 0 0");
            QCOMPARE(++events, 100000);

            const int listed = m_bot->users().count();
            resetPeakMemory();
            const qint64 before = statusKb("VmRSS:");
            TurnMeter meter;
            QElapsedTimer clock;
            clock.start();
            m_server->sendRaw(connection(), flood);
            const bool done = meter.runUntil(
                [&] { return m_bot->users().findUser(QStringLiteral("FloodEnd")) >= 0; }, 600000);
            const qint64 elapsed = clock.elapsed();
            qInfo("flood of %d events: handled in %lld ms over %lld event-loop turns; longest "
                  "turn %lld ms; resident memory %lld KB before, peak %lld KB",
                  events, elapsed, meter.turns, meter.longestMs, before, statusKb("VmHWM:"));
            QVERIFY(done);
            QCOMPARE(m_bot->users().count(), listed + 40000 - 19999 + 1);
            QVERIFY(m_bot->users().findUser(QStringLiteral("flood19999")) >= 0);
            QCOMPARE(m_bot->users().findUser(QStringLiteral("Flood0")), -1);
            consoleBounded();
            stillInStep();
        }

        // 4. A frame cut short: a chat event whose strings have no terminator. The session
        //    ends with a red line, the list is emptied, and nothing is left half done.
        {
            m_server->sendRaw(connection(), bnet::PacketWriter()
                                                .u32(bnet::eid::Talk)
                                                .u32(0)
                                                .u32(0)
                                                .u32(0)
                                                .u32(0)
                                                .u32(0)
                                                .bytes("no terminator")
                                                .bncsFrame(bnet::sid::ChatEvent));
            QTRY_VERIFY_WITH_TIMEOUT(!inChat(), 30000);
            QVERIFY2(console().contains(
                         QStringLiteral("BNET ERROR: Battle.net sent a malformed SID_CHATEVENT")),
                     qPrintable(console().right(1000)));
            QCOMPARE(m_bot->users().count(), 0);
            QTRY_COMPARE(connection(), 0);
        }

        // 5. Connect works again, and so does the session.
        logOn();
        stillInStep();

        // 6. A stream out of step (a frame that does not start with 0xFF) ends it as well.
        m_server->sendRaw(connection(), QByteArray("\x00\x0F\x08\x00garbage", 11));
        QTRY_VERIFY_WITH_TIMEOUT(!inChat(), 30000);
        QVERIFY(
            console().contains(QStringLiteral("BNET ERROR: Battle.net sent a malformed frame")));
        logOn();
        stillInStep();
    }

private:
    int m_markers = 0;
};

QTEST_MAIN(TestHostileServer)
#include "tst_hostileserver.moc"
