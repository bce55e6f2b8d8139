/*
 * Drives the Setup and Moderation dialogs through UiHarness, which gives each test a form, a bot,
 * a recording client and an ini store that can start from given text. A test opens a dialog from a
 * menu action or showSetup/showMod, then edits it with QTest key and mouse events or by emitting
 * line-edit signals. It then checks up to three places: the settings in force on the bot, what the
 * client sent or was called with, and the lines of a section in the stored file. Edits take effect
 * while the dialog is open. Save or Done writes the section, unloads the settings and drops the
 * dialog, while Cancel or the close box drops the edits. The design tests compare widget geometry
 * with rectangles from the form's Twips and walk the tab chain.
 */
#include "UiHarness.h"

#include <QCheckBox>
#include <QFileDevice>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Each slot ending in _data fills the rows for the slot of the same name without that suffix.
// QFETCH in that slot reads the row's columns.
class TestDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setupTwiceBringsOneDialogForward();
    void unsavedTriggerIsLiveAndCancelReverts();
    void closeBoxDropsTheEdits();
    void triggerTypingIsLimitedButLongStoredTextLoadsWhole();
    void saveWritesEveryKeyInOrder();
    void doneStoresEveryKeyInOrder();
    void failedSaveReportsEachKey_data();
    void failedSaveReportsEachKey();
    void changesByTheBotShowInTheOpenDialog();
    void spamLimitFilledByTheBotShows();
    void greyedSwitchLoadsAndClearsOnClick();
    void phraseBanAndProtectionAreSwitches();
    void typedLimitsThatMeanNothingAreRefused_data();
    void typedLimitsThatMeanNothingAreRefused();
    void limitsAreStoredOnlyWhenSet();
    void lockdownByTheBotShowsTickedWithANote();
    void setupDesign();
    void modDesign();
    void setupNamesEveryProduct();
};

void TestDialogs::setupTwiceBringsOneDialogForward()
{
    UiHarness h;
    h.form->show();
    // Triggering Setup again after hide must reuse and show the same dialog rather than add a
    // second child. Moderation is triggered twice while already open, and it too must stay a
    // single child.
    h.form->mnuSetup()->trigger();
    SetupDialog* first = h.form->setupDialog();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    first->hide();
    h.form->mnuSetup()->trigger();
    QCOMPARE(h.form->setupDialog(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(h.form->findChildren<SetupDialog*>().size(), 1);

    h.form->mnuMod()->trigger();
    h.form->mnuMod()->trigger();
    QCOMPARE(h.form->findChildren<ModerationDialog*>().size(), 1);
    QVERIFY(h.form->modDialog()->isVisible());
}

void TestDialogs::unsavedTriggerIsLiveAndCancelReverts()
{
    // The harness string is the ini text the store starts with.
    UiHarness h("[Main]\nTrigger=!\n");
    h.form->mnuSetup()->trigger();
    QLineEdit* trigger = h.form->setupDialog()->txtTrigger();
    QCOMPARE(trigger->text(), QStringLiteral("!"));
    // Typing "#" over the selected "!" puts the trigger in force before any save. The bot's reply
    // therefore already names "#".
    trigger->selectAll();
    QTest::keyClicks(trigger, QStringLiteral("#"));
    h.talk(QStringLiteral("Bob"), QStringLiteral("?trigger"));
    QCOMPARE(h.client.sent().value(0), QStringLiteral("My trigger is [#]"));
    QCOMPARE(h.bot->triggerText(), QStringLiteral("#"));

    // Cancel clears the form's pointer at once, but the widget itself goes only when deferred
    // deletes run. That is why findChildren is checked after deferredDeletes. The trigger then
    // returns to the stored "!", and the file still holds only that line.
    h.form->setupDialog()->cancelButton()->click();
    QVERIFY(!h.form->setupDialog());
    UiHarness::deferredDeletes();
    QVERIFY(h.form->findChildren<SetupDialog*>().isEmpty());
    h.talk(QStringLiteral("Bob"), QStringLiteral("?trigger"));
    QCOMPARE(h.client.sent().value(1), QStringLiteral("My trigger is [!]"));
    QCOMPARE(h.sectionLines(QStringLiteral("Main")), QStringList{QStringLiteral("Trigger=!")});
}

void TestDialogs::closeBoxDropsTheEdits()
{
    UiHarness h("[Mod]\nIPBans=0\n");
    h.form->mnuMod()->trigger();
    // A click on an unticked box turns the switch on in the bot straight away.
    h.form->modDialog()->checkBox(ModSettings::IPBans)->click();
    QVERIFY(h.bot->settings().mod().isOn(ModSettings::IPBans));
    const QByteArray before = h.fileBytes();
    // The close box acts like Cancel: the settings unload, the switch goes back off and the file
    // bytes stay identical. Reopening therefore shows the box unticked.
    QVERIFY(h.form->modDialog()->close());
    QVERIFY(!h.bot->settings().isModLoaded());
    QVERIFY(!h.bot->settings().mod().isOn(ModSettings::IPBans));
    QCOMPARE(h.fileBytes(), before);

    h.form->mnuMod()->trigger();
    QCOMPARE(h.form->modDialog()->checkBox(ModSettings::IPBans)->checkState(), Qt::Unchecked);
}

void TestDialogs::triggerTypingIsLimitedButLongStoredTextLoadsWhole()
{
    UiHarness h("[Main]\nTrigger=ab\n[Mod]\nSpamCount=12\n");
    h.form->showSetup();
    QLineEdit* trigger = h.form->setupDialog()->txtTrigger();
    QCOMPARE(trigger->text(), QStringLiteral("ab"));
    // Typing is held to one character, yet "ab" from the file loads whole. Trace: "c" at the end
    // is refused, leaving "ab". Backspace leaves "a", and "zz" is refused because "a" is already
    // one long. Typing "xy" over the whole text keeps only "x", and that is what goes in force.
    trigger->end(false);
    QTest::keyClicks(trigger, QStringLiteral("c"));
    QCOMPARE(trigger->text(), QStringLiteral("ab"));
    QTest::keyClick(trigger, Qt::Key_Backspace);
    QTest::keyClicks(trigger, QStringLiteral("zz"));
    QCOMPARE(trigger->text(), QStringLiteral("a"));
    trigger->selectAll();
    QTest::keyClicks(trigger, QStringLiteral("xy"));
    QCOMPARE(trigger->text(), QStringLiteral("x"));
    QCOMPARE(h.bot->settings().setup().trigger(), QStringLiteral("x"));

    h.form->showMod();
    QLineEdit* spam = h.form->modDialog()->txtSpamCount();
    QCOMPARE(spam->text(), QStringLiteral("12"));
    // The spam count box has the same limit: "12" loads whole, and typing "45" over it leaves "4".
    spam->selectAll();
    QTest::keyClicks(spam, QStringLiteral("45"));
    QCOMPARE(spam->text(), QStringLiteral("4"));
    QCOMPARE(h.bot->settings().mod().spamCount(), QStringLiteral("4"));
}

void TestDialogs::saveWritesEveryKeyInOrder()
{
    UiHarness h;
    h.form->showSetup();
    SetupDialog* dialog = h.form->setupDialog();
    // The typing order here is not the file's order. The saved section puts Client and CDKey
    // before Home, and Plug between Trigger and BNLS. This shows the save writes a fixed key order
    // of its own.
    const QList<QPair<SetupSettings::Field, QString>> typed{
        {SetupSettings::Username, "user"},         {SetupSettings::Password, "pass word"},
        {SetupSettings::Server, "host:6112"},      {SetupSettings::Home, "Op Home"},
        {SetupSettings::Client, "war3"},           {SetupSettings::CDKey, "KEY-1"},
        {SetupSettings::Master, "Boss"},           {SetupSettings::Trigger, "."},
        {SetupSettings::Bnls, "bnls.example:9367"}};
    for (const auto& [field, text] : typed)
        QTest::keyClicks(dialog->textBox(field), text);
    // Each click on an unticked box stores 1 in force. Only in the file does Pace appear as
    // "Design" instead of 1.
    dialog->chkPlug()->click();
    QCOMPARE(h.bot->settings().setup().plug(), 1);
    dialog->chkReconnect()->click();
    QCOMPARE(h.bot->settings().setup().reconnect(), 1);
    dialog->chkLog()->click();
    QCOMPARE(h.bot->settings().setup().log(), 1);
    dialog->chkPace()->click();
    QCOMPARE(h.bot->settings().setup().designPace(), 1);
    dialog->saveButton()->click();

    QCOMPARE(h.writeErrors, 0);
    QCOMPARE(h.sectionLines(QStringLiteral("Main")),
             QStringList({"Username=user", "Password=pass word", "Server=host:6112", "Client=war3",
                          "CDKey=KEY-1", "Home=Op Home", "Master=Boss", "Trigger=.", "Plug=1",
                          "BNLS=bnls.example:9367", "Reconnect=1", "Log=1", "Pace=Design"}));
    // After a save, the setup settings are unloaded and the form holds no dialog.
    QVERIFY(!h.bot->settings().isSetupLoaded());
    QVERIFY(!h.form->setupDialog());

    // Saved with every box emptied: each key reads back empty, and Plug as "0".
    h.form->showSetup();
    dialog = h.form->setupDialog();
    for (const auto& [field, text] : typed) {
        QCOMPARE(dialog->textBox(field)->text(), text);
        dialog->textBox(field)->selectAll();
        QTest::keyClick(dialog->textBox(field), Qt::Key_Delete);
    }
    // Reconnect, Log and Pace reload ticked, so one click unticks each. On save they are written
    // as Reconnect=0, Log=0 and Pace=Server.
    QVERIFY(dialog->chkReconnect()->isChecked());
    QVERIFY(dialog->chkLog()->isChecked());
    QVERIFY(dialog->chkPace()->isChecked());
    dialog->chkPlug()->click();
    dialog->chkReconnect()->click();
    dialog->chkLog()->click();
    dialog->chkPace()->click();
    dialog->saveButton()->click();
    QCOMPARE(
        h.sectionLines(QStringLiteral("Main")),
        QStringList({"Username=", "Password=", "Server=", "Client=", "CDKey=", "Home=", "Master=",
                     "Trigger=", "Plug=0", "BNLS=", "Reconnect=0", "Log=0", "Pace=Server"}));
}

void TestDialogs::doneStoresEveryKeyInOrder()
{
    UiHarness h;
    h.form->showMod();
    ModerationDialog* dialog = h.form->modDialog();
    // Only NegBan, QuietTime and the spam count are touched. Every other Mod key is still written,
    // as 0, in the fixed order.
    dialog->checkBox(ModSettings::NegBan)->click();
    dialog->checkBox(ModSettings::QuietTime)->click();
    QTest::keyClicks(dialog->txtSpamCount(), QStringLiteral("5"));
    // Done is pressed with the space key, not a click, so keyboard activation must store the
    // section too.
    QTest::keyClick(dialog->doneButton(), Qt::Key_Space);

    QCOMPARE(h.writeErrors, 0);
    QCOMPARE(h.sectionLines(QStringLiteral("Mod")),
             QStringList({"IPBans=0", "QuietTime=1", "SpamBan=0", "SpamCount=5", "BotBan=0",
                          "PhraseBan=0", "-1 Ban=1", "Protection=0"}));
    // The file key is "-1 Ban", yet reading it back with the lower-case "-1 ban" still finds it.
    QCOMPARE(h.store.readIni(QStringLiteral("Mod"), QStringLiteral("-1 ban")), QStringLiteral("1"));
    QVERIFY(!h.bot->settings().isModLoaded());
    QVERIFY(!h.form->modDialog());
}

void TestDialogs::failedSaveReportsEachKey_data()
{
    QTest::addColumn<bool>("setup");
    QTest::addColumn<int>("keys");
    // One error is expected per key written: 13 for Setup and 8 for Moderation. These match the
    // line counts the two save tests above expect.
    QTest::newRow("setup") << true << 13;
    QTest::newRow("moderation") << false << 8;
}

void TestDialogs::failedSaveReportsEachKey()
{
    QFETCH(bool, setup);
    QFETCH(int, keys);
    UiHarness h("[Main]\nTrigger=!\n");
    // Making the file owner-read-only makes every key's write fail. Write permission is given back
    // at the end.
    QVERIFY(QFile::setPermissions(h.store.path(), QFileDevice::ReadOwner));
    const QByteArray before = h.fileBytes();
    QWidget* dialog = nullptr;
    if (setup) {
        h.form->showSetup();
        dialog = h.form->setupDialog();
        h.form->setupDialog()->saveButton()->click();
    } else {
        h.form->showMod();
        dialog = h.form->modDialog();
        h.form->modDialog()->doneButton()->click();
    }
    QCOMPARE(h.writeErrors, keys);
    // The first error box must be parented to the dialog that was being saved.
    QCOMPARE(h.errorParents.value(0), dialog);
    // Each box names the key it could not store and why.
    QVERIFY2(h.errorReasons.value(0).startsWith(setup ? "Username: " : "IPBans: "),
             qPrintable(h.errorReasons.value(0)));
    QVERIFY(h.errorReasons.value(0).contains(QLatin1String("read-only")));
    QCOMPARE(h.fileBytes(), before);
    // The dialog closes all the same.
    QVERIFY(setup ? !h.bot->settings().isSetupLoaded() : !h.bot->settings().isModLoaded());
    QVERIFY(!dialog->isVisible());
    QFile::setPermissions(h.store.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestDialogs::changesByTheBotShowInTheOpenDialog()
{
    // Plug=2 loads as a greyed, part-checked box.
    UiHarness h("[Main]\nPlug=2\n");
    h.form->showSetup();
    QCheckBox* plug = h.form->setupDialog()->chkPlug();
    QCOMPARE(plug->checkState(), Qt::PartiallyChecked);
    // Connect settles the greyed box to unticked and drops its third state. It also calls the
    // client's PlugOption with true.
    h.form->mnuConnect()->trigger();
    QCOMPARE(plug->checkState(), Qt::Unchecked);
    QVERIFY(!plug->isTristate());
    QVERIFY(h.client.calls.contains(RecordingClient::Call{QStringLiteral("PlugOption"), true}));

    // An unsaved tick is what the next Connect uses.
    plug->click();
    // After clearing the recorded calls, the next Connect follows the unsaved tick: the box stays
    // ticked and PlugOption gets false.
    h.client.calls.clear();
    h.form->mnuConnect()->trigger();
    QCOMPARE(plug->checkState(), Qt::Checked);
    QVERIFY(h.client.calls.contains(RecordingClient::Call{QStringLiteral("PlugOption"), false}));
}

void TestDialogs::spamLimitFilledByTheBotShows()
{
    // SpamBan is on but the file has no SpamCount.
    UiHarness h("[Mod]\nSpamBan=1\n");
    h.form->showMod();
    QLineEdit* spam = h.form->modDialog()->txtSpamCount();
    QVERIFY(spam->text().isEmpty());
    // Two lines from Bob make the bot fill the open box with "3", while the file still has no
    // SpamCount value.
    h.talk(QStringLiteral("Bob"), QStringLiteral("one"));
    h.talk(QStringLiteral("Bob"), QStringLiteral("two"));
    QCOMPARE(spam->text(), QStringLiteral("3"));
    QCOMPARE(h.store.readIni(QStringLiteral("Mod"), QStringLiteral("SpamCount")), QString());
}

void TestDialogs::greyedSwitchLoadsAndClearsOnClick()
{
    // Keys are written in lower case here and still load. ipbans=2 loads greyed and is not in
    // force, botban=1.4 loads ticked, and quiettime=7 loads unticked as a plain two-state box.
    UiHarness h("[Mod]\nipbans=2\nbotban=1.4\nquiettime=7\n");
    h.form->showMod();
    ModerationDialog* dialog = h.form->modDialog();
    QCheckBox* ip = dialog->checkBox(ModSettings::IPBans);
    QCOMPARE(ip->checkState(), Qt::PartiallyChecked);
    QVERIFY(!h.bot->settings().mod().isOn(ModSettings::IPBans));
    QCOMPARE(dialog->checkBox(ModSettings::BotBan)->checkState(), Qt::Checked);
    QCOMPARE(dialog->checkBox(ModSettings::QuietTime)->checkState(), Qt::Unchecked);
    QVERIFY(!dialog->checkBox(ModSettings::QuietTime)->isTristate());

    // From greyed a click ticks the box, and from then on it has two states only.
    ip->click();
    QCOMPARE(ip->checkState(), Qt::Checked);
    QVERIFY(h.bot->settings().mod().isOn(ModSettings::IPBans));
    // Two more clicks bring the box back to ticked with no greyed step between them. One last
    // click puts 0 in force.
    ip->click();
    ip->click();
    QCOMPARE(ip->checkState(), Qt::Checked);
    ip->click();
    QCOMPARE(h.bot->settings().mod().value(ModSettings::IPBans), 0);
}

// Both switches act now: they are changed like any other and stored.
void TestDialogs::phraseBanAndProtectionAreSwitches()
{
    UiHarness h("[Mod]\nPhraseBan=1\nProtection=0\n");
    h.form->showMod();
    ModerationDialog* dialog = h.form->modDialog();
    QCheckBox* phrase = dialog->checkBox(ModSettings::PhraseBan);
    QCheckBox* protection = dialog->checkBox(ModSettings::Protection);
    // Both boxes are enabled, and PhraseBan=1 loads ticked.
    QVERIFY(phrase->isEnabled());
    QVERIFY(protection->isEnabled());
    QCOMPARE(phrase->checkState(), Qt::Checked);
    // A real mouse click on Protection stores 1 in force and starts the lockdown at once.
    QTest::mouseClick(protection, Qt::LeftButton);
    QCOMPARE(h.bot->settings().mod().value(ModSettings::Protection), 1);
    QVERIFY(h.bot->protection().isLockdownOn()); // in force before "&Done"
    dialog->doneButton()->click();
    QVERIFY(h.sectionLines(QStringLiteral("Mod")).contains(QStringLiteral("PhraseBan=1")));
    QVERIFY(h.sectionLines(QStringLiteral("Mod")).contains(QStringLiteral("Protection=1")));
}

void TestDialogs::typedLimitsThatMeanNothingAreRefused_data()
{
    // Columns: the limit as an int, the text typed, and a fragment the refusal label must contain.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("zero") << int(ModSettings::TalkFlood) << "0:8"
                          << "catches nothing";
    QTest::newRow("negative") << int(ModSettings::RepeatFlood) << "-3:10"
                              << "negative";
    QTest::newRow("not N:T") << int(ModSettings::JoinFlood) << "6"
                             << "not N:T";
    QTest::newRow("over a day") << int(ModSettings::TalkFlood) << "5:90000"
                                << "a day";
    QTest::newRow("minutes zero") << int(ModSettings::LockdownMinutes) << "0"
                                  << "at least";
}

// A refused value is not put in force; the reason shows; leaving the box brings back the
// value in force. A sound value is in force at once.
void TestDialogs::typedLimitsThatMeanNothingAreRefused()
{
    QFETCH(int, limit);
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    // The data column holds an int, so it is turned back into ModSettings::Limit here.
    const auto which = ModSettings::Limit(limit);
    UiHarness h;
    h.form->showMod();
    ModerationDialog* dialog = h.form->modDialog();
    QLineEdit* box = dialog->limitBox(which);
    QVERIFY(box);
    QVERIFY(!box->objectName().isEmpty());
    // The sound value is "7" for the lockdown minutes and "4:9" for the other limits. Typed first,
    // it is in force straight away and no refusal shows.
    const QString sound =
        which == ModSettings::LockdownMinutes ? QStringLiteral("7") : QStringLiteral("4:9");
    box->setFocus();
    QTest::keyClicks(box, sound);
    QCOMPARE(h.bot->settings().mod().limit(which), sound);
    QVERIFY(dialog->refusalLabel()->text().isEmpty());
    // editingFinished is emitted directly instead of moving focus. The first emit settles the
    // sound value as the one to return to, and the second, after the refused text, must put it
    // back in the box.
    Q_EMIT box->editingFinished();
    box->selectAll();
    QTest::keyClicks(box, typed);
    QVERIFY2(dialog->refusalLabel()->text().contains(reason),
             qPrintable(dialog->refusalLabel()->text()));
    // Besides the reason, the label names the key of the refused limit.
    QVERIFY(dialog->refusalLabel()->text().contains(ModSettings::key(which)));
    Q_EMIT box->editingFinished();
    QCOMPARE(box->text(), sound);
    QCOMPARE(h.bot->settings().mod().limit(which), sound);
}

// A file that never had the limits gets none on "&Done"; a limit set is stored, and one
// cleared is stored empty (off).
void TestDialogs::limitsAreStoredOnlyWhenSet()
{
    UiHarness h("[Mod]\nRepeatFlood=3:10\n");
    h.form->showMod();
    ModerationDialog* dialog = h.form->modDialog();
    QCOMPARE(dialog->limitBox(ModSettings::RepeatFlood)->text(), QStringLiteral("3:10"));
    QTest::keyClicks(dialog->limitBox(ModSettings::TalkFlood), QStringLiteral("5:8"));
    // clear() does not emit textEdited, so the signal is emitted by hand for the dialog to take
    // the clearing as an edit.
    dialog->limitBox(ModSettings::RepeatFlood)->clear();
    Q_EMIT dialog->limitBox(ModSettings::RepeatFlood)->textEdited(QString());
    dialog->doneButton()->click();
    // TalkFlood is stored as typed and the cleared RepeatFlood is stored empty. JoinFlood and
    // LockdownMinutes, never set, get no line at all.
    const QStringList lines = h.sectionLines(QStringLiteral("Mod"));
    QVERIFY(lines.contains(QStringLiteral("TalkFlood=5:8")));
    QVERIFY(lines.contains(QStringLiteral("RepeatFlood=")));
    QVERIFY(!lines.join(u' ').contains(QStringLiteral("JoinFlood")));
    QVERIFY(!lines.join(u' ').contains(QStringLiteral("LockdownMinutes")));
}

// The bot's own lockdown: the box shows ticked with a note, the file keeps the switch off,
// and unticking ends the lockdown.
void TestDialogs::lockdownByTheBotShowsTickedWithANote()
{
    UiHarness h("[Mod]\nJoinFlood=2:10\n");
    h.form->showMod();
    ModerationDialog* dialog = h.form->modDialog();
    QCheckBox* protection = dialog->checkBox(ModSettings::Protection);
    QVERIFY(!protection->isChecked());
    QVERIFY(dialog->lockdownNote()->text().isEmpty());
    // With JoinFlood=2:10, two joins in a row bring on the bot's own lockdown.
    Q_EMIT h.client.OnUserJoined(ChatUser{.name = QStringLiteral("Ann"), .flags = 0, .ping = 40});
    Q_EMIT h.client.OnUserJoined(ChatUser{.name = QStringLiteral("Bob"), .flags = 0, .ping = 40});
    QVERIFY(h.bot->protection().isLockdownByBot());
    QVERIFY(protection->isChecked());
    QVERIFY(dialog->lockdownNote()->text().contains(QStringLiteral("by the bot")));
    // The box shows ticked, but the Protection value in force stays 0.
    QCOMPARE(h.bot->settings().mod().value(ModSettings::Protection), 0);
    // A click unticks the box, ends the bot's lockdown, clears the note and logs "Protection off"
    // to the console.
    QTest::mouseClick(protection, Qt::LeftButton);
    QVERIFY(!h.bot->protection().isLockdownByBot());
    QVERIFY(!protection->isChecked());
    QVERIFY(dialog->lockdownNote()->text().isEmpty());
    QVERIFY(h.bot->console().plainText().contains(QStringLiteral("Protection off")));
}

void TestDialogs::setupDesign()
{
    UiHarness h;
    h.form->showSetup();
    SetupDialog* d = h.form->setupDialog();
    const Twips& tw = h.form->twips();
    QCOMPARE(d->windowTitle(), QStringLiteral("Setup"));
    // A fixed-size tool window with no minimise or maximise buttons and a black background.
    QCOMPARE(d->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!(d->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QCOMPARE(d->size(), tw.size(1440, 7515));
    QCOMPARE(d->palette().color(QPalette::Window), QColor(Qt::black));

    struct Box
    {
        const char* name;
        QRect rect;
    };
    // The list order is also the tab order, which does not follow the vertical positions. txtBnls,
    // at 6120, comes before Command1 and Command2 at 5280 and 5520, and chkPlug, at 4920, follows
    // them.
    const QList<Box> boxes{
        {"txtUsername", tw.rect(120, 360, 1215, 285)},
        {"txtPassword", tw.rect(120, 960, 1215, 285)},
        {"txtServer", tw.rect(120, 1560, 1215, 285)},
        {"txtHome", tw.rect(120, 2160, 1215, 285)},
        {"txtClient", tw.rect(120, 2760, 1215, 285)},
        {"txtCDKey", tw.rect(120, 3360, 1215, 285)},
        {"txtMaster", tw.rect(120, 3960, 1215, 285)},
        {"txtTrigger", tw.rect(120, 4560, 495, 285)},
        {"txtBnls", tw.rect(120, 6120, 1215, 285)},
        {"Command1", tw.rect(120, 5280, 1215, 255)},
        {"Command2", tw.rect(120, 5520, 1215, 255)},
        {"chkPlug", tw.rect(120, 4920, 1215, 255)},
        {"chkReconnect", tw.rect(120, 6480, 1215, 255)},
        {"chkLog", tw.rect(120, 6810, 1215, 255)},
        {"chkPace", tw.rect(120, 7140, 1215, 255)},
    };
    // Also the tab order: the boxes top to bottom, "&Save", "&Cancel", "Bot Plug", and
    // "Reconnect", "Log" and "Design pace" below them all.
    QWidget* previous = nullptr;
    for (const Box& box : boxes) {
        auto* widget = d->findChild<QWidget*>(QLatin1String(box.name));
        QVERIFY2(widget, box.name);
        QCOMPARE(widget->geometry(), box.rect);
        if (previous)
            QCOMPARE(UiHarness::nextTabStop(previous), widget);
        previous = widget;
    }
    QCOMPARE(d->saveButton()->text(), QStringLiteral("&Save"));
    QCOMPARE(d->cancelButton()->text(), QStringLiteral("&Cancel"));
    QCOMPARE(d->chkPlug()->text(), QStringLiteral("Bot Plug"));
    QCOMPARE(d->chkReconnect()->text(), QStringLiteral("Reconnect"));
    QVERIFY(!d->chkReconnect()->isTristate());
    QCOMPARE(d->chkLog()->text(), QStringLiteral("Log"));
    QCOMPARE(d->chkPace()->text(), QStringLiteral("Design pace"));
    QVERIFY(!d->chkPace()->isTristate());
    // The password box shows its text in the clear.
    QCOMPARE(d->textBox(SetupSettings::Password)->echoMode(), QLineEdit::Normal);
    // Label7 carries the master caption in red, and Label8, by the trigger, fills its own
    // background.
    auto* master = d->findChild<QLabel*>(QStringLiteral("Label7"));
    QCOMPARE(master->text(), QStringLiteral("Bot Master"));
    QCOMPARE(master->palette().color(QPalette::WindowText), QColor(Qt::red));
    auto* triggerLabel = d->findChild<QLabel*>(QStringLiteral("Label8"));
    QVERIFY(triggerLabel->autoFillBackground());
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("Label9"))->text(), QStringLiteral("BNLS"));
}

void TestDialogs::modDesign()
{
    UiHarness h;
    h.form->showMod();
    ModerationDialog* d = h.form->modDialog();
    const Twips& tw = h.form->twips();
    QCOMPARE(d->windowTitle(), QStringLiteral("Moderation"));
    QCOMPARE(d->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    // The design's window, with the protection limits in rows below it.
    QCOMPARE(d->size(), tw.size(2265, 5130));

    struct Item
    {
        const char* name;
        const char* caption;
        QRect rect;
    };
    // In tab order.
    const QList<Item> items{
        {"chkIPBans", "IPBans", tw.rect(120, 120, 1215, 255)},
        {"chkQuietTime", "QuietTime", tw.rect(120, 360, 1215, 255)},
        {"chkSpamBan", "SpamBan", tw.rect(120, 600, 1215, 255)},
        {"chkBotBan", "BotBan", tw.rect(120, 840, 1215, 255)},
        {"chkPhraseBan", "PhraseBan", tw.rect(120, 1080, 1215, 255)},
        {"chkNegBan", "-1 Ban", tw.rect(120, 1320, 1215, 255)},
        {"cmdDone", "&Done", tw.rect(120, 2280, 2055, 255)},
        {"txtSpamCount", "", tw.rect(1320, 360, 495, 285)},
        {"chkProtection", "Protection", tw.rect(120, 1560, 1215, 255)},
        {"txtTalkFlood", "", tw.rect(1380, 2640, 795, 285)},
        {"txtRepeatFlood", "", tw.rect(1380, 2985, 795, 285)},
        {"txtJoinFlood", "", tw.rect(1380, 3330, 795, 285)},
        {"txtLockdownMinutes", "", tw.rect(1380, 3675, 795, 285)},
    };
    QWidget* previous = nullptr;
    for (const Item& item : items) {
        auto* widget = d->findChild<QWidget*>(QLatin1String(item.name));
        QVERIFY2(widget, item.name);
        QCOMPARE(widget->geometry(), item.rect);
        // Only buttons have their caption checked. The empty captions of the line edits are never
        // compared.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QCOMPARE(button->text(), QLatin1String(item.caption));
        if (previous)
            QCOMPARE(UiHarness::nextTabStop(previous), widget);
        previous = widget;
    }
    // Label1 captions the spam count box above it.
    auto* label = d->findChild<QLabel*>(QStringLiteral("Label1"));
    QCOMPARE(label->text(), QStringLiteral("SpamCount"));
    QCOMPARE(label->geometry(), tw.rect(1320, 120, 855, 255));
    // Each limit's caption, its key's name, beside its box.
    for (const char* key : {"TalkFlood", "RepeatFlood", "JoinFlood", "LockdownMinutes"}) {
        // Object names are "lbl" or "txt" plus the key. Captions only need to line up with their
        // boxes: the vertical centres may differ by up to 2 pixels.
        auto* caption = d->findChild<QLabel*>(QStringLiteral("lbl") + QLatin1String(key));
        QVERIFY2(caption, key);
        QCOMPARE(caption->text(), QLatin1String(key));
        auto* box = d->findChild<QLineEdit*>(QStringLiteral("txt") + QLatin1String(key));
        QVERIFY(qAbs(caption->geometry().center().y() - box->geometry().center().y()) <= 2);
    }
    // The lockdown note and refusal labels must exist by these names, even while empty.
    QVERIFY(d->findChild<QLabel*>(QStringLiteral("lblLockdownNote")));
    QVERIFY(d->findChild<QLabel*>(QStringLiteral("lblRefused")));
}

void TestDialogs::setupNamesEveryProduct()
{
    UiHarness h;
    h.form->showSetup();
    SetupDialog* d = h.form->setupDialog();
    // The Client box's tooltip must list each of these product codes, and the CDKey tooltip must
    // mention W3XP.
    const QString products = d->textBox(SetupSettings::Client)->toolTip();
    for (const char* code : {"STAR", "SEXP", "W2BN", "D2DV", "D2XP", "WAR3", "W3XP"})
        QVERIFY2(products.contains(QLatin1String(code)), code);
    QVERIFY(d->textBox(SetupSettings::CDKey)->toolTip().contains(QStringLiteral("W3XP")));
}

// QTEST_MAIN builds a full QApplication here because the tests create widgets.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
