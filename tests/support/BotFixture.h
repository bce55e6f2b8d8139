#pragma once

#include "RecordingClient.h"
#include "session/Bot.h"
#include "settings/IniStore.h"
#include "support/RecordingClient.h"

#include <QTemporaryDir>
#include <QTime>

#include <memory>

// A bot on a settings file of its own, a recording client and a hand-driven clock.
struct BotFixture
{
    QTemporaryDir dir;
    IniStore store{dir.filePath(QStringLiteral("settings.dll"))};
    RecordingClient client;
    qint32 now = 1000000; // ms; moved by hand
    std::unique_ptr<Bot> bot;

    BotFixture()
    {
        bot = std::make_unique<Bot>(store, &client, [this] { return now; });
    }

    // Builds the bot afresh, after the test has prepared the settings file.
    void restart()
    {
        bot.reset();
        bot = std::make_unique<Bot>(store, &client, [this] { return now; });
        bot->console().setClock([] { return QTime(12, 34, 56); });
    }

    void set(const char* section, const char* key, const QString& value)
    {
        store.writeIni(QLatin1String(section), QLatin1String(key), value);
    }

    // The last console line as (colour, text) runs, the timestamp left out.
    QList<ChatConsole::Segment> lastLine() const
    {
        const auto lines = bot->console().lines();
        if (lines.isEmpty())
            return {};
        QList<ChatConsole::Segment> runs = lines.last();
        if (!runs.isEmpty() && runs.first().text.startsWith(u'[')) {
            runs.first().text.remove(0, 12);
            if (runs.first().text.isEmpty())
                runs.removeFirst();
        }
        return runs;
    }

    int lineCount() const { return int(bot->console().lines().size()); }

    // Lets every held-back line go out, moving the clock as the flood rule asks.
    void drainQueue()
    {
        while (bot->queue().headWait() >= 0) {
            now += bot->queue().headWait();
            bot->queue().sendDue();
        }
    }
};
