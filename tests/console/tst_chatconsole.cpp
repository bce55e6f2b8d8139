/*
 * Drives ChatConsole through Qt Test with a clock pinned to one time, so every line starts with
 * the same stamp. Each test compares lines() with an expected table: a list of text blocks, where
 * each block is a list of colour and text segments. The data functions build rows that feed the
 * console through addChat or appendChatLine. The rows cover CR and LF handling, the block and
 * character limits that drop old lines, and the cut of overlong lines with the CutMark text.
 */
#include "console/ChatConsole.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using Segment = ChatConsole::Segment;
using Line = QList<Segment>;
using namespace Palette;

// Registers the segment list with the meta-type system so QTest::addColumn<Line> and QFETCH can
// carry it as row data.
Q_DECLARE_METATYPE(Line)

namespace {
// Expected stamp for the clock set in init: the time in brackets and two spaces, 12 characters,
// always in White.
const QString Stamp = QStringLiteral("[14:07:59]  ");
}

class TestChatConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function, so every case starts with an empty console
    // pinned to 14:07:59.
    void init()
    {
        m_console = std::make_unique<ChatConsole>();
        m_console->setClock([] { return QTime(14, 7, 59); });
    }

    void addChat_data()
    {
        QTest::addColumn<QString>("text1");
        QTest::addColumn<quint32>("colour1");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<quint32>("colour2");
        // expected is the whole console after one call: each inner Line is a text block, and the
        // first block opens with the White stamp.
        QTest::addColumn<QList<Line>>("expected");

        QTest::newRow("single segment")
            << "abc" << Red << "" << Black << QList<Line>{{{White, Stamp}, {Red, "abc"}}};
        QTest::newRow("two segments, no separator")
            << "<From: a> " << LightOrange << "hi" << Grey
            << QList<Line>{{{White, Stamp}, {LightOrange, "<From: a> "}, {Grey, "hi"}}};
        QTest::newRow("CR LF inside is removed")
            << "a\r\nb" << Red << "" << Black << QList<Line>{{{White, Stamp}, {Red, "ab"}}};
        // A CR LF pair is removed wherever it appears, and a trailing one adds no empty block, so
        // "text\r\n" still gives a single line.
        QTest::newRow("trailing CR LF gives one break")
            // clang-format off
            << "x" << Green << "text\r\n" << White
            << QList<Line>{{{White, Stamp}, {Green, "x"}, {White, "text"}}};
        // A lone LF or CR starts a new block that keeps the segment's colour but carries no stamp
        // of its own.
        QTest::newRow("lone LF is kept")
            << "a\nb" << Red << "" << Black
            << QList<Line>{{{White, Stamp}, {Red, "a"}}, {{Red, "b"}}};
        QTest::newRow("lone CR is kept")
            << "a\rb" << Red << "" << Black
            << QList<Line>{{{White, Stamp}, {Red, "a"}}, {{Red, "b"}}};
        // clang-format on
        QTest::newRow("LF then CR is no pair")
            << "a\n\rb" << Red << "" << Black
            << QList<Line>{{{White, Stamp}, {Red, "a"}}, {}, {{Red, "b"}}};
        // With no text at all a line is still written, holding only the stamp; an empty segment
        // adds nothing, as in the first row.
        QTest::newRow("both empty: timestamp alone")
            << "" << Red << "" << Black << QList<Line>{{{White, Stamp}}};
    }

    void addChat()
    {
        QFETCH(QString, text1);
        QFETCH(quint32, colour1);
        QFETCH(QString, text2);
        QFETCH(quint32, colour2);
        QFETCH(QList<Line>, expected);
        m_console->addChat(text1, colour1, text2, colour2);
        QCOMPARE(m_console->lines(), expected);
    }

    void appendChatLineWritesSegmentsUnchanged()
    {
        // clang-format off
        m_console->appendChatLine({{Cyan, ":"}, {Yellow, "Info"}, {Cyan, ": "}, {LightBlue, "x\r\ny"}});
        // Unlike addChat, which removes CR LF, appendChatLine splits on it here, so "x\r\ny" ends
        // one block with "x" and starts another with "y" in the same colour.
        QCOMPARE(m_console->lines(),
                 (QList<Line>{{{White, Stamp}, {Cyan, ":"}, {Yellow, "Info"}, {Cyan, ": "},
                               {LightBlue, "x"}},
                              {{LightBlue, "y"}}}));
        // clang-format on
    }

    // Each call ends its line with a newline in plainText and emits lineAppended once, so two
    // calls give two stamped lines and two signals.
    void everyCallEndsItsLine()
    {
        QSignalSpy appended(m_console.get(), &ChatConsole::lineAppended);
        m_console->addChat("one", Red);
        m_console->addChat("two", Green);
        QCOMPARE(m_console->plainText(), Stamp + "one\n" + Stamp + "two\n");
        QCOMPARE(appended.count(), 2);
    }

    void timestamp_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("morning") << QTime(9, 5, 3) << "[09:05:03]  ";
        QTest::newRow("after midnight") << QTime(0, 0, 5) << "[00:00:05]  ";
        QTest::newRow("before midnight") << QTime(23, 59, 59) << "[23:59:59]  ";
        QTest::newRow("afternoon, 24-hour") << QTime(14, 7, 59) << "[14:07:59]  ";
    }

    void timestamp()
    {
        QFETCH(QTime, time);
        QFETCH(QString, stamp);
        QCOMPARE(ChatConsole::timestamp(time), stamp);
    }

    // MaxBlocks + 50 one-block lines overflow the limit, and the oldest go. Stamp and text are
    // both White, so lines() reports them as one segment, which is why the last segment starts
    // with the stamp.
    void oldestLinesGoBeyondTheLimit()
    {
        for (int i = 0; i < ChatConsole::MaxBlocks + 50; ++i)
            m_console->addChat(QString::number(i), White);
        QVERIFY(m_console->document()->blockCount() <= ChatConsole::MaxBlocks);
        const auto lines = m_console->lines();
        QCOMPARE(lines.last().last().text, Stamp + QString::number(ChatConsole::MaxBlocks + 49));
        QVERIFY(!m_console->plainText().contains(Stamp + "0\n"));
    }

    // A line shows its first MaxLineCharacters characters, colours kept, then the cut mark
    // in the colour of the last segment shown.
    void longLinesAreCut_data()
    {
        QTest::addColumn<Line>("segments");
        QTest::addColumn<Line>("shown");
        // CutMark is a format string with one argument, the count of characters left out;
        // mark(4000) is the tail of a 5000-character segment cut at 1000.
        const auto mark = [](int n) { return QString::fromLatin1(ChatConsole::CutMark).arg(n); };
        QTest::newRow("one long segment")
            << Line{{Red, QString(5000, u'a')}} << Line{{Red, QString(1000, u'a') + mark(4000)}};
        // 600 a's use 600 of the 1000-character budget, so 400 b's fit, and the other 200 are
        // counted in a mark that is Green like them.
        QTest::newRow("cut inside the second")
            << Line{{Red, QString(600, u'a')}, {Green, QString(600, u'b')}}
            << Line{{Red, QString(600, u'a')}, {Green, QString(400, u'b') + mark(200)}};
        // The budget ends exactly at the first segment's end, so the Green segment is dropped
        // whole and the mark, counting its 10 characters, stays Red.
        QTest::newRow("a whole segment after the limit")
            << Line{{Red, QString(1000, u'a')}, {Green, QString(10, u'b')}}
            << Line{{Red, QString(1000, u'a') + mark(10)}};
        // 999 + 1 = 1000 characters is not over the limit, so nothing is cut and no mark appears.
        QTest::newRow("exactly the limit is whole")
            << Line{{Red, QString(999, u'a')}, {Green, "b"}}
            << Line{{Red, QString(999, u'a')}, {Green, "b"}};
    }

    void longLinesAreCut()
    {
        QFETCH(Line, segments);
        QFETCH(Line, shown);
        m_console->appendChatLine(segments);
        // The stamp is not counted against the line limit: the cut segments follow it in full.
        Line expected{{White, Stamp}};
        expected += shown;
        QCOMPARE(m_console->lines(), QList<Line>{expected});
    }

    // 3,000 talk lines of 64 KB: the text stays within its character limit and the newest
    // line is there.
    void totalSizeIsBounded()
    {
        // 3000 lines of about 65,536 characters would be some 196 million in all; the bound allows
        // MaxCharacters plus one full line and 100 characters more.
        const QString big(64 * 1024, u'x');
        for (int i = 0; i < 3000; ++i)
            m_console->addChat(QString::number(i) + u' ', Yellow, big, White);
        QVERIFY(m_console->document()->characterCount() <=
                ChatConsole::MaxCharacters + ChatConsole::MaxLineCharacters + 100);
        // "2999 x" shows the newest line survives with its text after the number and space; the
        // missing "0 x" shows the oldest line was dropped.
        QVERIFY(m_console->plainText().contains(Stamp + "2999 x"));
        QVERIFY(!m_console->plainText().contains(Stamp + "0 x"));
    }

private:
    std::unique_ptr<ChatConsole> m_console;
};

QTEST_MAIN(TestChatConsole)
#include "tst_chatconsole.moc"
