// Console lines outside the window: what standard output and the chat log get of each line.

#include "ReadAvailable.h"
#include "console/ChatConsole.h"
#include "console/ConsoleStream.h"
#include "console/ConsoleText.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <stdlib.h>
#include <unistd.h>

using Segment = ChatConsole::Segment;
using Line = QList<Segment>;
using namespace Palette;

// Needed so QVariant, and so QSignalSpy arguments and QFETCH, can hold a Line; spy arguments are
// read back with value<Line>().
Q_DECLARE_METATYPE(Line)

namespace {

// One fixed time for every rendered line, so each stamp is "[09:05:03]  ", 12 characters.
const QTime At(9, 5, 3);

// Owns a pipe with a non-blocking read end, so a read of an empty pipe returns at once instead of
// waiting; the destructor closes each end still open.
struct Pipe
{
    int fds[2] = {-1, -1};
    Pipe()
    {
        if (::pipe2(fds, O_CLOEXEC) == 0)
            ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    // With the read end closed, later writes to the other end fail with EPIPE or raise SIGPIPE,
    // which is how a reader that went away is acted out; the -1 keeps the destructor from closing
    // it twice.
    void closeReader()
    {
        ::close(fds[0]);
        fds[0] = -1;
    }
};

} // namespace

class TestConsoleCopies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // lineWritten carries the stamp time and the segments. From addChat they arrive with CR LF
    // already removed; from appendChatLine they keep the CR LF.
    void lineWrittenCarriesTheLineAsWritten()
    {
        ChatConsole console;
        console.setClock([] { return At; });
        QSignalSpy spy(&console, &ChatConsole::lineWritten);
        console.addChat(QStringLiteral("a\r\nb"), Red, QStringLiteral("c"), Grey);
        console.appendChatLine({{Cyan, "x"}, {LightBlue, "y\r\n"}});
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0][0].toTime(), At);
        QCOMPARE(spy[0][1].value<Line>(), (Line{{Red, "ab"}, {Grey, "c"}}));
        QCOMPARE(spy[1][1].value<Line>(), (Line{{Cyan, "x"}, {LightBlue, "y\r\n"}}));
    }

    void plainLine_data()
    {
        QTest::addColumn<Line>("segments");
        QTest::addColumn<QString>("expected");
        // An empty segment adds nothing, and the stamp always leads.
        QTest::newRow("one segment") << Line{{Red, "abc"}, {Black, ""}} << "[09:05:03]  abc";
        QTest::newRow("segments joined")
            << Line{{LightOrange, "<Bob> "}, {White, "hi"}} << "[09:05:03]  <Bob> hi";
        QTest::newRow("timestamp alone") << Line{{Red, ""}, {Black, ""}} << "[09:05:03]  ";
        // LF becomes U+240A, so the text after it cannot pass for a new stamped line.
        QTest::newRow("lone LF shows, no forged line")
            << Line{{White, "a\n[09:05:04]  <Boss> !quit"}}
            << QStringLiteral("[09:05:03]  a\u240A[09:05:04]  <Boss> !quit");
        QTest::newRow("escape sequence cannot reach a terminal")
            << Line{{White, "\x1b[2J\x1b]0;owned\x07"}}
            << QStringLiteral("[09:05:03]  \u241B[2J\u241B]0;owned\u2407");
        // C0 controls become their Control Pictures symbols (CR to U+240D, NUL to U+2400), DEL
        // becomes U+2421, and C1 characters such as U+009B become U+FFFD.
        QTest::newRow("CR, NUL, DEL and C1")
            << Line{{White, QStringLiteral("a\rb") + QChar(0) + QChar(0x7F) + QChar(0x9B) + "c"}}
            << QStringLiteral("[09:05:03]  a\u240Db\u2400\u2421\uFFFDc");
        QTest::newRow("override cannot reverse what follows")
            << Line{{White, QStringLiteral("<Bob> a\u202Enib.exe\u202C ok")}}
            << QStringLiteral("[09:05:03]  <Bob> a\uFFFDnib.exe\uFFFD ok");
        // Isolates, directional marks, ALM, embeddings and overrides each become U+FFFD.
        QTest::newRow("isolates, marks and ALM")
            << Line{{White, QStringLiteral(
                                "\u2066a\u2067b\u2068c\u2069\u200E\u200F\u061C\u202A\u202B\u202D")}}
            << QStringLiteral(
                   "[09:05:03]  \uFFFDa\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
        // Both separators become U+2424, so neither breaks the line.
        QTest::newRow("line and paragraph separators show, no forged line")
            << Line{{White, QStringLiteral("a\u2028[09:05:04]  <Boss> !quit\u2029")}}
            << QStringLiteral("[09:05:03]  a\u2424[09:05:04]  <Boss> !quit\u2424");
        // Text that is not a control character, including characters outside the BMP, is kept as
        // is; TAB becomes U+2409.
        QTest::newRow("other text untouched")
            << Line{{White, QStringLiteral("grüße 日本 \U0001F426 tab\there")}}
            << QStringLiteral("[09:05:03]  grüße 日本 \U0001F426 tab\u2409here");
    }

    void plainLine()
    {
        QFETCH(Line, segments);
        QFETCH(QString, expected);
        QCOMPARE(ConsoleText::plainLine(At, segments), expected);
    }

    // Whatever a line holds, the copy is one text line: no control character survives.
    void noControlCharacterSurvives()
    {
        // 2000 rounds of 0 to 39 characters. Each character is one of the rearranging ones with
        // chance 1/4; otherwise it is any code point from 0 to 0xA0.
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 2000; ++round) {
            QString text;
            const int length = int(random->bounded(40));
            // Mostly C0, DEL and C1, with the characters that rearrange a line mixed in.
            static const char16_t rearranging[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B,
                                                   0x202C, 0x202D, 0x202E, 0x2028, 0x2029,
                                                   0x2066, 0x2067, 0x2068, 0x2069};
            for (int i = 0; i < length; ++i)
                text += random->bounded(4) == 0
                            ? QChar(rearranging[random->bounded(int(std::size(rearranging)))])
                            : QChar(char16_t(random->bounded(0x00A0 + 1)));
            const QString plain = ConsoleText::plainLine(At, {{White, text}});
            // Each character is replaced by exactly one, so the plain line is the 12-character
            // stamp plus as many characters as the input.
            QCOMPARE(plain.size(), 12 + text.size());
            for (QChar c : plain) {
                const char16_t u = c.unicode();
                // Each output character must be 0x20 or above, outside DEL and C1 (0x7F to 0x9F),
                // and none of the rearranging characters.
                QVERIFY2(u >= 0x20 && !(u >= 0x7F && u <= 0x9F) &&
                             !std::count(std::begin(rearranging), std::end(rearranging), u),
                         qPrintable(QString::number(u, 16)));
            }
            // The ANSI copy may hold no raw LF or CR, so the terminal shows it as one line.
            const QByteArray ansi = ConsoleText::ansiLine(At, {{Green, text}});
            QCOMPARE(ansi.count('\n'), 0);
            QCOMPARE(ansi.count('\r'), 0);
            // The only escapes are the colour codes: one per segment, one for the stamp, the reset.
            QCOMPARE(ansi.count('\x1b'), text.isEmpty() ? 2 : 3);
        }
    }

    void ansiLineColoursEachSegment()
    {
        // White, used for the stamp and for "hi", is written as 39, the terminal's default
        // foreground, rather than as RGB. The empty Black segment emits no code, the ESC in the
        // last segment appears as a symbol, and the line ends with reset 0.
        const QByteArray line = ConsoleText::ansiLine(
            At, {{LightOrange, "<Bob> "}, {White, "hi"}, {Black, ""}, {Cyan, "\x1b"}});
        QCOMPARE(line, QByteArray("\x1b[39m[09:05:03]  \x1b[38;2;255;192;128m<Bob> \x1b[39mhi"
                                  "\x1b[38;2;0;255;255m\xe2\x90\x9b\x1b[0m"));
    }

    void streamWritesWholeLines_data()
    {
        QTest::addColumn<bool>("colour");
        QTest::newRow("plain") << false;
        QTest::newRow("colour") << true;
    }

    // In both modes each line ends in a newline; in colour mode a reset comes before the newline.
    void streamWritesWholeLines()
    {
        QFETCH(bool, colour);
        Pipe pipe;
        ChatConsole console;
        console.setClock([] { return At; });
        ConsoleStream stream(pipe.fds[1],
                             colour ? ConsoleStream::Mode::Colour : ConsoleStream::Mode::Plain);
        stream.attach(console);
        console.addChat(QStringLiteral("Welcome"), Yellow);
        console.addChat(QStringLiteral("<Bob> "), LightOrange, QStringLiteral("hi"), White);
        // Nothing else reads the pipe, so out holds just what the stream wrote for the two lines.
        const QByteArray out = readAvailable(pipe.fds[0]);
        if (colour)
            QCOMPARE(out, QByteArray("\x1b[39m[09:05:03]  \x1b[38;2;255;255;0mWelcome\x1b[0m\n"
                                     "\x1b[39m[09:05:03]  \x1b[38;2;255;192;128m<Bob> "
                                     "\x1b[39mhi\x1b[0m\n"));
        else
            QCOMPARE(out, QByteArray("[09:05:03]  Welcome\n[09:05:03]  <Bob> hi\n"));
    }

    // A reader that goes away costs the copy, not the bot.
    void goneReaderStopsTheCopyOnly()
    {
        // SIGPIPE is ignored so a write to the closed pipe fails with EPIPE instead of ending the
        // test process; the old handler is put back at the end.
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        Pipe pipe;
        ChatConsole console;
        ConsoleStream stream(pipe.fds[1], ConsoleStream::Mode::Plain);
        stream.attach(console);
        console.addChat(QStringLiteral("one"), White);
        QVERIFY(!stream.isBroken());
        pipe.closeReader();
        console.addChat(QStringLiteral("two"), White);
        // The failed write marks the stream broken, yet the console still keeps all three lines.
        QVERIFY(stream.isBroken());
        console.addChat(QStringLiteral("three"), White);
        QCOMPARE(console.lines().size(), 3);
        std::signal(SIGPIPE, previous);
    }

    // A reader that stops reading holds nothing up: every write returns at once, the backlog
    // stays bounded, and once the reader has caught up one line says how many it missed.
    void stalledReaderDropsLinesAndSaysHowMany()
    {
        Pipe pipe;
        ChatConsole console;
        ConsoleStream stream(pipe.fds[1], ConsoleStream::Mode::Plain);
        // A small backlog limit, so 20000 lines fill the pipe and the backlog and the rest are
        // dropped and counted.
        stream.setBacklogLimit(8192);
        stream.attach(console);
        const int total = 20000;
        for (int i = 0; i < total; ++i) {
            console.addChat(QStringLiteral("line %1").arg(i), White);
            // Checked after each line: the backlog never goes more than 64 bytes over the limit.
            QVERIFY(stream.backlog() <= 8192 + 64);
        }
        QVERIFY(stream.droppedLines() > 0);
        QByteArray out;
        // QTRY_VERIFY runs the event loop while it retries, so draining the pipe here gives the
        // stream room to write out its backlog until the notice about dropped lines arrives.
        QTRY_VERIFY((out += readAvailable(pipe.fds[0])).contains("not being read"));
        console.addChat(QStringLiteral("after"), White);
        out += readAvailable(pipe.fds[0]);
        const QStringList lines = QString::fromUtf8(out).split(u'\n');
        QCOMPARE(lines.last(), QString());
        // Splitting after the final newline leaves an empty last element; with the notice and
        // "after" that is three elements, so the rest are lines shown.
        const qsizetype shown = lines.size() - 3;
        QVERIFY(shown > 1000); // the pipe and the backlog were filled
        for (qsizetype i = 0; i < shown; ++i)
            QCOMPARE(lines[i].mid(12), QStringLiteral("line %1").arg(i));
        // Shown lines are 0 to shown - 1 in order, so the notice counts everything from there to
        // the last of the 20000, that is, total - shown.
        QVERIFY2(lines[shown].endsWith(ConsoleStream::droppedNotice(total - shown)),
                 qPrintable(lines[shown]));
        QVERIFY(lines[shown + 1].endsWith(QStringLiteral("  after")));
        // Once the notice is out and the backlog is written, both counters are back to zero.
        QCOMPARE(stream.droppedLines(), 0);
        QCOMPARE(stream.backlog(), 0);
    }

    // Whatever pace the reader keeps, it gets whole lines in order, and every line written
    // is either shown or counted in the notice that stands where it went missing.
    void everyLineIsShownOrCounted()
    {
        auto* random = QRandomGenerator::global();
        Pipe pipe;
        ChatConsole console;
        ConsoleStream stream(pipe.fds[1], ConsoleStream::Mode::Plain);
        // A random limit from 1 to 20000 bytes, different on each run.
        stream.setBacklogLimit(1 + random->bounded(20000));
        stream.attach(console);
        QByteArray out;
        int written = 0;
        for (int round = 0; round < 200; ++round) {
            const int lines = int(random->bounded(400));
            for (int i = 0; i < lines; ++i)
                console.addChat(QStringLiteral("%1 ").arg(written++) +
                                    QString(int(random->bounded(300)), u'x'),
                                White);
            // The reader takes a random share of what is there, now and then nothing.
            char buffer[65536];
            // Reads a random share of 0 to 65535 bytes; on an empty pipe the non-blocking read
            // returns -1 at once.
            const ssize_t n =
                ::read(pipe.fds[0], buffer, size_t(random->bounded(int(sizeof buffer))));
            if (n > 0)
                out.append(buffer, n);
            // Lets the stream's queued work run between rounds, as the final QTRY_VERIFY also
            // does.
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY((out += readAvailable(pipe.fds[0]),
                     stream.backlog() == 0 && stream.droppedLines() == 0));
        out += readAvailable(pipe.fds[0]);
        QVERIFY(out.endsWith('\n'));
        static const QRegularExpression noticeCount(
            QStringLiteral("  (\\d+) lines? (was|were) not shown"));
        int expected = 0;
        qint64 pendingGap = 0;
        for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch notice = noticeCount.match(line);
            // A notice sets the jump the next number must make. A second notice before any shown
            // line would miscount, so the gap must be zero when a notice arrives.
            if (notice.hasMatch()) {
                QCOMPARE(pendingGap, 0);
                pendingGap = notice.captured(1).toLongLong();
                QVERIFY(pendingGap > 0);
                continue;
            }
            const int number = line.mid(12).section(u' ', 0, 0).toInt();
            QCOMPARE(number, expected + pendingGap);
            expected = number + 1;
            pendingGap = 0;
        }
        // Lines written after the last shown one must all be counted in a notice at the end.
        QCOMPARE(expected + pendingGap, written);
    }

    void modeFollowsTheOutput()
    {
        Pipe pipe;
        QCOMPARE(ConsoleStream::modeFor(pipe.fds[1]), ConsoleStream::Mode::Plain);

        // A pseudo-terminal supplies a real tty to test; where none can be opened the test is
        // skipped.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            QSKIP("no pseudo-terminal here");
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        QVERIFY(terminal >= 0);
        const QByteArray term = qgetenv("TERM");
        const QByteArray noColor = qgetenv("NO_COLOR");
        qputenv("TERM", "xterm-256color");
        qunsetenv("NO_COLOR");
        // Colour needs a tty, a TERM other than dumb and NO_COLOR unset; each later check removes
        // one of these and gets Plain.
        QCOMPARE(ConsoleStream::modeFor(terminal), ConsoleStream::Mode::Colour);
        qputenv("NO_COLOR", "1");
        QCOMPARE(ConsoleStream::modeFor(terminal), ConsoleStream::Mode::Plain);
        qunsetenv("NO_COLOR");
        qputenv("TERM", "dumb");
        QCOMPARE(ConsoleStream::modeFor(terminal), ConsoleStream::Mode::Plain);
        // The environment is put back: TERM as saved, and NO_COLOR only if it was set before.
        qputenv("TERM", term);
        if (!noColor.isNull())
            qputenv("NO_COLOR", noColor);
        ::close(terminal);
        ::close(master);
    }
};

QTEST_GUILESS_MAIN(TestConsoleCopies)
#include "tst_consolecopies.moc"
