// Which application object a command line needs: none of the window system for a bot
// without a window, nor for help, the version or an error, which must print anywhere.

#include "ui/CommandLine.h"

#include <QTest>

#include <vector>

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void needsNoDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("noDisplay");
        QTest::newRow("nothing: the window") << QStringList{} << false;
        QTest::newRow("--connect") << QStringList{"--connect"} << false;
        QTest::newRow("--profile") << QStringList{"--profile", "/tmp/x"} << false;
        QTest::newRow("--headless") << QStringList{"--headless"} << true;
        QTest::newRow("-headless") << QStringList{"-headless"} << true;
        QTest::newRow("--headless --profile=DIR")
            << QStringList{"--headless", "--profile=/x"} << true;
        QTest::newRow("--help") << QStringList{"--help"} << true;
        QTest::newRow("-h") << QStringList{"-h"} << true;
        QTest::newRow("--help-all") << QStringList{"--help-all"} << true;
        QTest::newRow("--version") << QStringList{"--version"} << true;
        QTest::newRow("-v") << QStringList{"-v"} << true;
        QTest::newRow("unknown option") << QStringList{"--bogus"} << true;
        QTest::newRow("stray argument") << QStringList{"stray"} << true;
        QTest::newRow("window system options")
            << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse"} << false;
        QTest::newRow("window system option and a stray one")
            << QStringList{"-platform", "offscreen", "stray"} << true;
        QTest::newRow("window system option, headless")
            << QStringList{"-style", "x", "--headless"} << true;
    }

    void needsNoDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, noDisplay);
        // storage owns the bytes of every argument, with the program name first as argv[0]. argv
        // is filled only after storage stops growing, so no later push_back can move the arrays
        // that its pointers point into.
        std::vector<QByteArray> storage{QByteArrayLiteral("corvane")};
        for (const QString& a : arguments)
            storage.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : storage)
            argv.push_back(a.data());
        // A real argv ends with a null after the last argument. argc is taken from storage, not
        // argv, so that null is not counted: for "--help" argc is 2 and argv holds three pointers.
        argv.push_back(nullptr);
        QCOMPARE(CommandLine::needsNoDisplay(int(storage.size()), argv.data()), noDisplay);
    }
};

// QTEST_GUILESS_MAIN runs the test under a QCoreApplication, so this test needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
