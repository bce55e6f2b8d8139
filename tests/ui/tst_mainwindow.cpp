/*
 * Tests the main window through UiHarness, which builds a bot and a MainWindow over settings given
 * as text, with a recording client, the step and tick fields that set the timing the send queue
 * sees, and helpers that read the settings file back. The tests cover the start-up text and the
 * layout taken from the [Height] and [Width] sizes, the tray tip's length limit and its offline
 * line, the menu bar's order and status entries, entering lines and the held-back queue shown in
 * List1, how the console view follows new lines, the wild-ban prompt, and that closing or the
 * master's quit writes nothing and cuts the client off. Tests that need scroll positions or
 * geometry show the window and wait for it to be exposed before measuring.
 */
#include "UiHarness.h"

#include "ui/ConsoleLayout.h"
#include "ui/WildBanPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTreeView>

using namespace Palette;

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startupOnMissingFile();
    void startupFromSettings();
    void trayTip_data();
    void trayTip();
    void trayTipShowsAPendingTry();
    void closingCancelsAPendingTry();
    void menuBarInOrder();
    void statusEntriesFollowTheBot();
    void connectAndDisconnectMenus();
    void enterHandsTheLineToTheClient_data();
    void enterHandsTheLineToTheClient();
    void heldBackLinesShowInTheHiddenList();
    void consoleFollowsTheNewestLine();
    void aBurstOfLinesReachesTheViewOnce();
    void linesWrittenBeforeTheWindowShow();
    void doubleClickAppendsTheName();
    void wildBanPrompt_data();
    void wildBanPrompt();
    void closingWithModerationOpenWritesNothing();
    void mastersQuitClosesTheWindow();
};

void TestMainWindow::startupOnMissingFile()
{
    UiHarness h;
    // With no settings file the caption is empty, so the title is empty and the welcome has
    // nothing where the name and version go.
    QVERIFY(!h.form->windowTitle().size());
    const auto lines = h.bot->console().lines();
    QCOMPARE(lines.size(), 1);
    // The welcome line has two segments: a white first one and the yellow text.
    QCOMPARE(lines[0].size(), 2);
    QCOMPARE(lines[0][0].colour, White);
    QCOMPARE(lines[0][1], (ChatConsole::Segment{Yellow, QStringLiteral("Welcome to , version ")}));

    // The defaults went to the file, and the window and panes have the designed sizes.
    QCOMPARE(h.sectionLines(QStringLiteral("Height")),
             QStringList({"Form=6120", "Channel=4695", "Send=285", "Chat=4695"}));
    QCOMPARE(h.sectionLines(QStringLiteral("Width")),
             QStringList({"Form=8520", "Channel=2055", "Send=8175", "Chat=6015"}));
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
    QCoreApplication::processEvents();
    const Twips& tw = h.form->twips();
    // The stored sizes pass through the form's Twips conversion; a minimum equal to the maximum
    // fixes the window's size.
    QCOMPARE(h.form->frameGeometry().size(), tw.size(8520, 6120));
    QCOMPARE(h.form->minimumSize(), h.form->maximumSize());
    // The console takes the Chat sizes, the user list the Channel sizes and the input line the
    // Send sizes, all converted by the same Twips.
    QCOMPARE(h.form->txtChannel()->geometry(), tw.rect(120, 120, 6015, 4695));
    QCOMPARE(h.form->lvChannel()->geometry(), tw.rect(6240, 120, 2055, 4695));
    QCOMPARE(h.form->txtSend()->geometry(), tw.rect(120, 4920, 8175, 285));
    // List1 exists but is hidden; it is still the last tab stop.
    QVERIFY(!h.form->List1()->isVisible());
    QVERIFY(!(h.form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(h.form->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Both columns of the user list start 1440 wide in the same units.
    QCOMPARE(h.form->lvChannel()->header()->sectionSize(0), tw.x(1440));
    QCOMPARE(h.form->lvChannel()->header()->sectionSize(1), tw.x(1440));
    QCOMPARE(h.form->lvChannel()->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Client/Username"));
    QCOMPARE(h.form->lvChannel()->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("Lag"));

    // The console starts with the tab order's first stop, and the hidden list ends it.
    QCOMPARE(UiHarness::nextTabStop(h.form->txtChannel()), h.form->lvChannel());
    QCOMPARE(UiHarness::nextTabStop(h.form->lvChannel()), h.form->txtSend());
    QCOMPARE(UiHarness::nextTabStop(h.form->txtSend()), h.form->List1());
}

void TestMainWindow::startupFromSettings()
{
    UiHarness h("[Form]\nCaption=Corvane Test\n[Properties]\nVersion=1.2\nCreator=me\n"
                "[Height]\nChat=3000\n[Main]\nTrigger=%\n");
    QCOMPARE(h.form->windowTitle(), QStringLiteral("Corvane Test"));
    QCOMPARE(h.bot->console().lines().value(0).value(1).text,
             QStringLiteral("Welcome to Corvane Test, version 1.2"));
    QCOMPARE(h.bot->triggerText(), QStringLiteral("%"));
    // Only the console's height changes; the input line keeps its place.
    const Twips& tw = h.form->twips();
    // [Height] Chat=3000 shortens only the console; the input line's top stays at 4920, leaving a
    // gap between them.
    QCOMPARE(h.form->txtChannel()->geometry(), tw.rect(120, 120, 6015, 3000));
    QCOMPARE(h.form->txtSend()->geometry(), tw.rect(120, 4920, 8175, 285));
    // The setup settings were read for the trigger and stay loaded, with no window for them.
    QVERIFY(h.bot->settings().isSetupLoaded());
    QVERIFY(!h.form->setupDialog());
}

void TestMainWindow::trayTip_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tip");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short") << QStringLiteral("Corvane") << QStringLiteral("Corvane");
    // Titles are cut to 63 characters: 63 stays whole, 64 loses one, and 80 keeps the 40 a's and
    // 23 b's.
    QTest::newRow("63") << QString(63, u'x') << QString(63, u'x');
    QTest::newRow("64") << QString(64, u'y') << QString(63, u'y');
    QTest::newRow("80") << QString(40, u'a') + QString(40, u'b')
                        << QString(40, u'a') + QString(23, u'b');
}

void TestMainWindow::trayTip()
{
    QFETCH(QString, title);
    QFETCH(QString, tip);
    QCOMPARE(MainWindow::trayTip(title), tip);
}

// While a try after a lost session is pending, the tip says the bot is offline and when it
// tries next; once the wait ends, the tip is the title again.
void TestMainWindow::trayTipShowsAPendingTry()
{
    UiHarness h("[Main]\nReconnect=1\n[Form]\nCaption=Corvane\n");
    QCOMPARE(h.form->currentTrayTip(), QStringLiteral("Corvane"));
    h.form->mnuConnect()->trigger();
    // After one connect the server closes, so the first reconnect try is pending and the tip
    // reports attempt 2.
    h.client.closedByServer();
    const QString tip = h.form->currentTrayTip();
    // The time is matched only by its hh:mm:ss shape, since it depends on the clock.
    QVERIFY2(QRegularExpression(
                 QStringLiteral(R"(^Corvane\nOffline; next try at \d\d:\d\d:\d\d \(attempt 2\)$)"))
                 .match(tip)
                 .hasMatch(),
             qPrintable(tip));
    // trayIcon can be null, so its tooltip is compared only when an icon exists.
    if (h.form->trayIcon())
        QCOMPARE(h.form->trayIcon()->toolTip(), tip);
    h.form->mnuDisconnect()->trigger();
    QCOMPARE(h.form->currentTrayTip(), QStringLiteral("Corvane"));
    // With a status given, the title is cut to 63 characters first and the status follows after a
    // newline.
    QCOMPARE(MainWindow::trayTip(QString(70, u'x'), QStringLiteral("Offline")),
             QString(63, u'x') + QStringLiteral("\nOffline"));
}

void TestMainWindow::closingCancelsAPendingTry()
{
    UiHarness h("[Main]\nReconnect=1\n");
    // The schedule is replaced so that a try surviving the close would come during the 200 ms
    // wait; only the menu's Connect may be recorded.
    h.bot->reconnect().setSchedule({{50}});
    h.form->mnuConnect()->trigger();
    h.client.closedByServer();
    QCOMPARE(h.bot->reconnect().state(), ReconnectPolicy::State::Waiting);
    h.form->close();
    QCOMPARE(h.bot->reconnect().state(), ReconnectPolicy::State::Idle);
    QTest::qWait(200);
    int connects = 0;
    for (const auto& call : h.client.calls)
        connects += call.name == QLatin1String("Connect");
    QCOMPARE(connects, 1);
}

void TestMainWindow::menuBarInOrder()
{
    UiHarness h;
    QStringList top;
    for (QAction* action : h.form->menuBar()->actions())
        top << action->text();
    // Top level: three menus, a dashed entry, the ban count, another dashed entry and the channel.
    QCOMPARE(top, QStringList({"&Connection", "Con&figure", "&Website", "---------------",
                               "BanCount:0", "---------------", "Channel:"}));

    const QList<QAction*> actions = h.form->menuBar()->actions();
    QStringList connection, configure;
    for (QAction* a : actions[0]->menu()->actions())
        connection << a->text();
    for (QAction* a : actions[1]->menu()->actions())
        configure << a->text();
    QCOMPARE(connection, QStringList({"&Connect", "&Disconnect"}));
    QCOMPARE(configure, QStringList({"&Setup", "&Moderation", "&Lists..."}));
    // Website is a plain action with no menu.
    QVERIFY(!actions[2]->menu());
    // Separators greyed; the status entries readable but without a command.
    QVERIFY(!actions[3]->isEnabled());
    QVERIFY(!actions[5]->isEnabled());
    const qsizetype before = h.client.calls.size();
    const qsizetype linesBefore = h.bot->console().lines().size();
    // Triggering the two status entries must neither call the client nor write to the console.
    actions[4]->trigger();
    actions[6]->trigger();
    QCOMPARE(h.client.calls.size(), before);
    QCOMPARE(h.bot->console().lines().size(), linesBefore);
}

void TestMainWindow::statusEntriesFollowTheBot()
{
    UiHarness h;
    Q_EMIT h.client.OnChannelJoined(QStringLiteral("Clan R&D"), 0, QString());
    // The ampersand in the channel name is doubled so the menu shows it instead of taking it as a
    // mnemonic.
    QCOMPARE(h.form->mnuChannel()->text(), QStringLiteral("Channel: Clan R&&D"));
    Q_EMIT h.client.OnUserPresent(ChatUser{.name = QStringLiteral("abc"), .ping = 10});
    // The wild ban changes the ban count, and the menu entry must then show the counter's own
    // caption instead of BanCount:0.
    h.bot->wildBan(QStringLiteral("ab"), QStringLiteral("Right"));
    QCOMPARE(h.form->mnuBC()->text(), h.bot->banCount().caption());
    QVERIFY(h.form->mnuBC()->text() != QStringLiteral("BanCount:0"));
    // A disconnection empties the list but the channel entry keeps the last channel.
    h.client.closedByServer();
    QCOMPARE(h.form->lvChannel()->model()->rowCount(), 0);
    QCOMPARE(h.form->mnuChannel()->text(), QStringLiteral("Channel: Clan R&&D"));
}

void TestMainWindow::connectAndDisconnectMenus()
{
    UiHarness h("[Main]\nClient=WAR3\n");
    h.form->mnuConnect()->trigger();
    // The menu's connect disconnects first, sets the product from [Main] Client among its calls
    // and connects last.
    QCOMPARE(h.client.calls.first().name, QStringLiteral("Disconnect"));
    QCOMPARE(h.client.calls.last().name, QStringLiteral("Connect"));
    QVERIFY(h.client.calls.contains(RecordingClient::Call{QStringLiteral("Product"), "WAR3"}));
    // The message is the second segment of the console line.
    QCOMPARE(h.bot->console().lines().last().value(1),
             (ChatConsole::Segment{Yellow, QStringLiteral("Connecting...")}));
    h.client.calls.clear();
    h.form->mnuDisconnect()->trigger();
    QCOMPARE(h.client.calls, QList<RecordingClient::Call>({{QStringLiteral("Disconnect"), {}}}));
    QCOMPARE(h.bot->console().lines().last().value(1),
             (ChatConsole::Segment{Red, QStringLiteral("Disconnected")}));
}

void TestMainWindow::enterHandsTheLineToTheClient_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("plain") << QStringLiteral("hello there");
    QTest::newRow("blanks kept") << QStringLiteral("  padded  ");
    QTest::newRow("command") << QStringLiteral("/w Bob hi");
    // A single blank counts as text, not as an empty box.
    QTest::newRow("one blank") << QStringLiteral(" ");
}

void TestMainWindow::enterHandsTheLineToTheClient()
{
    QFETCH(QString, typed);
    UiHarness h;
    QLineEdit* box = h.form->txtSend();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);
    // The typed text reaches the client exactly as entered, blanks included, and the box is then
    // emptied.
    QCOMPARE(h.client.sent(), QStringList{typed});
    QVERIFY(box->text().isEmpty());
    // The echo under the bot's name, white text after the yellow name.
    QCOMPARE(h.bot->console().lines().last().value(2), (ChatConsole::Segment{White, typed}));

    // Enter on an empty box does nothing at all.
    const qsizetype calls = h.client.calls.size();
    const qsizetype lines = h.bot->console().lines().size();
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(h.client.calls.size(), calls);
    QCOMPARE(h.bot->console().lines().size(), lines);
}

void TestMainWindow::heldBackLinesShowInTheHiddenList()
{
    UiHarness h;
    h.step = 0; // the second line comes in the same millisecond and must wait
    h.form->txtSend()->setText(QStringLiteral("first line"));
    QTest::keyClick(h.form->txtSend(), Qt::Key_Return);
    h.form->txtSend()->setText(QStringLiteral("second line"));
    QTest::keyClick(h.form->txtSend(), Qt::Key_Return);
    // Only the first line went out; the second waits in the queue, and List1 shows it.
    QCOMPARE(h.client.sent(), QStringList{QStringLiteral("first line")});
    QVERIFY(h.form->txtSend()->text().isEmpty());
    QCOMPARE(h.form->List1()->count(), 1);
    QCOMPARE(h.form->List1()->item(0)->text(), QStringLiteral("second line"));

    // The list follows the queue: a third line joins the end, the head leaves when sent,
    // and a session's end empties it.
    h.form->txtSend()->setText(QStringLiteral("third line"));
    QTest::keyClick(h.form->txtSend(), Qt::Key_Return);
    QCOMPARE(h.form->List1()->count(), 2);
    // Moving the clock on by the head's wait makes that line due, so sendDue sends it and it
    // leaves List1.
    h.tick += h.bot->queue().headWait();
    h.bot->queue().sendDue();
    QCOMPARE(h.client.sent().size(), 2);
    QCOMPARE(h.form->List1()->count(), 1);
    QCOMPARE(h.form->List1()->item(0)->text(), QStringLiteral("third line"));
    // The end of the session empties List1 along with the queue it shows.
    h.client.closedByServer();
    QCOMPARE(h.form->List1()->count(), 0);
}

void TestMainWindow::consoleFollowsTheNewestLine()
{
    UiHarness h;
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
    QPlainTextEdit* view = h.form->txtChannel();
    // The document's layout is a ConsoleLayout that can fall behind new text, so isBehind is
    // polled until it has caught up before the scroll bar is read.
    auto* layout = qobject_cast<ConsoleLayout*>(view->document()->documentLayout());
    QVERIFY(layout);
    for (int i = 0; i < 200; ++i)
        h.bot->console().addChat(QStringLiteral("line %1").arg(i), White);
    QTRY_VERIFY(!layout->isBehind());
    QScrollBar* bar = view->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // 200 lines overflow the view, and the bar rests at its maximum.
    QCOMPARE(bar->value(), bar->maximum());

    // A selection the operator made goes at the next line, and the view is at the end.
    bar->setValue(0);
    QTextCursor selection(view->document());
    selection.setPosition(5);
    selection.setPosition(40, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    QVERIFY(view->textCursor().hasSelection());
    h.bot->console().addChat(QStringLiteral("newest"), Green);
    QTRY_VERIFY(!layout->isBehind());
    QVERIFY(!view->textCursor().hasSelection());
    // characterCount includes the final paragraph separator, so characterCount - 1 is the last
    // cursor position.
    QCOMPARE(view->textCursor().position(), view->document()->characterCount() - 1);
    QCOMPARE(bar->value(), bar->maximum());
    // The last block is empty, so the newest line is the block before it.
    const QTextBlock newest = view->document()->lastBlock().previous();
    QVERIFY(newest.text().endsWith(QStringLiteral("newest")));
    const QRect newestRect = view->cursorRect(QTextCursor(newest));
    // The newest line lies wholly inside the viewport.
    QVERIFY(newestRect.top() >= 0);
    QVERIFY(newestRect.bottom() <= view->viewport()->height());
}

void TestMainWindow::aBurstOfLinesReachesTheViewOnce()
{
    UiHarness h;
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
    auto* layout = qobject_cast<ConsoleLayout*>(h.bot->console().document()->documentLayout());
    QTRY_VERIFY(!layout->isBehind());
    // The spy starts only after the layout has caught up with the first display, so it counts the
    // burst alone.
    QSignalSpy caughtUp(layout, &ConsoleLayout::caughtUp);
    // More than the console keeps, so the oldest lines go during the burst.
    for (int i = 0; i < ChatConsole::MaxBlocks + 500; ++i)
        h.bot->console().addChat(QStringLiteral("burst %1").arg(i), White);
    // No catch-up is reported while the burst is written; once events run, exactly one arrives,
    // not one per line.
    QVERIFY(caughtUp.isEmpty());
    QTRY_COMPARE(caughtUp.size(), 1);
    QPlainTextEdit* view = h.form->txtChannel();
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    const QTextBlock newest = view->document()->lastBlock().previous();
    QVERIFY(newest.text().endsWith(QString::number(ChatConsole::MaxBlocks + 499)));
    // The top of the view is within the last screenful, not somewhere in the dropped lines.
    const int top = view->cursorForPosition(QPoint(0, 0)).blockNumber();
    // The top block must be within 60 blocks of the end, the bound taken here for the last
    // screenful.
    QVERIFY(top > view->document()->blockCount() - 60);
}

void TestMainWindow::linesWrittenBeforeTheWindowShow()
{
    QTemporaryDir dir;
    IniStore store(dir.filePath(QStringLiteral("settings.dll")));
    RecordingClient client;
    // The bot writes its lines before any MainWindow exists; the window made afterwards must still
    // open at the end of that text.
    Bot bot(store, &client);
    for (int i = 0; i < 100; ++i)
        bot.console().addChat(QStringLiteral("early %1").arg(i), White);
    MainWindow form(bot);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* layout = qobject_cast<ConsoleLayout*>(bot.console().document()->documentLayout());
    QVERIFY(layout);
    QTRY_VERIFY(!layout->isBehind());
    QPlainTextEdit* view = form.txtChannel();
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    const QTextBlock welcome = view->document()->lastBlock().previous();
    // The welcome comes after the hundred early lines, so it is the newest line, and with an empty
    // settings file it has no caption or version.
    QVERIFY(welcome.text().endsWith(QStringLiteral("Welcome to , version ")));
    QVERIFY(view->cursorRect(QTextCursor(welcome)).bottom() <= view->viewport()->height());
    // The view's top is past block 50, well into the early lines.
    QVERIFY(view->cursorForPosition(QPoint(0, 0)).blockNumber() > 50);
}

void TestMainWindow::doubleClickAppendsTheName()
{
    UiHarness h;
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
    Q_EMIT h.client.OnChannelJoined(QStringLiteral("Op x"), 0, QString());
    Q_EMIT h.client.OnUserPresent(ChatUser{.name = QStringLiteral("Alice"), .ping = 10});
    Q_EMIT h.client.OnUserPresent(ChatUser{.name = QStringLiteral("Bob"), .ping = -1});
    h.form->txtSend()->setText(QStringLiteral("hi"));
    // What the client sent is taken before the clicks; the clicks must add nothing.
    const QStringList sentBefore = h.client.sent(); // the question for the chat quota
    QTreeView* list = h.form->lvChannel();
    // Row 1 is Bob, the second user present; a single click selects the row before the double
    // click.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // The name is appended to the text as it stands, with no blank: "hi" becomes "hiBob".
    QCOMPARE(h.form->txtSend()->text(), QStringLiteral("hiBob"));
    QCOMPARE(h.client.sent(), sentBefore);
}

void TestMainWindow::wildBanPrompt_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("banned");
    QTest::newRow("starting with")
        << 0 << QString() << QStringList{"/ban abcd (WILDCARD BAN)", "/ban abc (WILDCARD BAN)"};
    QTest::newRow("ending with") << 1 << QString()
                                 << QStringList{"/ban xabc (WILDCARD BAN)",
                                                "/ban abc (WILDCARD BAN)"};
    QTest::newRow("edited pattern")
        << 1 << QStringLiteral("zz") << QStringList{"/ban zzz (WILDCARD BAN)"};
}

void TestMainWindow::wildBanPrompt()
{
    QFETCH(int, choice);
    QFETCH(QString, pattern);
    QFETCH(QStringList, banned);
    UiHarness h;
    for (const char* name : {"abcd", "xabc", "abc", "zzz"})
        Q_EMIT h.client.OnUserPresent(ChatUser{.name = QLatin1String(name)});
    QTreeView* list = h.form->lvChannel();
    // Row 2 is abc, which the prompt offers as its pattern.
    list->setCurrentIndex(list->model()->index(2, 0));

    h.form->offerWildBan();
    auto* prompt = h.form->findChild<WildBanPrompt*>();
    QVERIFY(prompt);
    QCOMPARE(prompt->pattern(), QStringLiteral("abc"));
    QCOMPARE(prompt->endBox()->itemText(0), QStringLiteral("names starting with"));
    QCOMPARE(prompt->endBox()->itemText(1), QStringLiteral("names ending with"));
    prompt->endBox()->setCurrentIndex(choice);
    if (!pattern.isEmpty())
        prompt->patternBox()->setText(pattern);
    prompt->buttons()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(h.client.sent(), banned);
    QCOMPARE(h.form->mnuBC()->text(), h.bot->banCount().caption());

    // An emptied pattern would ban the whole channel: the prompt does not offer that.
    h.form->offerWildBan();
    // The previous prompt is only scheduled for deletion; running the deferred deletes first
    // leaves findChild with the new prompt alone.
    UiHarness::deferredDeletes();
    prompt = h.form->findChild<WildBanPrompt*>();
    QVERIFY(prompt);
    prompt->patternBox()->clear();
    // An empty pattern disables OK, and Cancel sends nothing more.
    QVERIFY(!prompt->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    prompt->buttons()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(h.client.sent(), banned);
}

void TestMainWindow::closingWithModerationOpenWritesNothing()
{
    UiHarness h("[Mod]\nipbans=0\n[Main]\nTrigger=!\n");
    h.form->show();
    h.form->showMod();
    h.form->showSetup();
    QVERIFY(h.form->modDialog()->isVisible());
    // The IP-ban box and the trigger are changed in the open dialogs, and the box's change is on
    // in memory at once.
    h.form->modDialog()->checkBox(ModSettings::IPBans)->click();
    h.form->setupDialog()->txtTrigger()->selectAll();
    QTest::keyClicks(h.form->setupDialog()->txtTrigger(), QStringLiteral("#"));
    QVERIFY(h.bot->settings().mod().isOn(ModSettings::IPBans));
    // A line held back by the flood rule must not go out either.
    h.step = 0;
    h.bot->queueSend(QStringLiteral("first"));
    h.bot->queueSend(QStringLiteral("held back"));
    QVERIFY(h.bot->queue().headWait() > 0);
    // The file's bytes before closing; the close must write neither dialog's change nor anything
    // else.
    const QByteArray before = h.fileBytes();

    QSignalSpy unloaded(h.form.get(), &MainWindow::unloaded);
    QVERIFY(h.form->close());
    // Closing emits unloaded exactly once.
    QCOMPARE(unloaded.size(), 1);
    QCOMPARE(h.fileBytes(), before);
    QVERIFY(!h.form->isVisible());
    UiHarness::deferredDeletes();
    // After the deferred deletes, both dialogs are gone and the form's pointers to them read null.
    QVERIFY(!h.form->modDialog());
    QVERIFY(!h.form->setupDialog());
    QVERIFY(h.form->findChildren<ModerationDialog*>().isEmpty());
    QVERIFY(h.form->findChildren<SetupDialog*>().isEmpty());
    // headWait reads -1 after the close and sendDue sends nothing more, so the held-back line
    // never goes out.
    QCOMPARE(h.bot->queue().headWait(), -1);
    h.bot->queue().sendDue();
    QCOMPARE(h.client.sent(), QStringList{QStringLiteral("first")});
}

void TestMainWindow::mastersQuitClosesTheWindow()
{
    UiHarness h("[Main]\nTrigger=!\nMaster=Boss\n");
    h.form->show();
    QSignalSpy unloaded(h.form.get(), &MainWindow::unloaded);
    h.talk(QStringLiteral("Boss"), QStringLiteral("!quit"));
    QCOMPARE(unloaded.size(), 1);
    QVERIFY(!h.form->isVisible());
    // The quit unloads the setup settings as well as closing the window.
    QVERIFY(!h.bot->settings().isSetupLoaded());
    // Nothing the client reports afterwards reaches the bot.
    const qsizetype lines = h.bot->console().lines().size();
    Q_EMIT h.client.OnServerInfo(QStringLiteral("late"), 0);
    QCOMPARE(h.bot->console().lines().size(), lines);
}

// QTEST_MAIN, because the window needs a widget application.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
