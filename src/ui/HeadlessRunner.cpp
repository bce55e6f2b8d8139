#include "ui/HeadlessRunner.h"

#include "session/Bot.h"
#include "settings/IniStore.h"
#include "settings/Layout.h"

#include <QFileInfo>
#include <QStringList>
#include <QTextDocument>

namespace {

// Without a window nobody reads the console back: every line has gone to standard output
// (and the log) as it was written, so the text kept is only the newest few hundred lines
// rather than the window's scroll-back of thousands.
constexpr int KeptBlocks = 500;

} // namespace

HeadlessRunner::HeadlessRunner(Bot& bot, QObject* parent) : QObject(parent), m_bot(bot)
{
    connect(&m_bot, &Bot::quitRequested, this, &HeadlessRunner::end);
    connect(&m_bot.console(), &ChatConsole::lineAppended, this, [this] {
        QTextDocument* document = m_bot.console().document();
        if (document->blockCount() > KeptBlocks)
            document->clear();
    });
}

QString HeadlessRunner::unusableReason(const IniStore& store)
{
    // A file the store refused reads as empty: say why, not only that the keys are missing.
    if (const QString fault = store.fault(); !fault.isEmpty())
        return QStringLiteral("no usable settings: ") + fault +
               QStringLiteral(" Move it aside or replace it with a settings file, then start "
                              "again.");
    QStringList missing;
    for (SetupSettings::Field field : {SetupSettings::Username, SetupSettings::Server}) {
        const QString key = SetupSettings::key(field);
        if (store.readIni(SetupSettings::Section, key).isEmpty())
            missing << u'[' + SetupSettings::Section + QStringLiteral("] ") + key;
    }
    if (missing.isEmpty())
        return {};
    const QString folder = QFileInfo(store.path()).absolutePath();
    return QStringLiteral("no usable settings: %1 has no %2. Fill in the account with the "
                          "setup dialog (corvane --profile %3) or in the file, then start "
                          "again.")
        .arg(store.path(), missing.join(QStringLiteral(" and no ")), folder);
}

void HeadlessRunner::start(const QString& notice)
{
    // The title and identity alone: without a window there are no sizes to store.
    m_bot.start(loadIdentity(m_bot.store()));
    if (!notice.isEmpty())
        m_bot.console().addChat(notice, Palette::Yellow);
    m_bot.connectToServer();
}

void HeadlessRunner::stop()
{
    if (m_ended)
        return;
    m_bot.disconnectFromServer();
    end();
}

void HeadlessRunner::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_bot.shutDown();
    Q_EMIT finished(0);
}
