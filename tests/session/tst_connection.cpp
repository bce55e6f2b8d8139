/*
 * Drives the bot's connect and disconnect paths against a recording client, using settings written
 * by the fixture, and compares the exact list of calls the bot makes. connectCalls builds the
 * expected call sequence for one connect. Tests vary Client, Plug or other keys, connect, and
 * compare the calls. Further tests cover product code handling, the plug box, file reads, an
 * unusable settings path, the order of lines raised during Connect, and client failures shown as
 * red console lines.
 */
#include "BotFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace Palette;
using Call = RecordingClient::Call;
using Line = QList<ChatConsole::Segment>;

namespace {

// A connect is expected to start with Disconnect, set each property and end with Connect. The
// values match the keys set in init, except the two BNLS bot values, which are not among those
// keys.
QList<Call> connectCalls(const QString& product, bool plugOption, const QString& cdKey = "KEY",
                         const QString& user = "bot")
{
    return {{"Disconnect", {}},
            {"BnlsBotId", "zuzcjmr"},
            {"BnlsBotPassword", "tamber"},
            {"CDKey", cdKey},
            {"Product", product},
            {"HomeChannel", "Op Room"},
            {"Password", "pw"},
            {"Username", user},
            {"Server", "useast.example"},
            {"PlugOption", plugOption},
            {"BnlsServer", "bnls.example"},
            {"Connect", {}}};
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Settings are written before restart so that the restarted bot starts from them.
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->set("Main", "Username", "bot");
        m_f->set("Main", "Password", "pw");
        m_f->set("Main", "CDKey", "KEY");
        m_f->set("Main", "Home", "Op Room");
        m_f->set("Main", "Server", "useast.example");
        m_f->set("Main", "BNLS", "bnls.example");
        m_f->restart();
    }

    void productCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("product");
        // The code goes to the client as typed; the client knows its wire form.
        // clang-format off
        QTest::newRow("STAR") << "STAR" << "STAR";
        QTest::newRow("SEXP") << "SEXP" << "SEXP";
        QTest::newRow("W2BN") << "W2BN" << "W2BN";
        QTest::newRow("WAR3") << "WAR3" << "WAR3";
        QTest::newRow("D2DV") << "D2DV" << "D2DV";
        QTest::newRow("D2XP") << "D2XP" << "D2XP";
        QTest::newRow("W3XP") << "W3XP" << "W3XP";
        // A lower-case code is not recognised; on a first connect, with nothing recognised before
        // it, the product sent is empty.
        QTest::newRow("lower case, first connect") << "war3" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank around") << " STAR" << "STAR"; // the store drops blanks on read
        // clang-format on
    }

    void productCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, product);
        m_f->set("Main", "Client", code);
        m_f->bot->connectToServer();
        QCOMPARE(m_f->client.calls, connectCalls(product, true));
        QCOMPARE(m_f->lastLine(), (Line{{Yellow, "Connecting..."}}));
    }

    void unknownCodeKeepsTheLastRecognisedProduct()
    {
        m_f->set("Main", "Client", "SEXP");
        m_f->bot->connectToServer();
        m_f->set("Main", "Client", "sexp");
        m_f->client.calls.clear();
        // Because sexp is not recognised, the second connect still sends the SEXP set by the
        // first.
        m_f->bot->connectToServer();
        QCOMPARE(m_f->client.calls, connectCalls("SEXP", true));
    }

    void plugBox_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("live"); // -1: leave the loaded value
        QTest::addColumn<bool>("plugOption");
        QTest::addColumn<int>("boxAfter");
        // PlugOption is the inverse of the box: a checked box, 1, sends false, and an unchecked
        // box, 0, sends true.
        QTest::newRow("checked") << "1" << -1 << false << 1;
        QTest::newRow("unchecked") << "0" << -1 << true << 0;
        // A stored 2 is treated as unchecked: it sends true and leaves the box at 0 after the
        // connect.
        QTest::newRow("greyed becomes unchecked") << "2" << -1 << true << 0;
        // A live change made in the dialog without saving wins over the stored value.
        QTest::newRow("ticked, not saved") << "0" << 1 << false << 1;
        QTest::newRow("unticked, not saved") << "1" << 0 << true << 0;
    }

    void plugBox()
    {
        QFETCH(QString, stored);
        QFETCH(int, live);
        QFETCH(bool, plugOption);
        QFETCH(int, boxAfter);
        m_f->set("Main", "Plug", stored);
        m_f->set("Main", "Client", "STAR");
        // Restarting after Plug is written makes the loaded box state come from the file.
        m_f->restart();
        if (live >= 0)
            m_f->bot->settings().setup().setPlug(live);
        m_f->bot->connectToServer();
        QCOMPARE(m_f->client.calls, connectCalls("STAR", plugOption));
        QCOMPARE(m_f->bot->settings().setup().plug(), boxAfter);
        // The box is changed in the dialog, not in the file.
        QCOMPARE(m_f->store.readIni("Main", "Plug"), stored);
    }

    void connectTwiceGivesTwoLinesAndOneFreshSession()
    {
        m_f->set("Main", "Client", "STAR");
        m_f->bot->connectToServer();
        m_f->bot->connectToServer();
        // Each connect repeats the whole sequence from its Disconnect and adds its own
        // Connecting... line.
        QCOMPARE(m_f->client.calls, connectCalls("STAR", true) + connectCalls("STAR", true));
        int connecting = 0;
        for (const auto& line : m_f->bot->console().lines())
            connecting += line.last().text == QLatin1String("Connecting...");
        QCOMPARE(connecting, 2);
    }

    void connectReadsTheFileEachTime()
    {
        m_f->set("Main", "Client", "STAR");
        m_f->bot->connectToServer();
        m_f->set("Main", "Username", "other");
        m_f->client.calls.clear();
        m_f->bot->connectToServer();
        // The second connect sends the changed user name, so settings are read again on each
        // connect rather than kept from the first.
        QCOMPARE(m_f->client.calls, connectCalls("STAR", true, "KEY", "other"));
    }

    void connectReadsTheFileOnce()
    {
        m_f->set("Main", "Client", "STAR");
        // The first also loads the setup dialog's fields: one read more.
        m_f->bot->connectToServer();
        const int before = m_f->store.fileReads();
        m_f->bot->connectToServer();
        // Each later connect costs exactly one file read.
        QCOMPARE(m_f->store.fileReads(), before + 1);
    }

    // A settings path that is no regular file: the start says so in red, Connect runs on
    // the (empty) defaults, and nothing is written.
    void unusableSettingsFileIsSaidAtStart()
    {
        // Putting a directory at the settings file's path makes the store unusable.
        QFile::remove(m_f->store.path());
        QVERIFY(QDir().mkpath(m_f->store.path()));
        m_f->restart();
        m_f->bot->start(loadLayout(m_f->store));
        const QString text = m_f->bot->console().plainText();
        QVERIFY2(text.contains(m_f->store.fault()), qPrintable(text));
        QVERIFY(m_f->store.fault().contains("not a regular file"));
        m_f->client.calls.clear();
        m_f->bot->connectToServer();
        // The empty Username shows that Connect still runs, with default values.
        QVERIFY(m_f->client.calls.contains(RecordingClient::Call{"Username", QString()}));
        // The directory is still in place, so nothing was written over it.
        QVERIFY(QFileInfo(m_f->store.path()).isDir());
    }

    void linesRaisedDuringConnectComeFirst()
    {
        QObject::connect(&m_f->client, &RecordingClient::OnBnlsConnecting, [] {});
        // A client that reports its first stage from inside Connect.
        struct EagerClient : RecordingClient
        {
            void Connect() override
            {
                RecordingClient::Connect();
                Q_EMIT OnBnlsConnecting();
            }
        } eager;
        // A separate Bot on the eager client, so its console holds only the lines from this
        // connect.
        Bot bot(m_f->store, &eager, [] { return 0; });
        bot.connectToServer();
        const auto lines = bot.console().lines();
        // The line raised inside Connect must come before the bot's own Connecting... line, and no
        // other lines may be added.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].last().text, QStringLiteral("BNLS Connecting."));
        QCOMPARE(lines[1].last().text, QStringLiteral("Connecting..."));
    }

    void disconnectWithoutSession()
    {
        m_f->bot->disconnectFromServer();
        // Disconnect reaches the client even with no session, and a red Disconnected line is
        // shown.
        QCOMPARE(m_f->client.calls, (QList<Call>{{"Disconnect", {}}}));
        QCOMPARE(m_f->lastLine(), (Line{{Red, "Disconnected"}}));
        m_f->bot->disconnectFromServer();
        // A second disconnect calls the client again.
        QCOMPARE(m_f->client.calls.size(), 2);
    }

    void failureInsideTheComponentIsShownNotThrown_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("viaConnect");
        QTest::newRow("Connect") << "Connect" << true;
        // Here the failure hits the Disconnect that opens a connect.
        QTest::newRow("Disconnect during Connect") << "Disconnect" << true;
        QTest::newRow("a property") << "Server" << true;
        QTest::newRow("Disconnect") << "Disconnect" << false;
    }

    void failureInsideTheComponentIsShownNotThrown()
    {
        QFETCH(QString, operation);
        QFETCH(bool, viaConnect);
        // failNext makes the next call of the named operation fail with the given message. The
        // test passes only if the bot's call returns normally and some red segment ends with that
        // message.
        m_f->client.failNext(operation, QStringLiteral("component broke"));
        if (viaConnect)
            m_f->bot->connectToServer();
        else
            m_f->bot->disconnectFromServer();
        bool shown = false;
        for (const auto& line : m_f->bot->console().lines())
            for (const auto& run : line)
                shown |= run.colour == Red && run.text.endsWith(QLatin1String("component broke"));
        QVERIFY(shown);
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
