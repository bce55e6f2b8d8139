// The lists at work in the bot: safe users spared by every rule, banlisted users banned on
// entry and when already present, further masters, and the list commands with their
// whispered answers.
#include "BotFixture.h"
#include "lists/ListStore.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

// init builds a new BotFixture before each test function, so the sent lines a test checks are
// those of that test's bot and client only.
class TestListModeration : public QObject
{
    Q_OBJECT

    std::unique_ptr<BotFixture> m_f;

    // Dereferences the bot's list store without a check; every caller runs after init, which has
    // already called openLists.
    ListStore& lists() { return *m_f->bot->lists(); }
    // Adds an entry through the store directly rather than through a chat command. The store
    // answers with an empty string when it accepts the entry and with a message otherwise. A
    // failing QCOMPARE here returns from this helper only, so the calling test records the failure
    // and goes on.
    void add(ListKind kind, const QString& pattern, const QString& reason = {})
    {
        ListEntry entry;
        entry.kind = kind;
        entry.pattern = pattern;
        entry.reason = reason;
        QCOMPARE(lists().add(entry), QString());
    }
    // Emits a talk line as the client would, then drains the bot's send queue, so whatever the bot
    // answered is already in client.sent() when the caller compares.
    void say(const QString& name, const QString& text)
    {
        emit m_f->client.OnUserTalk(ChatUser{.name = name}, text);
        m_f->drainQueue();
    }
    // Does for a join what say does for talk. Flags and ping default to 0; the safe-user test
    // passes 16 and -1 while NegBan and BotBan are on.
    void join(const QString& name, qint32 flags = 0, qint32 ping = 0)
    {
        emit m_f->client.OnUserJoined(ChatUser{.name = name, .flags = flags, .ping = ping});
        m_f->drainQueue();
    }
    // Path of the bot's default list database in the fixture directory. Tests open a second
    // ListStore on it to act as another bot sharing the same file.
    QString database() const { return m_f->dir.filePath(QStringLiteral("corvane.db")); }

private Q_SLOTS:
    // The settings are written before restart so the restarted bot reads them, and openLists must
    // succeed before any test adds entries. The 50 ms present-check delay keeps the QTRY waits for
    // users already present short.
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->set("Main", "Trigger", "!");
        m_f->set("Main", "Master", "Boss");
        // No "/quota" on entering a channel: the lines sent are the lists' alone.
        m_f->set("Main", "Pace", "Design");
        m_f->restart();
        m_f->bot->start(Layout{});
        QVERIFY(m_f->bot->openLists());
        m_f->bot->setPresentCheckDelay(50);
    }

    void defaultDatabaseIsBesideTheSettings()
    {
        // Setting Lists/Database after start changes listsLocation at once, without a restart, and
        // the value comes back exactly as written.
        QCOMPARE(m_f->bot->listsLocation(), database());
        m_f->set("Lists", "Database", "postgresql://u:p@127.0.0.1:5/x");
        QCOMPARE(m_f->bot->listsLocation(), QStringLiteral("postgresql://u:p@127.0.0.1:5/x"));
    }

    // No rule bans or whispers a safe user, the banlist included; the configured master
    // and the bot itself are always safe.
    void safeUsersAreSparedByEveryRule_data()
    {
        // Three kinds of safe name. The first is matched by the safelist pattern friend* despite
        // its capital F. The second is matched through the part after the '*'. The third is the
        // configured master.
        QTest::addColumn<QString>("name");
        QTest::newRow("safelisted pattern") << "FriendOne";
        QTest::newRow("account of a character") << "Hero*FriendTwo";
        QTest::newRow("configured master") << "Boss";
    }
    void safeUsersAreSparedByEveryRule()
    {
        QFETCH(QString, name);
        // The banlist pattern *o* matches all three names (FriendOne, Hero*FriendTwo, Boss) and
        // also Foe. Any ban of the safe user would therefore come from the banlist or from one of
        // the four rules switched on below; the empty sent list shows that none of them fired.
        add(ListKind::Safelist, QStringLiteral("friend*"));
        add(ListKind::Banlist, QStringLiteral("*o*"));
        ModSettings& mod = m_f->bot->settings().mod();
        for (auto s : {ModSettings::NegBan, ModSettings::BotBan, ModSettings::QuietTime,
                       ModSettings::SpamBan})
            mod.setValue(s, 1);
        // These are the same flags and ping that the later Foe join uses, so identical entry
        // values lead to a ban only for the name that is not safe.
        join(name, 16, -1);
        // Six lines from the safe user while SpamBan and QuietTime are on.
        for (int i = 0; i < 6; ++i)
            say(name, QStringLiteral("line %1").arg(i));
        // wildBan on the name's first two letters ("Fr", "He" or "Bo") must report zero users
        // banned.
        QCOMPARE(m_f->bot->wildBan(name.left(2), QStringLiteral("Right")), 0);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList());
        // Someone else the banlist names is banned, once, by the banlist alone.
        join(QStringLiteral("Foe"), 16, -1);
        // Foe gets exactly one line, carrying the banlist's reason, although NegBan and BotBan are
        // still on for the same join values.
        QCOMPARE(m_f->client.sent(), QStringList{QStringLiteral("/ban Foe Banlist")});
    }

    void banlistBansOnEntry_data()
    {
        // The rows cover several cases: the pattern matched regardless of letter case, ? and *
        // acting as wildcards, and the entry's reason replacing the default Banlist. They also
        // show the account after '*' being matched but not the character name before it. Finally,
        // an over-long reason is cut so the whole ban line is 160 characters: "/ban troll " takes
        // 11, leaving 149 of the 200 r's.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("plain, no reason") << "Troll"
                                          << ""
                                          << "TROLL" << QStringList{"/ban TROLL Banlist"};
        QTest::newRow("pattern with reason")
            << "tr?ll*"
            << "flooding again"
            << "TrollKing" << QStringList{"/ban TrollKing flooding again"};
        QTest::newRow("account of a character")
            << "troll"
            << ""
            << "Hero*Troll" << QStringList{"/ban Hero*Troll Banlist"};
        QTest::newRow("character name is not the account") << "hero"
                                                           << ""
                                                           << "Hero*Troll" << QStringList{};
        QTest::newRow("long reason cut to one line")
            << "troll" << QString(200, u'r') << "troll"
            << QStringList{"/ban troll " + QString(160 - 11, u'r')};
    }
    void banlistBansOnEntry()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, reason);
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        // For the row with no match, both the ban count and the entry's timesMatched stay 0; for
        // the other rows each rises by one per ban line sent. find is given the pattern exactly as
        // it was added.
        add(ListKind::Banlist, pattern, reason);
        join(name);
        QCOMPARE(m_f->client.sent(), lines);
        QCOMPARE(m_f->bot->banCount().count(), int(lines.size()));
        QCOMPARE(lists().list(ListKind::Banlist).find(pattern)->timesMatched, lines.size());
    }

    void expiredEntriesBanNobody()
    {
        // The kind is left at its default, which newEntriesBanUsersPresent shows acting as a
        // banlist entry. An expiry one second in the past is still accepted by add, but the entry
        // then matches no one.
        ListEntry entry;
        entry.pattern = QStringLiteral("Troll");
        entry.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
        QCOMPARE(lists().add(entry), QString());
        join(QStringLiteral("Troll"));
        QCOMPARE(m_f->client.sent(), QStringList());
    }

    // Users already there when the bot enters are checked against the banlist once their
    // list is in; the other entry rules keep to joins.
    void presentUsersAreCheckedAgainstTheBanlist()
    {
        // NegBan is on and Pinger is present with ping -1, yet only TrollA is banned: users found
        // present are checked against the banlist alone. Nothing goes out until the 50 ms delay
        // from init has run, which QTRY_COMPARE waits for by polling.
        add(ListKind::Banlist, QStringLiteral("troll*"));
        m_f->bot->settings().mod().setValue(ModSettings::NegBan, 1);
        emit m_f->client.OnChannelJoined(QStringLiteral("Home"), 0, QString());
        emit m_f->client.OnUserPresent(ChatUser{.name = QStringLiteral("Pinger"), .ping = -1});
        emit m_f->client.OnUserPresent(ChatUser{.name = QStringLiteral("TrollA"), .ping = 0});
        QCOMPARE(m_f->client.sent(), QStringList()); // not before the list is in
        QTRY_COMPARE(m_f->client.sent(), QStringList{QStringLiteral("/ban TrollA Banlist")});
    }

    // A join ends the list of users present at once.
    void aJoinEndsThePresentList()
    {
        add(ListKind::Banlist, QStringLiteral("troll*"));
        // With the delay raised to a minute, the timer cannot fire during the test. The ban of
        // TrollA can therefore only come from TrollB's join closing the present list, and TrollA's
        // line goes out ahead of the joiner's.
        m_f->bot->setPresentCheckDelay(60000);
        emit m_f->client.OnChannelJoined(QStringLiteral("Home"), 0, QString());
        emit m_f->client.OnUserPresent(ChatUser{.name = QStringLiteral("TrollA"), .ping = 0});
        join(QStringLiteral("TrollB"));
        QCOMPARE(m_f->client.sent(), (QStringList{QStringLiteral("/ban TrollA Banlist"),
                                                  QStringLiteral("/ban TrollB Banlist")}));
    }

    void commands_data()
    {
        // Each row is one line said to a fresh bot, so the expected lines are the whole of what it
        // sent. In the banlist add rows, the word after the pattern is read as a duration when it
        // looks like one (7d) and otherwise as the first word of the reason (spam). Pest, who is
        // no master, gets no answer at all, not even a refusal.
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        // Every answer is whispered to the speaker, who in each answered row is Boss.
        const QString w = QStringLiteral("/w Boss ");
        QTest::newRow("safelist add")
            << "Boss"
            << "!safelist add Friend*" << QStringList{w + "Added Friend* to the safelist."};
        QTest::newRow("banlist add with duration and reason")
            << "Boss"
            << "!banlist add Troll 7d flood and spam"
            << QStringList{w + "Added Troll to the banlist for 7d: flood and spam."};
        QTest::newRow("banlist add, reason only")
            << "Boss"
            << "!banlist add Troll spam" << QStringList{w + "Added Troll to the banlist: spam."};
        QTest::newRow("absurd duration")
            << "Boss"
            << "!banlist add Troll 400d x"
            << QStringList{w + "Not added: \"400d\" is longer than a year."};
        QTest::newRow("pattern matching everyone")
            << "Boss"
            << "!safelist add *?*"
            << QStringList{w + "Not added: \"*?*\" cannot be listed: it would match everyone."};
        QTest::newRow("del of what is not listed")
            << "Boss"
            << "!banlist del Nobody"
            << QStringList{w + "Not removed: \"Nobody\" is not on the banlist."};
        QTest::newRow("usage") << "Boss"
                               << "!safelist add"
                               << QStringList{w + "Usage: safelist add|del <pattern>"};
        QTest::newRow("master add")
            << "Boss"
            << "!master add Helper" << QStringList{w + "Added Helper to the masters."};
        QTest::newRow("master pattern")
            << "Boss"
            << "!master add Help*"
            << QStringList{w +
                           "Not added: \"Help*\" cannot be listed: a master is one account name, "
                           "without * or ?."};
        QTest::newRow("not a master") << "Pest"
                                      << "!banlist add Boss" << QStringList{};
        QTest::newRow("find nothing") << "Boss"
                                      << "!find Troll" << QStringList{w + "Troll is on no list."};
        // The phrase keeps the double blanks inside it, while the extra blank after add and the
        // blank at the end are dropped.
        QTest::newRow("phrase add keeps its blanks")
            << "Boss"
            << "!phrase add  buy  *  gold now "
            << QStringList{w + "Added buy  *  gold now to the phrases."};
        QTest::newRow("phrase of one word")
            << "Boss"
            << "!phrase add spam" << QStringList{w + "Added spam to the phrases."};
        QTest::newRow("phrase usage")
            << "Boss"
            << "!phrase add" << QStringList{w + "Usage: phrase add|del <text>"};
        QTest::newRow("phrase of wildcards")
            << "Boss"
            << "!phrase add * ?"
            << QStringList{w + "Not added: \"* ?\" cannot be listed: it would match everyone."};
        QTest::newRow("phrase del of what is not listed")
            << "Boss"
            << "!phrase del buy gold"
            << QStringList{w + "Not removed: \"buy gold\" is not on the phrases."};
        QTest::newRow("phrase from no master") << "Pest"
                                               << "!phrase add buy gold" << QStringList{};
    }
    void commands()
    {
        QFETCH(QString, speaker);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        say(speaker, text);
        QCOMPARE(m_f->client.sent(), lines);
    }

    void commandsChangeTheLists()
    {
        // "2h" is read as the duration and "flood" as the reason. The expiry is checked below as
        // 7200 seconds from now, give or take a minute for the time the test takes.
        say(QStringLiteral("Boss"), QStringLiteral("!banlist add Troll* 2h flood"));
        // The pattern is stored as Troll* but found with troll*, so list lookups ignore letter
        // case.
        const ListEntry* entry = lists().list(ListKind::Banlist).find(QStringLiteral("troll*"));
        QVERIFY(entry);
        QCOMPARE(entry->reason, QStringLiteral("flood"));
        QCOMPARE(entry->addedBy, QStringLiteral("Boss"));
        QVERIFY(entry->expiresAt);
        QVERIFY(qAbs(QDateTime::currentDateTimeUtc().secsTo(*entry->expiresAt) - 7200) < 60);
        say(QStringLiteral("Boss"), QStringLiteral("!safelist add TrollFriend"));
        // Clears the recorded calls so the single line checked next is the find reply, not the
        // earlier whispers.
        m_f->client.calls.clear();
        say(QStringLiteral("Boss"), QStringLiteral("!find trollfriend"));
        const QStringList sent = m_f->client.sent();
        QCOMPARE(sent.size(), 1);
        // The reply starts with the queried text as typed (trollfriend). It then names each list
        // entry that matches it, with the stored pattern, and gives an expiring entry with its end
        // time.
        QVERIFY2(sent[0].startsWith(QStringLiteral("/w Boss trollfriend: ")), qPrintable(sent[0]));
        QVERIFY(sent[0].contains(QStringLiteral("safelist TrollFriend")));
        QVERIFY(sent[0].contains(QStringLiteral("banlist Troll* until ")));
        // The del with TROLL* empties the banlist, again without regard to case.
        say(QStringLiteral("Boss"), QStringLiteral("!banlist del TROLL*"));
        QVERIFY(lists().list(ListKind::Banlist).isEmpty());
    }

    // The phrases list is what PhraseBan looks for: a phrase said or emoted draws its ban
    // as soon as a master lists it, or another bot on the database does, and not after it
    // is removed. Safe users and masters are spared.
    void listedPhrasesDrawPhraseBan()
    {
        m_f->bot->settings().mod().setValue(ModSettings::PhraseBan, 1);
        add(ListKind::Safelist, QStringLiteral("Friend*"));
        add(ListKind::Masters, QStringLiteral("Helper"));
        // Added through the command, so the bot's protection holds the phrase at once, as the size
        // check shows. The double blank is part of the phrase.
        say(QStringLiteral("Boss"), QStringLiteral("!phrase add visit  *.example"));
        QCOMPARE(m_f->bot->protection().phrases().size(), 1);
        m_f->client.calls.clear();
        // A safelisted name, a listed master and the configured master say the phrase in another
        // letter case, and an emote from another safelisted name follows; none of them draws a
        // ban.
        for (const char* name : {"FriendA", "Helper", "Boss"})
            say(QLatin1String(name), QStringLiteral("VISIT  gold.example"));
        emit m_f->client.OnUserEmote(ChatUser{.name = QStringLiteral("FriendB")},
                                     QStringLiteral("visit  x.example"));
        // Adman's line holds the phrase among other words and in mixed case. It is the only line
        // banned, and the ban carries the reason Phrase Ban.
        say(QStringLiteral("Adman"), QStringLiteral("please Visit  GOLD.example now"));
        QCOMPARE(m_f->client.sent(), QStringList{QStringLiteral("/ban Adman Phrase Ban")});

        m_f->client.calls.clear();
        // A second store on the same database file plays another bot. The phrase it adds reaches
        // this bot's protection within ten seconds, with QTRY polling until the phrase count is 2.
        ListStore other(database());
        QVERIFY(other.open());
        ListEntry entry;
        entry.kind = ListKind::Phrases;
        entry.pattern = QStringLiteral("cheap g?ld");
        QCOMPARE(other.add(entry), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_f->bot->protection().phrases().size() == 2, 10000);
        emit m_f->client.OnUserEmote(ChatUser{.name = QStringLiteral("Seller")},
                                     QStringLiteral("CHEAP GOLD"));
        // The emote is emitted directly rather than through say, so the queue is drained here
        // before the comparison.
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{QStringLiteral("/ban Seller Phrase Ban")});

        m_f->client.calls.clear();
        // Deletion names the phrase with its inner double blank. Afterwards, the same line from
        // Adman2 draws no ban.
        say(QStringLiteral("Boss"), QStringLiteral("!phrase del visit  *.example"));
        QCOMPARE(m_f->client.sent(),
                 QStringList{QStringLiteral("/w Boss Removed visit  *.example from the phrases.")});
        m_f->client.calls.clear();
        say(QStringLiteral("Adman2"), QStringLiteral("visit  gold.example"));
        QCOMPARE(m_f->client.sent(), QStringList());
    }

    // During a lockdown everyone entering is banned but safe users, listed masters and the
    // bot; so with a join flood, which they do not count towards.
    void lockdownSparesSafeUsersAndMasters()
    {
        add(ListKind::Safelist, QStringLiteral("Friend*"));
        add(ListKind::Masters, QStringLiteral("Helper"));
        // Protection=1 puts every entry under lockdown. Of the four joins, the safelisted FriendA,
        // the listed master Helper and the configured master Boss pass, and only Stranger is
        // banned.
        m_f->bot->settings().mod().setValue(ModSettings::Protection, 1);
        for (const char* name : {"FriendA", "Helper", "Boss", "Stranger"})
            join(QLatin1String(name));
        QCOMPARE(m_f->client.sent(), QStringList{QStringLiteral("/ban Stranger Protection")});
    }

    // A listed master is obeyed like the configured one, the five master commands
    // included, but cannot change the masters.
    void listedMastersAreObeyed()
    {
        say(QStringLiteral("Boss"), QStringLiteral("!master add Helper"));
        m_f->client.calls.clear();
        // Helper is obeyed when written as helper, so listed masters match regardless of letter
        // case; the configured master, as the master-command tests show, must match exactly.
        say(QStringLiteral("helper"), QStringLiteral("!say hi"));
        say(QStringLiteral("Helper"), QStringLiteral("!banlist add Troll"));
        // Helper may use the list commands but is refused on master add, with the whisper expected
        // below.
        say(QStringLiteral("Helper"), QStringLiteral("!master add Other"));
        QCOMPARE(m_f->client.sent(),
                 (QStringList{QStringLiteral("hi"),
                              QStringLiteral("/w Helper Added Troll to the banlist."),
                              QStringLiteral("/w Helper Only the configured master may change "
                                             "the masters.")}));
        // Once Boss removes Helper, Helper's !say gets no reply.
        say(QStringLiteral("Boss"), QStringLiteral("!master del Helper"));
        m_f->client.calls.clear();
        say(QStringLiteral("Helper"), QStringLiteral("!say hi"));
        QCOMPARE(m_f->client.sent(), QStringList());
    }

    // A new banlist entry bans the users present it names, whether it came through this
    // bot's command or from another bot on the same database.
    void newEntriesBanUsersPresent()
    {
        // TrollA and Friendly are present because they joined before any entry existed. The ban of
        // TrollA goes out before the whisper that confirms the add.
        join(QStringLiteral("TrollA"));
        join(QStringLiteral("Friendly"));
        say(QStringLiteral("Boss"), QStringLiteral("!banlist add troll*"));
        QCOMPARE(m_f->client.sent(),
                 (QStringList{QStringLiteral("/ban TrollA Banlist"),
                              QStringLiteral("/w Boss Added troll* to the banlist.")}));
        m_f->client.calls.clear();
        // An entry written through a second store on the same file, with the default kind and the
        // reason "shared", bans Friendly once this bot sees it. The comma expression drains the
        // queue before each QTRY check, so a ban line waiting in the queue reaches sent().
        ListStore other(database());
        QVERIFY(other.open());
        ListEntry entry;
        entry.pattern = QStringLiteral("friend*");
        entry.reason = QStringLiteral("shared");
        QCOMPARE(other.add(entry), QString());
        QTRY_VERIFY_WITH_TIMEOUT((m_f->drainQueue(), m_f->client.sent().contains(
                                                         QStringLiteral("/ban Friendly shared"))),
                                 10000);
    }

    // A database the bot cannot use: one red line, the master's change refused with the
    // reason, and the bot goes on.
    void unusableDatabaseRefusesChanges()
    {
        // A directory named like a database makes openLists fail. The first segment of the last
        // console line is then red and says the path is not a regular file.
        QVERIFY(QDir().mkdir(m_f->dir.filePath(QStringLiteral("folder.db"))));
        QVERIFY(!m_f->bot->openLists(m_f->dir.filePath(QStringLiteral("folder.db"))));
        QCOMPARE(m_f->lastLine().value(0).colour, Palette::Red);
        QVERIFY(m_f->lastLine().value(0).text.contains(QStringLiteral("not a regular file")));
        // The master's add is refused by a whisper that gives the store's reason after the colon.
        // !say still works afterwards, so the bot keeps running without its lists.
        say(QStringLiteral("Boss"), QStringLiteral("!banlist add Troll"));
        const QStringList sent = m_f->client.sent();
        QCOMPARE(sent.size(), 1);
        QVERIFY2(
            sent[0].startsWith(QStringLiteral("/w Boss Not added: the lists cannot be changed: ")),
            qPrintable(sent[0]));
        say(QStringLiteral("Boss"), QStringLiteral("!say still here"));
        QCOMPARE(m_f->client.sent().last(), QStringLiteral("still here"));
    }
};

QTEST_MAIN(TestListModeration)
#include "tst_listmoderation.moc"
