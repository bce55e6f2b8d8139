// Lines per second through the console into the main window's view, with the console
// already full and the event loop turning between bursts as it does when lines arrive
// from the network.
#include "RecordingClient.h"
#include "session/Bot.h"
#include "settings/IniStore.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Program
{
    Program() : store(dir.filePath(QStringLiteral("settings.dll"))), bot(store, &client), form(bot)
    {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            qWarning("The main window was not exposed; painting is not measured.");
        // Full: from here on every new line pushes the oldest out.
        while (bot.console().document()->blockCount() < ChatConsole::MaxBlocks) {
            for (int i = 0; i < 100; ++i)
                addLine(lineNumber++);
            QCoreApplication::processEvents();
        }
    }

    void addLine(int n)
    {
        bot.console().addChat(
            QStringLiteral("<User%1> ").arg(n % 40), Palette::LightOrange,
            QStringLiteral("message number %1 with a few words of channel talk").arg(n),
            Palette::White);
    }

    QTemporaryDir dir;
    IniStore store;
    RecordingClient client;
    Bot bot;
    MainWindow form;
    int lineNumber = 0;
};

Program* program = nullptr;

void BM_ConsoleLines(benchmark::State& state)
{
    const int perTurn = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < perTurn; ++i)
            program->addLine(program->lineNumber++);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * perTurn);
    state.counters["blocks"] = program->bot.console().document()->blockCount();
}
BENCHMARK(BM_ConsoleLines)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Program state;
    program = &state;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    program = nullptr;
    return 0;
}
