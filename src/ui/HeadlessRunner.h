#pragma once

#include <QObject>
#include <QString>

class Bot;
class IniStore;

// Runs the bot without any window: the start-up of the main window without its layout,
// tray icon or widgets, then Connect, as if the operator had chosen it. The master's quit
// and stop() (SIGTERM, SIGINT) end the run with status 0; stop() closes the session first.
class HeadlessRunner : public QObject
{
    Q_OBJECT
public:
    explicit HeadlessRunner(Bot& bot, QObject* parent = nullptr);

    // Why these settings cannot run a session on their own, or an empty string when they
    // can: a bot without a window has no setup dialog in which to fill in what is missing.
    static QString unusableReason(const IniStore& store);

    // The title and identity from the settings, the trigger and the welcome line, any
    // further start-up notice, then Connect. Window sizes are not stored: there is no window.
    void start(const QString& notice = {});

public Q_SLOTS:
    // Closes the session and ends the run.
    void stop();

Q_SIGNALS:
    void finished(int exitStatus);

private:
    void end();

    Bot& m_bot;
    bool m_ended = false;
};
