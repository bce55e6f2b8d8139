#pragma once

#include "RecordingClient.h"
#include "session/Bot.h"
#include "settings/IniStore.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One running program: a settings file in a fresh directory, a recording client, the bot
// and its main window, started. Failed settings writes are counted, not shown.
struct UiHarness
{
    explicit UiHarness(const QByteArray& settings = {}, bool createFile = false)
        : store(dir.filePath(QStringLiteral("settings.dll")))
    {
        if (createFile || !settings.isEmpty()) {
            QFile file(store.path());
            if (file.open(QIODevice::WriteOnly))
                file.write(settings);
        }
        // By default each reading is a minute after the last, so the flood rule never holds
        // a line back; a test that wants it to sets step to 0.
        bot = std::make_unique<Bot>(store, &client, [this] { return tick += step; });
        form = std::make_unique<MainWindow>(*bot);
        form->setWriteErrorReporter([this](QWidget* parent, const QString& reason) {
            ++writeErrors;
            errorParents.append(parent);
            errorReasons.append(reason);
        });
    }

    ~UiHarness()
    {
        form.reset();
        bot.reset();
    }

    QByteArray fileBytes() const
    {
        QFile file(store.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The [name] section's lines, in file order.
    QStringList sectionLines(const QString& name) const
    {
        QStringList lines;
        bool inSection = false;
        for (const QByteArray& raw : fileBytes().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(u'[')) {
                inSection = line.compare(u'[' + name + u']', Qt::CaseInsensitive) == 0;
                continue;
            }
            if (inSection && !line.isEmpty())
                lines << line;
        }
        return lines;
    }

    void talk(const QString& name, const QString& text)
    {
        Q_EMIT client.OnUserTalk(ChatUser{.name = name}, text);
    }

    // The next widget in the window's tab order that takes focus by Tab (disabled and
    // hidden ones included: this is the order as set, not what is reachable now).
    static QWidget* nextTabStop(QWidget* widget)
    {
        for (QWidget* w = widget->nextInFocusChain(); w && w != widget; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                return w;
        return nullptr;
    }

    static void deferredDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    IniStore store;
    RecordingClient client;
    qint32 tick = 0;
    qint32 step = 60000;
    std::unique_ptr<Bot> bot;
    std::unique_ptr<MainWindow> form;
    int writeErrors = 0;
    QList<QWidget*> errorParents;
    QStringList errorReasons;
};
