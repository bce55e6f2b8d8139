// Reconnecting after a lost session, on a hand-driven clock and timer: the schedule, its
// random variation, what resets it, each way a session can end, and the operator's say.
#include "BotFixture.h"
#include "session/NetworkClient.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <utility>

using namespace Palette;
using Raise = std::function<void(RecordingClient&)>;

Q_DECLARE_METATYPE(Raise)

namespace {

constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;

// A client that refuses its settings inside Connect, as the real one does with no server set.
class RefusingClient : public RecordingClient
{
public:
    using RecordingClient::RecordingClient;
    void Connect() override
    {
        RecordingClient::Connect();
        Q_EMIT OnBnlsError(-1, QStringLiteral("No BNLS server is set."));
        Q_EMIT OnSessionEnded(SessionEnd::Refused, QStringLiteral("No BNLS server is set."));
    }
};

// A client that reports the close of an open session from inside Disconnect, as the real
// one does.
class ClosingClient : public RecordingClient
{
public:
    using RecordingClient::RecordingClient;
    bool open = false;
    void Connect() override
    {
        RecordingClient::Connect();
        open = true;
    }
    void Disconnect() override
    {
        RecordingClient::Disconnect();
        if (std::exchange(open, false)) {
            Q_EMIT OnBnetDisconnected();
            Q_EMIT OnSessionEnded(SessionEnd::Closed, QString());
        }
    }
};

// The bot with reconnecting switched on or off, its policy on the fixture's clock, a timer
// that runs out only when the test moves the clock, and a random source the test sets.
struct Harness
{
    BotFixture f;
    double random = 0.5; // 0.5: no variation
    bool running = false;
    qint64 due = 0;

    explicit Harness(const char* reconnect = "1")
    {
        f.set("Main", "Username", "bot");
        f.set("Main", "Password", "pw");
        f.set("Main", "Home", "Op Room");
        if (reconnect)
            f.set("Main", "Reconnect", QLatin1String(reconnect));
        f.restart();
        ReconnectPolicy& p = policy();
        p.setClock([this] { return qint64(f.now); });
        p.setRandom([this] { return random; });
        p.setTimer({[this](qint64 ms) {
                        running = true;
                        due = f.now + ms;
                    },
                    [this] { running = false; }});
    }

    ReconnectPolicy& policy() { return f.bot->reconnect(); }
    RecordingClient& client() { return f.client; }

    // Moves the clock; a wait that runs out meanwhile ends.
    void advance(qint64 ms)
    {
        f.now += qint32(ms);
        if (running && f.now >= due) {
            running = false;
            policy().waitOver();
        }
    }
    // Moves the clock to the end of the pending wait.
    void runOut() { advance(std::max<qint64>(0, due - f.now)); }

    int connects() const
    {
        int n = 0;
        for (const auto& call : f.client.calls)
            n += call.name == QLatin1String("Connect");
        return n;
    }
    QString console() const { return f.bot->console().plainText(); }
    QString lastText() const
    {
        QString text;
        for (const auto& s : f.lastLine())
            text += s.text;
        return text;
    }

    // A session that gets as far as the Battle.net server and then loses the connection.
    void loseSession(bool inChannel = false)
    {
        Q_EMIT f.client.OnBnetConnected();
        if (inChannel)
            Q_EMIT f.client.OnChannelJoined(QStringLiteral("Op Room"), 0, QStringLiteral("bot"));
        f.client.closedByServer();
    }
};

} // namespace

class TestReconnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One loss after another, each try failing again: the waits and their console lines.
    void scheduleOfWaits_data()
    {
        QTest::addColumn<double>("random");
        QTest::addColumn<QList<qint64>>("waits"); // ms
        QTest::newRow("no variation")
            << 0.5 << QList<qint64>{15000, 30000, 60000, 120000, 300000, 300000, 300000};
        QTest::newRow("shortest") << 0.0
                                  << QList<qint64>{12000, 24000, 48000, 96000, 240000, 240000};
        QTest::newRow("longest") << 0.999999
                                 << QList<qint64>{18000, 36000, 72000, 144000, 360000, 360000};
    }

    void scheduleOfWaits()
    {
        QFETCH(double, random);
        QFETCH(QList<qint64>, waits);
        Harness h;
        h.random = random;
        h.f.bot->connectToServer();
        QCOMPARE(h.connects(), 1);
        for (int i = 0; i < waits.size(); ++i) {
            h.loseSession();
            QCOMPARE(h.policy().state(), ReconnectPolicy::State::Waiting);
            QVERIFY2(qAbs(h.policy().pendingDelay() - waits[i]) <= 1,
                     qPrintable(QString::number(h.policy().pendingDelay())));
            QCOMPARE(h.policy().attempt(), i + 2); // the operator's Connect was attempt 1
            QCOMPARE(h.f.lastLine(),
                     (QList<ChatConsole::Segment>{
                         {Yellow, QStringLiteral("Reconnecting in %1 s (attempt %2).")
                                      .arg(qRound(double(waits[i]) / 1000))
                                      .arg(i + 2)}}));
            // Nothing happens before the wait is over, and the try comes when it is.
            h.advance(h.due - h.f.now - 1);
            QCOMPARE(h.connects(), i + 1);
            h.advance(1);
            QCOMPARE(h.connects(), i + 2);
            QCOMPARE(h.policy().state(), ReconnectPolicy::State::Session);
        }
    }

    // Whatever the random source gives, each wait stays within 20 % of the schedule's, and
    // the variation really spreads over that range.
    void variationStaysWithinTwentyPercent()
    {
        Harness h;
        QRandomGenerator rng(20261213);
        h.random = 0;
        h.policy().setRandom([&rng] { return rng.generateDouble(); });
        double lowest = 2, highest = 0;
        h.f.bot->connectToServer();
        for (int i = 0; i < 2000; ++i) {
            const int step = i % 8;
            if (step == 0)
                h.f.bot->connectToServer(); // the series starts over
            const qint64 base = h.policy().baseDelay(step);
            h.loseSession();
            const double ratio = double(h.policy().pendingDelay()) / double(base);
            QVERIFY2(ratio >= 0.8 - 1e-9 && ratio <= 1.2 + 1e-9,
                     qPrintable(QString::number(ratio)));
            lowest = std::min(lowest, ratio);
            highest = std::max(highest, ratio);
            h.runOut();
        }
        QVERIFY(lowest < 0.82);
        QVERIFY(highest > 1.18);
    }

    // A session that stayed in a channel for 2 minutes starts the series over; a shorter
    // one does not, however many there were. A server that restarts every 5 minutes is
    // thus always tried again after the first wait.
    void twoMinutesInAChannelResetTheSeries_data()
    {
        QTest::addColumn<qint64>("stay");
        QTest::addColumn<qint64>("wait");
        QTest::addColumn<int>("attempt");
        QTest::newRow("2 minutes") << 2 * Minute << 15 * Second << 2;
        QTest::newRow("5 minutes") << 5 * Minute << 15 * Second << 2;
        QTest::newRow("an hour") << 60 * Minute << 15 * Second << 2;
        QTest::newRow("just under") << 2 * Minute - 1 << 120 * Second << 5;
        QTest::newRow("a minute") << Minute << 120 * Second << 5;
    }

    void twoMinutesInAChannelResetTheSeries()
    {
        QFETCH(qint64, stay);
        QFETCH(qint64, wait);
        QFETCH(int, attempt);
        Harness h;
        h.f.bot->connectToServer();
        for (int i = 0; i < 3; ++i) { // 15, 30 and 60 s
            h.loseSession();
            h.runOut();
        }
        Q_EMIT h.client().OnBnetConnected();
        Q_EMIT h.client().OnChannelJoined(QStringLiteral("Op Room"), 0, QStringLiteral("bot"));
        h.advance(stay);
        h.client().closedByServer();
        QCOMPARE(h.policy().pendingDelay(), wait);
        QCOMPARE(h.policy().attempt(), attempt);
    }

    // Each reason a session can end for: another try after the schedule's wait, or none, with
    // a red line that says why. Which reason each failure gives is the client component's
    // (tst_chatclient); the bot acts on the reason alone.
    void eachWayASessionEnds_data()
    {
        QTest::addColumn<Raise>("raise");
        QTest::addColumn<QString>("refusal"); // empty: the bot tries again

        using End = BnetClient::SessionEnd;
        auto lost = [](const char* name, Raise raise) {
            QTest::newRow(name) << raise << QString();
        };
        auto refused = [](const char* name, const char* why) {
            QTest::newRow(name) << Raise([why](RecordingClient& c) {
                Q_EMIT c.OnSessionEnded(End::Refused, QString::fromLatin1(why));
            }) << QString::fromLatin1(why);
        };

        lost("server closed the connection", [](auto& c) {
            Q_EMIT c.OnBnetConnected();
            Q_EMIT c.OnChannelJoined("Op Room", 0, "bot");
            c.closedByServer();
        });
        lost("socket error", [](auto& c) { c.failed(7, "Network unreachable"); });
        // A BNLS server that accepts and closes at once (a restart, a load balancer) is a
        // loss like any other, not a refusal.
        lost("BNLS accepts and closes at once", [](auto& c) {
            Q_EMIT c.OnBnlsConnected();
            Q_EMIT c.OnBnlsError(1, "The BNLS server closed the connection during authorization "
                                    "(wrong bot id or password?)");
            Q_EMIT c.OnSessionEnded(End::Lost, "The BNLS server closed the connection");
        });

        refused("wrong password", "the server refused the password");
        refused("CD key in use", "the CD key is in use");
        refused("BNLS refuses the authorization",
                "the BNLS server refused the bot's authorization and closed the connection");
        refused("no BNLS server set", "No BNLS server is set.");
    }

    void eachWayASessionEnds()
    {
        QFETCH(Raise, raise);
        QFETCH(QString, refusal);
        Harness h;
        h.f.bot->connectToServer();
        raise(h.client());
        if (refusal.isEmpty()) {
            QCOMPARE(h.policy().state(), ReconnectPolicy::State::Waiting);
            QCOMPARE(h.policy().pendingDelay(), 15 * Second);
            QCOMPARE(h.lastText(), QStringLiteral("Reconnecting in 15 s (attempt 2)."));
            h.runOut();
            QCOMPARE(h.connects(), 2);
            return;
        }
        QCOMPARE(h.policy().state(), ReconnectPolicy::State::Idle);
        QVERIFY(!h.running);
        QVERIFY2(h.policy().refusal().startsWith(refusal), qPrintable(h.policy().refusal()));
        const auto line = h.f.lastLine();
        QCOMPARE(line.size(), 1);
        QCOMPARE(line.first().colour, Red);
        QVERIFY2(line.first().text.startsWith(QStringLiteral("Not reconnecting: ") + refusal),
                 qPrintable(line.first().text));
        QVERIFY(!h.console().contains(QStringLiteral("Reconnecting in")));
        // End events that may still come change nothing, however long one waits.
        h.client().closedByServer();
        h.client().failed(1, "x");
        h.advance(60 * Minute);
        QCOMPARE(h.connects(), 1);
        QCOMPARE(h.console().count(QStringLiteral("Not reconnecting")), 1);
        // A refusal belongs to its session: Connect by hand, and a plain loss is retried.
        h.f.bot->connectToServer();
        h.loseSession();
        QCOMPARE(h.policy().pendingDelay(), 15 * Second);
    }

    // The server's flood notice, or an end right after a burst of lines: at least 5 minutes,
    // whatever the schedule says and however the wait varies.
    void floodingWaitsFiveMinutes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("random");
        QTest::addColumn<qint64>("atLeast");
        QTest::addColumn<qint64>("atMost");
        QTest::newRow("flood notice") << "notice" << 0.5 << 330 * Second << 330 * Second;
        QTest::newRow("flood notice, shortest") << "notice" << 0.0 << 300 * Second << 300 * Second;
        QTest::newRow("flood notice, longest")
            << "notice" << 0.999999 << 360 * Second - 1 << 360 * Second;
        QTest::newRow("burst of ban lines") << "burst" << 0.5 << 330 * Second << 330 * Second;
        QTest::newRow("lines spread out") << "spread" << 0.5 << 15 * Second << 15 * Second;
        QTest::newRow("burst long before the end")
            << "old burst" << 0.5 << 15 * Second << 15 * Second;
    }

    void floodingWaitsFiveMinutes()
    {
        QFETCH(QString, how);
        QFETCH(double, random);
        QFETCH(qint64, atLeast);
        QFETCH(qint64, atMost);
        Harness h;
        h.random = random;
        h.f.bot->connectToServer();
        Q_EMIT h.client().OnBnetConnected();
        Q_EMIT h.client().OnChannelJoined(QStringLiteral("Op Room"), 0, QStringLiteral("bot"));
        if (how == QLatin1String("notice")) {
            Q_EMIT h.client().OnFloodDetected();
        } else {
            // The wildcard ban queues a line per matching row.
            for (const char* name : {"spam1", "spam2", "spam3", "spam4", "spam5", "spam6"})
                Q_EMIT h.client().OnUserPresent(ChatUser{.name = QLatin1String(name)});
            if (how == QLatin1String("spread")) {
                for (int i = 0; i < 6; ++i) {
                    h.f.bot->queueSend(QStringLiteral("hello"));
                    h.f.drainQueue();
                    h.advance(5 * Second);
                }
            } else {
                QCOMPARE(h.f.bot->wildBan(QStringLiteral("spam"), QStringLiteral("Right")), 6);
                h.f.drainQueue(); // at the flood gate's pace
                if (how == QLatin1String("old burst"))
                    h.advance(Minute);
            }
        }
        // After the flood notice the client says the session ended flooded.
        Q_EMIT h.client().OnBnetDisconnected();
        Q_EMIT h.client().OnSessionEnded(how == QLatin1String("notice")
                                             ? BnetClient::SessionEnd::Flooded
                                             : BnetClient::SessionEnd::Lost,
                                         QString());
        QVERIFY2(h.policy().pendingDelay() >= atLeast && h.policy().pendingDelay() <= atMost,
                 qPrintable(QString::number(h.policy().pendingDelay())));
    }

    void disconnectCancelsThePendingTry()
    {
        Harness h;
        h.f.bot->connectToServer();
        h.loseSession();
        QVERIFY(h.running);
        h.f.bot->disconnectFromServer();
        QVERIFY(!h.running);
        QCOMPARE(h.policy().state(), ReconnectPolicy::State::Idle);
        QCOMPARE(h.lastText(), QStringLiteral("Disconnected"));
        h.advance(60 * Minute);
        QCOMPARE(h.connects(), 1);
    }

    void disconnectedByTheOperatorIsNoLoss()
    {
        BotFixture f;
        f.set("Main", "Reconnect", "1");
        ClosingClient client;
        Bot bot(f.store, &client, [&f] { return f.now; });
        bot.connectToServer();
        Q_EMIT client.OnBnetConnected();
        bot.disconnectFromServer();
        QVERIFY(bot.console().plainText().contains(QStringLiteral("BNET Disconnected.")));
        QCOMPARE(bot.reconnect().state(), ReconnectPolicy::State::Idle);
        // A Connect over an open session closes it first: that end is no loss either.
        bot.connectToServer();
        bot.connectToServer();
        QCOMPARE(bot.console().plainText().count(QStringLiteral("BNET Disconnected.")), 2);
        QVERIFY(!bot.console().plainText().contains(QStringLiteral("Reconnecting in")));
        QCOMPARE(bot.reconnect().state(), ReconnectPolicy::State::Session);
        // A try closes nothing of its own: the lost session is closed already.
        client.open = false;
        client.closedByServer();
        QCOMPARE(bot.reconnect().state(), ReconnectPolicy::State::Waiting);
    }

    void connectTriesAtOnceAndStartsTheSeriesOver()
    {
        Harness h;
        h.f.bot->connectToServer();
        for (int i = 0; i < 3; ++i) {
            h.loseSession();
            h.runOut();
        }
        h.loseSession();
        QCOMPARE(h.policy().pendingDelay(), 120 * Second);
        h.advance(10 * Second);
        h.f.bot->connectToServer();
        QCOMPARE(h.connects(), 5);
        QVERIFY(!h.running);
        h.advance(60 * Minute); // the cancelled wait does not come back
        QCOMPARE(h.connects(), 5);
        h.loseSession();
        QCOMPARE(h.policy().pendingDelay(), 15 * Second);
        QCOMPARE(h.policy().attempt(), 2);
    }

    void quittingCancelsEverything()
    {
        // The window closing in the middle of a wait.
        Harness h;
        h.f.bot->connectToServer();
        h.loseSession();
        QVERIFY(h.running);
        h.policy().cancel();
        QVERIFY(!h.running);
        h.advance(60 * Minute);
        h.policy().waitOver(); // even a timer that fires late does nothing
        QCOMPARE(h.connects(), 1);

        // The master's quit, in the middle of a wait.
        Harness m;
        m.f.set("Main", "Master", "Boss");
        m.f.set("Main", "Trigger", "!");
        m.f.bot->settings().unloadSetup(); // read the master and trigger afresh
        m.f.bot->connectToServer();
        Q_EMIT m.client().OnBnetConnected();
        Q_EMIT m.client().OnChannelJoined(QStringLiteral("Op Room"), 0, QStringLiteral("bot"));
        Q_EMIT m.client().OnUserTalk(ChatUser{.name = QStringLiteral("Boss")},
                                     QStringLiteral("!quit"));
        QVERIFY(m.f.bot->isQuitting());
        m.client().closedByServer();
        QVERIFY(!m.running);
        QCOMPARE(m.policy().state(), ReconnectPolicy::State::Idle);
        m.advance(60 * Minute);
        QCOMPARE(m.connects(), 1);
    }

    // Switched off, a lost session stays lost and nothing more is written than before.
    void switchedOffChangesNothing_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("no key") << QString();
        QTest::newRow("0") << "0";
        QTest::newRow("2") << "2";
    }

    void switchedOffChangesNothing()
    {
        QFETCH(QString, value);
        Harness h(value.isNull() ? nullptr : qPrintable(value));
        h.f.bot->connectToServer();
        h.loseSession();
        QCOMPARE(h.lastText(), QStringLiteral("BNET Disconnected."));
        QVERIFY(!h.running);
        h.f.bot->connectToServer();
        Q_EMIT h.client().OnLoginResult(BnetClient::LogonResult::WrongPassword);
        Q_EMIT h.client().OnBnetDisconnected();
        Q_EMIT h.client().OnSessionEnded(BnetClient::SessionEnd::Refused,
                                         QStringLiteral("the server refused the password"));
        QCOMPARE(h.lastText(), QStringLiteral("BNET Disconnected."));
        h.advance(60 * Minute);
        QCOMPARE(h.connects(), 2);
    }

    // The box unticked during a wait (saved or not): the try does not come.
    void switchedOffDuringAWait()
    {
        Harness h;
        h.f.bot->connectToServer();
        h.loseSession();
        h.f.bot->settings().setup().setReconnect(0);
        h.runOut();
        QCOMPARE(h.connects(), 1);
        QCOMPARE(h.lastText(), QStringLiteral("Reconnect is switched off: the bot stays offline."));
    }

    // A try is a Connect in every respect; lines held back in the lost session are dropped,
    // not said in the next one.
    void aTryIsAConnect()
    {
        Harness h;
        h.f.bot->connectToServer();
        const QList<RecordingClient::Call> connectCalls = h.client().calls;
        Q_EMIT h.client().OnBnetConnected();
        Q_EMIT h.client().OnChannelJoined(QStringLiteral("Op Room"), 0, QStringLiteral("bot"));
        for (int i = 0; i < 8; ++i)
            h.f.bot->queueSend(QStringLiteral("line %1").arg(i));
        const QStringList said = h.client().sent();
        QVERIFY(!h.f.bot->queue().pending().isEmpty());
        h.client().closedByServer();
        QVERIFY(h.f.bot->queue().pending().isEmpty());
        h.client().calls.clear();
        h.runOut();
        QCOMPARE(h.client().calls, connectCalls);
        QCOMPARE(h.lastText(), QStringLiteral("Connecting..."));
        h.f.drainQueue();
        h.advance(10 * Minute);
        QVERIFY(h.client().sent().isEmpty());
        QVERIFY(!said.isEmpty());
    }

    // A Connect the client refuses at once: the refusal is said after "Connecting...".
    void refusalInsideConnectFollowsTheConnectLine()
    {
        BotFixture f;
        f.set("Main", "Reconnect", "1");
        RefusingClient client;
        Bot bot(f.store, &client, [&f] { return f.now; });
        bot.connectToServer();
        const auto lines = bot.console().plainText().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral("BNLS: Error -1: No BNLS server is set.")));
        QVERIFY(lines[1].endsWith(QStringLiteral("Connecting...")));
        QVERIFY(lines[2].endsWith(QStringLiteral("Not reconnecting: No BNLS server is set.")));
        QCOMPARE(bot.reconnect().state(), ReconnectPolicy::State::Idle);
    }

    void aClientThatCannotStartIsNotRetried()
    {
        Harness h;
        h.f.client.failNext(QStringLiteral("Connect"), QStringLiteral("no socket"));
        h.f.bot->connectToServer();
        QCOMPARE(h.policy().state(), ReconnectPolicy::State::Idle);
        QVERIFY(h.lastText().startsWith(QStringLiteral("Not reconnecting: the client could not "
                                                       "start a session (no socket)")));
    }

    // A BNLS server that accepts the connection and closes it at once (a restart, a load
    // balancer) has refused nothing: through the real client, the bot tries again.
    void bnlsThatClosesAtOnceIsTriedAgain()
    {
        QTcpServer bnls;
        QVERIFY(bnls.listen(QHostAddress::LocalHost, 0));
        int accepted = 0;
        connect(&bnls, &QTcpServer::newConnection, &bnls, [&] {
            while (QTcpSocket* socket = bnls.nextPendingConnection()) {
                ++accepted;
                socket->close();
                socket->deleteLater();
            }
        });
        BotFixture f;
        f.set("Main", "Reconnect", "1");
        f.set("Main", "Username", "bot");
        f.set("Main", "Password", "pw");
        f.set("Main", "CDKey", "1234567890123");
        f.set("Main", "Client", "STAR");
        f.set("Main", "Server", "127.0.0.1:1"); // never reached
        f.set("Main", "BNLS", QStringLiteral("127.0.0.1:%1").arg(bnls.serverPort()));
        NetworkClient client;
        Bot bot(f.store, &client, [&f] { return f.now; });
        bot.connectToServer();
        QTRY_COMPARE(bot.reconnect().state(), ReconnectPolicy::State::Waiting);
        QCOMPARE(accepted, 1);
        QCOMPARE(bot.reconnect().attempt(), 2);
        QVERIFY(bot.reconnect().refusal().isEmpty());
        QVERIFY(!bot.console().plainText().contains(QStringLiteral("Not reconnecting")));
        bot.shutDown();
    }

    // The tray's tip: offline and when the next try comes, while a try is pending.
    void statusShowsTheNextTry()
    {
        Harness h;
        QSignalSpy changed(&h.policy(), &ReconnectPolicy::statusChanged);
        h.f.bot->connectToServer();
        QVERIFY(h.policy().status().isEmpty());
        const QDateTime before = QDateTime::currentDateTime();
        h.loseSession();
        const QString status = h.policy().status();
        const auto m =
            QRegularExpression(
                QStringLiteral(R"(^Offline; next try at (\d\d:\d\d:\d\d) \(attempt 2\)$)"))
                .match(status);
        QVERIFY2(m.hasMatch(), qPrintable(status));
        const QTime at = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss"));
        const int ahead = before.time().secsTo(at);
        QVERIFY2((ahead >= 14 && ahead <= 17) || ahead < -86000, qPrintable(status));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().first().toString(), status);
        h.runOut();
        QVERIFY(h.policy().status().isEmpty());
        QCOMPARE(changed.count(), 2);
        QVERIFY(changed.last().first().toString().isEmpty());
        h.loseSession();
        h.f.bot->disconnectFromServer();
        QCOMPARE(changed.count(), 4);
        QVERIFY(changed.last().first().toString().isEmpty());
    }
};

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
