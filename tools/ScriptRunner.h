#pragma once

#include "SimScript.h"

#include <QHash>
#include <QObject>
#include <QTimer>

namespace testserver {

class TestServer;

// Plays a SimScript on a TestServer: starts when a real client enters the script's channel,
// runs its steps on a timer, and starts over after the end when the script loops.
class ScriptRunner : public QObject
{
    Q_OBJECT

public:
    ScriptRunner(TestServer* server, SimScript script);
    ~ScriptRunner() override;

    int round() const { return m_round; }

private:
    enum class State
    {
        Idle,
        Running,
        BetweenRounds,
        Done
    };

    void onUserJoined(const QString& channel, const QString& name, bool simulated);
    void startRound();
    void run();
    void endRound();
    bool act(const ScriptStep& step); // false when the user is not in the channel
    QString expand(QString s) const;
    QString present(const QString& scriptName) const;
    QString firstRealClient() const;
    void note(const ScriptStep& step, const QString& what);

    TestServer* m_server;
    SimScript m_script;
    QString m_channel;
    State m_state = State::Idle;
    int m_round = 0;
    int m_index = 0;
    int m_repeated = 0;
    double m_pace = 0;
    QTimer m_timer;
    QHash<QString, QString> m_names; // name in the script (expanded) -> unique name
};

} // namespace testserver
