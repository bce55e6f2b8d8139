#include "BotFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace Palette;

class TestOutgoingQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->restart();
    }

    void lineThatFitsGoesAtOnceAndIsEchoed()
    {
        m_f->bot->queueSend(QStringLiteral("hello"));
        QCOMPARE(m_f->client.sent(), QStringList{"hello"});
        QCOMPARE(m_f->lastLine(), (QList<ChatConsole::Segment>{{Yellow, "<>"}, {White, "hello"}}));
    }

    void emptyTextIsSentAsOneBlank()
    {
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        m_f->bot->queueSend(QString());
        QCOMPARE(m_f->client.sent(), QStringList{" "});
        QCOMPARE(m_f->lastLine(),
                 (QList<ChatConsole::Segment>{{Yellow, "<Corvane>"}, {White, " "}}));
        QCOMPARE(m_f->bot->flood().sentBytes(), 251);
    }

    void burstGoesOutInOrderWhenTheRuleAllows()
    {
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        QStringList lines;
        for (int i = 0; i < 10; ++i)
            lines << QStringLiteral("/ban Pest%1 Ping Ban").arg(i);
        for (const QString& line : lines)
            m_f->bot->queueSend(line);
        QCOMPARE(m_f->client.sent(), lines.mid(0, 1));
        QCOMPARE(m_f->bot->queue().pending(), lines.mid(1));

        // Each line leaves when the wait the flood rule gave it is over.
        QList<qint32> sendTimes;
        const qint32 start = m_f->now;
        while (m_f->bot->queue().headWait() >= 0) {
            const qsizetype before = m_f->client.sent().size();
            m_f->now += m_f->bot->queue().headWait();
            m_f->bot->queue().sendDue();
            QCOMPARE(m_f->client.sent().size(), before + 1);
            sendTimes << m_f->now - start;
        }
        QCOMPARE(m_f->client.sent(), lines);
        QVERIFY(m_f->bot->queue().pending().isEmpty());
        // Each 19-character line costs 269 bytes of load against 400 allowed: the second
        // waits for 138 bytes to decay, every later one for a whole line's 269.
        QCOMPARE(sendTimes.size(), 9);
        QCOMPARE(sendTimes[0], 138 * 15);
        for (qsizetype i = 1; i < sendTimes.size(); ++i)
            QCOMPARE(sendTimes[i] - sendTimes[i - 1], 269 * 15);

        // Every line was echoed, in order.
        QStringList echoed;
        for (const auto& line : m_f->bot->console().lines())
            if (line.size() == 3 && line[1].text == QLatin1String("<Corvane>"))
                echoed << line[2].text;
        QCOMPARE(echoed, lines);
    }

    // The flood rule's Wait never reaches 0 for a line over 150 characters: once the wait
    // it gave is over, the line goes, charged as a line that fits.
    void longLineGoesOnceItsWaitIsOver_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("151") << 151;
        QTest::newRow("160") << 160;
    }

    void longLineGoesOnceItsWaitIsOver()
    {
        QFETCH(int, length);
        const QString line(length, u'x');
        m_f->bot->queueSend(line);
        m_f->bot->queueSend(QStringLiteral("/ban Pest Plug Ban"));
        QVERIFY(m_f->client.sent().isEmpty());
        QCOMPARE(m_f->bot->queue().headWait(), 15 * (250 + length - 400));
        m_f->now += m_f->bot->queue().headWait();
        m_f->bot->queue().sendDue();
        QCOMPARE(m_f->client.sent(), QStringList{line});
        QCOMPARE(m_f->bot->flood().sentBytes(), 250 + length);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), (QStringList{line, "/ban Pest Plug Ban"}));
    }

    // Under PvPGN's default quota a 160-character line counts four lines, so a short line
    // within 5 s after it would be refused; the flood rule alone lets it go after 4.2 s.
    void shortLineAfterA160CharacterLineWaitsForTheQuota()
    {
        const QString line(160, u'x');
        m_f->bot->queueSend(line);
        m_f->now += m_f->bot->queue().headWait();
        m_f->bot->queue().sendDue();
        const qint32 sentAt = m_f->now;
        m_f->bot->queueSend(QStringLiteral("/ban Pest Plug Ban"));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent().size(), 2);
        QVERIFY(m_f->now - sentAt >= 5000);
        QCOMPARE(m_f->now - sentAt, QuotaGuard::WindowMs);
    }

    // Waiting bans go before waiting answers, whispers and the master's lines, the
    // operator's lines before all of them; the head the flood rule measured keeps its
    // place. A view kept by lineHeld's positions shows the list as it is.
    void bansGoFirstAndTheOperatorBeforeAll()
    {
        using O = OutgoingQueue::Origin;
        OutgoingQueue& q = m_f->bot->queue();
        QStringList view;
        connect(&q, &OutgoingQueue::lineHeld, this,
                [&](const QString& line, qsizetype at) { view.insert(at, line); });
        connect(&q, &OutgoingQueue::headReleased, this, [&] { view.removeFirst(); });
        q.queueSend(QStringLiteral("hello"));
        q.queueSend(QStringLiteral("My trigger is [!]"), O::Moderation);
        q.queueSend(QStringLiteral("/w Ann Quiet time"), O::Moderation);
        q.queueSend(QStringLiteral("/ban X Plug Ban"), O::Moderation);
        q.queueSend(QStringLiteral("hey"), O::Master);
        q.queueSend(QStringLiteral("/BAN Y Spamming"), O::Moderation);
        q.queueSend(QStringLiteral("/ban *z* Wildcard"), O::WildcardBan);
        q.queueSend(QStringLiteral("typed"), O::Operator);
        const QStringList expected = {
            "My trigger is [!]", "typed", "/ban X Plug Ban", "/BAN Y Spamming", "/ban *z* Wildcard",
            "/w Ann Quiet time", "hey"};
        QCOMPARE(q.pending(), expected);
        QCOMPARE(view, expected);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{"hello"} + expected);
        QVERIFY(view.isEmpty());
    }

    // A stated quota paces alone: four short lines go at once (the flood rule would space
    // them), the fifth when the first has left the window and its margin.
    void statedQuotaPacesAlone()
    {
        OutgoingQueue& q = m_f->bot->queue();
        q.paceByQuota(ChatQuota{});
        QVERIFY(q.pacedByQuota());
        const qint32 start = m_f->now;
        for (int i = 0; i < 5; ++i)
            q.queueSend(QStringLiteral("/ban Plug%1 Plug Ban").arg(i));
        QCOMPARE(m_f->client.sent().size(), 4);
        QCOMPARE(q.headWait(), 5000 + QuotaGuard::NetworkMarginMs);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent().size(), 5);
        QCOMPARE(m_f->now - start, 5000 + QuotaGuard::NetworkMarginMs);

        // Back to the flood rule: the next short line waits for the load to decay.
        q.paceByFloodRule();
        QVERIFY(!q.pacedByQuota());
        QCOMPARE(q.maxLineBytes(), OutgoingQueue::MaxLineBytes);
    }

    // Text is split at the stated line limit and wrap length: no part counts the whole
    // quota; waiting lines are split again when a quota is learned.
    void statedQuotaSplitsText()
    {
        OutgoingQueue& q = m_f->bot->queue();
        q.queueSend(QStringLiteral("first"));
        const QString words = QStringLiteral("abcdefghi ").repeated(15);
        q.queueSend(words);
        QCOMPARE(q.pending(), QStringList{words}); // 150 characters: one part so far
        q.paceByQuota(ChatQuota{3, 5, 20, 100});
        QCOMPARE(q.maxLineBytes(), 40);
        m_f->drainQueue();
        const QStringList sent = m_f->client.sent().mid(1);
        QCOMPARE(sent.size(), 4);
        for (const QString& part : sent) {
            QVERIFY2(part.size() <= 40, qPrintable(part));
            QVERIFY(QuotaGuard::units(part, 20) < 3);
        }
        QCOMPARE(sent.join(u' ').trimmed(), words.trimmed());
        QCOMPARE(OutgoingQueue::splitLine(words, q.maxLineBytes()), sent);
    }

    // A client that puts shorter lines on the wire than the pace allows splits text by its
    // own limit, at either pace and for emotes too, so that the client never cuts a part.
    void clientLimitBelowThePaceSplits_data()
    {
        QTest::addColumn<bool>("stated");
        QTest::addColumn<QString>("command");
        QTest::newRow("flood rule") << false << QString();
        QTest::newRow("stated quota") << true << QString();
        QTest::newRow("stated quota, emote") << true << QStringLiteral("/me ");
    }
    void clientLimitBelowThePaceSplits()
    {
        QFETCH(bool, stated);
        QFETCH(QString, command);
        m_f->client.lineLimit = 60;
        OutgoingQueue& q = m_f->bot->queue();
        if (stated)
            q.paceByQuota(ChatQuota{20, 5, 255, 500}); // 223 bytes a part, by itself
        QCOMPARE(q.maxLineBytes(), 60);
        const QString words = QStringLiteral("abcdefghi ").repeated(20).trimmed();
        q.queueSend(command + words);
        m_f->drainQueue();
        const QStringList sent = m_f->client.sent();
        QVERIFY(sent.size() >= 4);
        QString joined;
        for (const QString& part : sent) {
            QVERIFY2(part.toUtf8().size() <= 60, qPrintable(part));
            QVERIFY2(part.startsWith(command), qPrintable(part));
            joined += part.mid(command.size()) + u' ';
        }
        QCOMPARE(joined.simplified(), words);
    }

    void lineArrivingWhileOthersWaitIsNotMeasured()
    {
        m_f->bot->queueSend(QString(155, u'x'));
        const qint32 load = m_f->bot->flood().sentBytes();
        const qint32 tick = m_f->bot->flood().lastTick();
        m_f->now += 5;
        m_f->bot->queueSend(QStringLiteral("short"));
        QCOMPARE(m_f->bot->flood().sentBytes(), load);
        QCOMPARE(m_f->bot->flood().lastTick(), tick);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), (QStringList{QString(155, u'x'), "short"}));
    }

    // Text over the longest line is split at the last blank before the limit, or inside a
    // longer word at the limit, never inside a character; each part is sent and echoed.
    void splitLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        const QString a(100, u'a'), b(100, u'b'), x(200, u'x');
        const QString e(80, QChar(0xE9)); // é: two bytes each
        QTest::newRow("fits") << QString(160, u'a') << QStringList{QString(160, u'a')};
        QTest::newRow("at the last blank") << a + u' ' + b << QStringList{a, b};
        QTest::newRow("blank right at the limit")
            << QString(160, u'a') + u' ' + b << QStringList{QString(160, u'a'), b};
        QTest::newRow("inside a long word")
            << x << QStringList{QString(160, u'x'), QString(40, u'x')};
        QTest::newRow("200 characters with blanks")
            << QString(150, u'a') + u' ' + QString(49, u'b')
            << QStringList{QString(150, u'a'), QString(49, u'b')};
        QTest::newRow("two-byte characters") << e + e << QStringList{e, e};
        QTest::newRow("no half character")
            << u'a' + e << QStringList{u'a' + QString(79, QChar(0xE9)), QString(1, QChar(0xE9))};
        const QString smile = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("no half surrogate pair")
            << QString(158, u'a') + smile + u'b' << QStringList{QString(158, u'a'), smile + u'b'};
        QTest::newRow("whisper repeats its command")
            << "/w Bob " + a + u' ' + b << QStringList{"/w Bob " + a, "/w Bob " + b};
        QTest::newRow("emote repeats its command")
            << "/me " + a + u' ' + b << QStringList{"/me " + a, "/me " + b};
        QTest::newRow("a part is never a command") << a + " /" + b << QStringList{a, " /" + b};
        QTest::newRow("control characters are left to the client")
            << "a\tb\tc" << QStringList{"a\tb\tc"};
    }

    void splitLine()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        QCOMPARE(OutgoingQueue::splitLine(text), parts);
        for (const QString& part : OutgoingQueue::splitLine(text))
            QVERIFY(part.toUtf8().size() <= OutgoingQueue::MaxLineBytes);

        // The queue splits so; only an emote's parts are shorter (next test).
        const QStringList queued = m_f->bot->queue().partsOf(text);
        if (!QuotaGuard::isEmote(text))
            QCOMPARE(queued, parts);
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        m_f->bot->queueSend(text);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), queued);
        QCOMPARE(echoed(), queued);
    }

    // PvPGN counts an emote's line and then its text: under the shipped quota each part
    // takes at most 80 bytes, so that the two counts stay below five.
    void emoteGoesInPartsThatCountTwice()
    {
        const QString text = "/me " + QString(100, u'a') + u' ' + QString(100, u'b');
        const QStringList parts = m_f->bot->queue().partsOf(text);
        QVERIFY(parts.size() > 2);
        const QuotaGuard shipped;
        for (const QString& part : parts) {
            QVERIFY(part.startsWith(QLatin1String("/me ")));
            QVERIFY(part.size() <= 80);
            QVERIFY(shipped.unitsOf(part) < QuotaGuard::QuotaLines);
        }
        QCOMPARE(shipped.unitsOf(QStringLiteral("/me waves")), 2);
        QCOMPARE(shipped.unitsOf(QStringLiteral("/me")), 1);
    }

    // Only plain chat is split. A command over one line goes out whole or not at all: a
    // whisper's or an emote's parts each carry the command; any other is refused in red.
    void commandsAreNeverSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts"); // none: refused
        const QString name(300, u'n'), a(100, u'a'), b(100, u'b');
        QTest::newRow("ban of a long name") << "/ban " + name + " Ping Ban" << QStringList{};
        QTest::newRow("whisper to a long name")
            << "/w " + name + " QuietTime is enabled" << QStringList{};
        QTest::newRow("designate a long name") << "/designate " + name << QStringList{};
        QTest::newRow("a command without blanks") << "/" + name << QStringList{};
        QTest::newRow("unknown command") << "/frob " + a + u' ' + b << QStringList{};
        QTest::newRow("a command that fits") << "/ban Bob " + a << QStringList{"/ban Bob " + a};
        QTest::newRow("whisper with long text")
            << "/w Bob " + a + u' ' + b << QStringList{"/w Bob " + a, "/w Bob " + b};
        QTest::newRow("plain chat") << a + u' ' + b << QStringList{a, b};
        QTest::newRow("plain chat about a command")
            << " /ban " + a + u' ' + b << QStringList{" /ban " + a, b};
    }

    void commandsAreNeverSplit()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        for (auto origin : {OutgoingQueue::Origin::Operator, OutgoingQueue::Origin::Master,
                            OutgoingQueue::Origin::Moderation}) {
            m_f->client.calls.clear();
            const auto result = m_f->bot->queue().queueSend(text, origin);
            m_f->drainQueue();
            QCOMPARE(m_f->client.sent(), parts);
            if (!parts.isEmpty()) {
                QVERIFY(OutgoingQueue::accepted(result));
                continue;
            }
            QCOMPARE(result, OutgoingQueue::Result::TooLong);
            QCOMPARE(m_f->lastLine().value(0).colour, Palette::Red);
            const QString said = m_f->lastLine().value(0).text;
            QVERIFY2(said.startsWith(QStringLiteral("Not sent: a line that starts with \"/\" is a "
                                                    "command, and a command is never split; this "
                                                    "one is %1 bytes, over the %2 of one line: \"")
                                         .arg(text.toUtf8().size())
                                         .arg(OutgoingQueue::MaxLineBytes)),
                     qPrintable(said));
            QVERIFY(said.size() < 200);
        }
    }

    // The client cleans and cuts what it sends, and says what went out: the queue hands it
    // the text as typed, once, and echoes and announces what the client sent.
    void echoIsWhatTheClientSent()
    {
        m_f->client.setWireText([](QString line) {
            for (QChar& c : line)
                if (c.unicode() < 0x20)
                    c = u' ';
            return line;
        });
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        QSignalSpy sent(&m_f->bot->queue(), &OutgoingQueue::lineSent);
        m_f->bot->queueSend(QStringLiteral("a\tb\ac"));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{"a\tb\ac"});
        QCOMPARE(echoed(), QStringList{"a b c"});
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0][0].toString(), QStringLiteral("a b c"));
    }

    // A line the client could not send (outside a channel, after a flood notice) is not
    // echoed as said: the client's own red line says why.
    void lineTheClientCouldNotSendIsNotEchoed()
    {
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        m_f->client.refuseSends(QStringLiteral("Not in a channel: the line was not sent."));
        m_f->bot->queueSend(QStringLiteral("hello"));
        QVERIFY(echoed().isEmpty());
        QCOMPARE(m_f->lastLine(),
                 (QList<ChatConsole::Segment>{{Red, "Not in a channel: the line was not sent."}}));
        m_f->client.refuseSends(QString());
        m_f->now += 100000;
        m_f->bot->queueSend(QStringLiteral("again"));
        QCOMPARE(echoed(), QStringList{"again"});
    }

    // Moderation's lines: one already waiting is not queued again; typed lines and the
    // master's are, every time.
    void sameLineFromModerationIsNotQueuedTwice()
    {
        using O = OutgoingQueue::Origin;
        using R = OutgoingQueue::Result;
        OutgoingQueue& q = m_f->bot->queue();
        QCOMPARE(q.queueSend(QStringLiteral("first"), O::Operator), R::Sent);
        QCOMPARE(q.queueSend(QStringLiteral("/ban X Spamming"), O::Moderation), R::Held);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(q.queueSend(QStringLiteral("/ban X Spamming"), O::Moderation), R::Duplicate);
        QCOMPARE(q.queueSend(QStringLiteral("/ban X Spamming"), O::WildcardBan), R::Duplicate);
        QCOMPARE(q.queueSend(QStringLiteral("/ban X Spamming"), O::Operator), R::Held);
        QCOMPARE(q.queueSend(QStringLiteral("hi"), O::Master), R::Held);
        QCOMPARE(q.queueSend(QStringLiteral("hi"), O::Master), R::Held);
        QCOMPARE(q.pending(), (QStringList{"/ban X Spamming", "/ban X Spamming", "hi", "hi"}));
        m_f->drainQueue();
        // Once sent, the same ban may be queued again.
        QCOMPARE(q.queueSend(QStringLiteral("/ban X Spamming"), O::Moderation), R::Held);
    }

    // A flood of requests cannot bury the operator: beyond MaxPending waiting lines,
    // moderation's lines are refused, and one red line counts them once the list has room.
    void pendingListIsBoundedForModeration()
    {
        using O = OutgoingQueue::Origin;
        using R = OutgoingQueue::Result;
        OutgoingQueue& q = m_f->bot->queue();
        q.queueSend(QStringLiteral("first"));
        for (int i = 0; i < OutgoingQueue::MaxPending; ++i)
            QCOMPARE(q.queueSend(QStringLiteral("/ban U%1 Spamming").arg(i), O::Moderation),
                     R::Held);
        const int linesBefore = m_f->lineCount();
        for (int i = 0; i < 5000; ++i)
            QCOMPARE(q.queueSend(QStringLiteral("?trigger answer %1").arg(i), O::Moderation),
                     R::Refused);
        QCOMPARE(m_f->lineCount(), linesBefore); // nothing said yet
        QCOMPARE(q.queueSend(QStringLiteral("typed"), O::Operator), R::Held);
        QCOMPARE(q.queueSend(QStringLiteral("/resign"), O::Master), R::Held);
        QCOMPARE(q.pendingCount(), OutgoingQueue::MaxPending + 2);

        // Drained far enough, the count is said once, in red.
        while (q.pendingCount() > OutgoingQueue::MaxPending * 9 / 10) {
            m_f->now += q.headWait();
            q.sendDue();
        }
        int reports = 0;
        for (const auto& line : m_f->bot->console().lines())
            for (const auto& run : line)
                if (run.colour == Red &&
                    run.text.startsWith(QLatin1String("5000 lines from moderation were refused")))
                    ++reports;
        QCOMPARE(reports, 1);
        m_f->drainQueue();
        // The operator's line goes right after the head; the master's after the bans.
        const QStringList sent = m_f->client.sent();
        QCOMPARE(sent.mid(0, 3), (QStringList{"first", "/ban U0 Spamming", "typed"}));
        QCOMPARE(sent.last(), QStringLiteral("/resign"));
        QCOMPARE(sent.size(), OutgoingQueue::MaxPending + 3);
    }

    void sessionEndDropsPendingLines_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disconnect") << "disconnect";
        QTest::newRow("Connect") << "connect";
        QTest::newRow("connection closed") << "closed";
        QTest::newRow("connection error") << "error";
    }

    void sessionEndDropsPendingLines()
    {
        QFETCH(QString, how);
        for (int i = 0; i < 4; ++i)
            m_f->bot->queueSend(QStringLiteral("line %1").arg(i));
        QCOMPARE(m_f->bot->queue().pending().size(), 3);
        if (how == QLatin1String("disconnect"))
            m_f->bot->disconnectFromServer();
        else if (how == QLatin1String("connect"))
            m_f->bot->connectToServer();
        else if (how == QLatin1String("closed"))
            m_f->client.closedByServer();
        else
            m_f->client.failed(10054, QStringLiteral("reset"));

        QVERIFY(m_f->bot->queue().pending().isEmpty());
        QCOMPARE(m_f->bot->queue().headWait(), -1);
        int dropLines = 0;
        for (const auto& line : m_f->bot->console().lines())
            for (const auto& run : line)
                if (run.colour == Red && run.text.contains(QLatin1String("3 held-back lines")))
                    ++dropLines;
        QCOMPARE(dropLines, 1);
        QCOMPARE(m_f->client.sent(), QStringList{"line 0"});
    }

    void failingSendIsReportedAndTheRestGoOut()
    {
        m_f->client.failNext(QStringLiteral("Send"), QStringLiteral("socket closed"));
        m_f->bot->queueSend(QStringLiteral("lost"));
        QCOMPARE(m_f->lastLine(),
                 (QList<ChatConsole::Segment>{{Red, "Send failed: socket closed"}}));
        m_f->now += 100000;
        m_f->bot->queueSend(QStringLiteral("next"));
        QCOMPARE(m_f->client.sent(), QStringList{"next"});
    }

private:
    // The bot's own lines on the console, in order.
    QStringList echoed() const
    {
        QStringList lines;
        for (const auto& line : m_f->bot->console().lines())
            if (line.size() == 3 && line[1].colour == Yellow &&
                line[1].text == QLatin1String("<Corvane>"))
                lines << line[2].text;
        return lines;
    }

    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestOutgoingQueue)
#include "tst_outgoingqueue.moc"
