// Learning a server's chat quota: the question after the session's first channel, the
// reading of PvPGN's answer, and what becomes of any other answer.
#include "BotFixture.h"

#include <QTest>

using namespace Palette;

namespace {

const QStringList PvpgnAnswer = {
    QStringLiteral("Your quota allows you to write 5 line(s) per 5 second(s)."),
    QStringLiteral("Long lines will be wrapped every 40 characters."),
    QStringLiteral("You are not allowed to send lines with more than 200 characters.")};

} // namespace

class TestQuotaProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->restart();
        Q_EMIT m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
    }

    // The three lines become one console line, and the stated quota paces.
    void statedQuotaIsLearnt()
    {
        enterChannel();
        QCOMPARE(m_f->client.sent(), QStringList{"/quota"});
        const int before = m_f->lineCount();
        answer(PvpgnAnswer);
        QCOMPARE(m_f->lineCount(), before + 1);
        QCOMPARE(m_f->lastLine(),
                 (QList<ChatConsole::Segment>{
                     {Green, "Chat quota: 5 line(s) per 5 second(s), wrapped every 40 "
                             "characters, 200 at most; lines go at the server's pace."}}));
        QVERIFY(m_f->bot->queue().pacedByQuota());
        QCOMPARE(m_f->bot->queue().quota(), (ChatQuota{5, 5, 40, 200}));

        // The question counted: three more short lines go at once, the fourth waits.
        for (int i = 0; i < 4; ++i)
            m_f->bot->queueSend(QStringLiteral("/ban P%1 Plug Ban").arg(i));
        QCOMPARE(m_f->client.sent().size(), 4);
        QCOMPARE(m_f->bot->queue().pendingCount(), 1);
    }

    // A server that does not know the command, or answers too late, keeps the design's
    // pace; the unknown command is no red line, a late answer is shown as it comes.
    void otherAnswersKeepTheDesignPace_data()
    {
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("infos");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("consoleLines");
        QTest::newRow("official servers")
            << QStringList{"That is not a valid command. Type /help or /? for more info."}
            << QStringList{} << 100 << 1;
        QTest::newRow("late") << QStringList{} << PvpgnAnswer << 5001 << 3;
        QTest::newRow("numbers no quota has")
            << QStringList{}
            << QStringList{"Your quota allows you to write 0 line(s) per 5 second(s)."} << 10 << 1;
        QTest::newRow("too little room for a ban")
            << QStringList{}
            << QStringList{PvpgnAnswer[0], "Long lines will be wrapped every 5 characters.",
                           PvpgnAnswer[2]}
            << 10 << 1;
    }
    void otherAnswersKeepTheDesignPace()
    {
        QFETCH(QStringList, errors);
        QFETCH(QStringList, infos);
        QFETCH(int, after);
        QFETCH(int, consoleLines);
        enterChannel();
        const int before = m_f->lineCount();
        m_f->now += after;
        for (const QString& e : errors)
            Q_EMIT m_f->client.OnServerError(e, 18);
        answer(infos);
        QCOMPARE(m_f->lineCount(), before + consoleLines);
        QVERIFY(!m_f->bot->queue().pacedByQuota());
        for (const auto& line : m_f->bot->console().lines())
            for (const auto& run : line)
                QVERIFY2(run.colour != Red, qPrintable(run.text));
    }

    // The client component's own report right after the question (the server's flood
    // notice) is no answer: it is shown in red, and the answer that follows is still read.
    void componentsOwnReportIsNoAnswer()
    {
        enterChannel();
        const QString notice =
            QStringLiteral("Battle.net detected flooding and is about to close the connection.");
        Q_EMIT m_f->client.OnServerError(notice, 0);
        QCOMPARE(m_f->lastLine(), (QList<ChatConsole::Segment>{{Red, notice}}));
        answer(PvpgnAnswer);
        QVERIFY(m_f->bot->queue().pacedByQuota());
    }

    // An answer that starts like PvPGN's and then is not understood: the lines heard are
    // said in one notice, the line that broke it is shown as it is.
    void brokenAnswerLosesNothing()
    {
        enterChannel();
        answer({PvpgnAnswer[0], QStringLiteral("Something else entirely.")});
        const auto lines = m_f->bot->console().lines();
        const QString notice = lines[lines.size() - 2].last().text;
        QVERIFY2(notice.contains(PvpgnAnswer[0]), qPrintable(notice));
        QCOMPARE(lines.last().last().text, QStringLiteral("Something else entirely."));
        QVERIFY(!m_f->bot->queue().pacedByQuota());
    }

    // A channel's greeting before the answer is shown; the answer is still read.
    void otherInfoFirstIsShown()
    {
        enterChannel();
        answer(QStringList{QStringLiteral("Welcome!")} + PvpgnAnswer);
        const auto lines = m_f->bot->console().lines();
        QCOMPARE(lines[lines.size() - 2].last().text, QStringLiteral("Welcome!"));
        QVERIFY(m_f->bot->queue().pacedByQuota());
    }

    // Once per session; a new session asks again and starts at the design's pace.
    void askedOncePerSession()
    {
        enterChannel();
        answer(PvpgnAnswer);
        enterChannel(QStringLiteral("Other"));
        QCOMPARE(m_f->client.sent(), QStringList{"/quota"});
        m_f->client.closedByServer();
        QVERIFY(!m_f->bot->queue().pacedByQuota());
        m_f->now += 100000;
        enterChannel();
        QCOMPARE(m_f->client.sent(), (QStringList{"/quota", "/quota"}));
    }

    // [Main] Pace=Design: never asked; a box ticked after asking keeps the design's pace.
    void designPaceKeepsTheFloodRule()
    {
        m_f->set("Main", "Pace", QStringLiteral("Design"));
        m_f->restart();
        enterChannel();
        QVERIFY(m_f->client.sent().isEmpty());

        m_f->set("Main", "Pace", QStringLiteral("Server"));
        m_f->restart();
        enterChannel();
        QCOMPARE(m_f->client.sent(), QStringList{"/quota"});
        m_f->bot->settings().setup().setDesignPace(1);
        answer(PvpgnAnswer);
        QVERIFY(!m_f->bot->queue().pacedByQuota());
    }

    void readersTakeOnlySaneNumbers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::newRow("shipped") << PvpgnAnswer[0] << true;
        QTest::newRow("one line") << "Your quota allows you to write 1 line(s) per 5 second(s)."
                                  << false;
        QTest::newRow("huge") << "Your quota allows you to write 99999999999 line(s) per 5 "
                                 "second(s)."
                              << false;
        QTest::newRow("no seconds")
            << "Your quota allows you to write 5 line(s) per 0 second(s)." << false;
        QTest::newRow("trailing text") << PvpgnAnswer[0] + u'!' << false;
    }
    void readersTakeOnlySaneNumbers()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        int lines = 0, seconds = 0;
        QCOMPARE(QuotaProbe::readLines(line, &lines, &seconds), ok);
    }

private:
    void enterChannel(const QString& name = QStringLiteral("Home"))
    {
        Q_EMIT m_f->client.OnChannelJoined(name, 0, QString());
    }
    void answer(const QStringList& infos)
    {
        for (const QString& line : infos)
            Q_EMIT m_f->client.OnServerInfo(line, 18);
    }

    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestQuotaProbe)
#include "tst_quotaprobe.moc"
