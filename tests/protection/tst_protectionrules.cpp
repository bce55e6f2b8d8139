// The protection rules as tables of event sequences on a hand-driven clock: each row sets
// the rules, feeds talk, entries, clock ticks and switch changes, and lists what follows.
#include "protection/ProtectionRules.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace protection;

// Each checked slot with a _data partner runs once per row of its table. The other three check a
// property: many phrases, random phrases against a regular expression, and a bounded or
// stepped-back clock.
class TestProtectionRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rateLimits_data();
    void rateLimits();
    void lockdownMinutes_data();
    void lockdownMinutes();
    void phrases_data();
    void phrases();
    void manyPhrasesFindTheRightOne();
    void phraseMatcherAgreesWithARegularExpression();
    void events_data();
    void events();
    void rememberedUsersAreBounded();
    void clockSteppingBackIsNoTimePassing();
};

// Rows give the text, the limit expected from it and whether it is refused. Together they set the
// accepted range: count 2 to 100 and seconds 1 to 86400. A refused text always yields 0:0.
void TestProtectionRules::rateLimits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("refused");
    // Empty or blank text turns the rule off without being refused.
    QTest::newRow("empty is off") << "" << 0 << 0 << false;
    QTest::newRow("blanks are off") << "  " << 0 << 0 << false;
    QTest::newRow("plain") << "5:8" << 5 << 8 << false;
    QTest::newRow("blanks around") << " 3 : 10 " << 3 << 10 << false;
    QTest::newRow("a whole day") << "2:86400" << 2 << 86400 << false;
    QTest::newRow("most lines") << "100:1" << 100 << 1 << false;
    QTest::newRow("zero count") << "0:8" << 0 << 0 << true;
    QTest::newRow("zero seconds") << "5:0" << 0 << 0 << true;
    QTest::newRow("negative count") << "-5:8" << 0 << 0 << true;
    QTest::newRow("negative seconds") << "5:-8" << 0 << 0 << true;
    // A count of one is refused, because one line alone cannot be a flood.
    QTest::newRow("one line is no flood") << "1:8" << 0 << 0 << true;
    QTest::newRow("too many lines") << "101:8" << 0 << 0 << true;
    QTest::newRow("over a day") << "5:86401" << 0 << 0 << true;
    QTest::newRow("no colon") << "5" << 0 << 0 << true;
    QTest::newRow("two colons") << "5:8:1" << 0 << 0 << true;
    QTest::newRow("words") << "five:eight" << 0 << 0 << true;
    QTest::newRow("fraction") << "5.5:8" << 0 << 0 << true;
    // A number too large for int is refused rather than wrapping to some other value.
    QTest::newRow("huge") << "5:99999999999999999999" << 0 << 0 << true;
    QTest::newRow("missing half") << ":8" << 0 << 0 << true;
}

void TestProtectionRules::rateLimits()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(int, seconds);
    QFETCH(bool, refused);
    const ParsedLimit parsed = parseRateLimit(text);
    // isSound() must be false exactly for the refused rows.
    QCOMPARE(!parsed.isSound(), refused);
    QCOMPARE(parsed.limit.count, count);
    QCOMPARE(parsed.limit.seconds, seconds);
    // A refused text leaves the limit off, and the refusal message quotes the text, e.g. "5:0", so
    // the user sees what was wrong.
    if (refused) {
        QVERIFY(!parsed.limit.isOn());
        QVERIFY2(parsed.refusal.contains(text), qPrintable(parsed.refusal));
    }
}

// Accepted range is 1 to 1440 minutes; empty text and every refused text give the default of 5.
void TestProtectionRules::lockdownMinutes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("refused");
    QTest::newRow("empty is the default") << "" << 5 << false;
    QTest::newRow("one") << "1" << 1 << false;
    QTest::newRow("a day") << "1440" << 1440 << false;
    // Zero is refused and falls back to 5, so a lockdown always ends by time.
    QTest::newRow("zero") << "0" << 5 << true;
    QTest::newRow("negative") << "-3" << 5 << true;
    QTest::newRow("over a day") << "1441" << 5 << true;
    QTest::newRow("words") << "ten" << 5 << true;
}

void TestProtectionRules::lockdownMinutes()
{
    QFETCH(QString, text);
    QFETCH(int, minutes);
    QFETCH(bool, refused);
    const ParsedMinutes parsed = parseLockdownMinutes(text);
    QCOMPARE(!parsed.isSound(), refused);
    QCOMPARE(parsed.minutes, minutes);
}

// "found" is the phrase as written in the list, or empty for no match. The rows show that a phrase
// may match anywhere inside the line and ignores case. They also show that "*" spans any run,
// including none, while "?" is exactly one character.
void TestProtectionRules::phrases_data()
{
    QTest::addColumn<QStringList>("phrases");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("found");
    // "!" is a phrase of a single character, found inside "hi!".
    const QStringList gold{"buy gold", "free*items", "w?w", "!"};
    QTest::newRow("plain, inside the line") << gold << "hey BUY GOLD now"
                                            << "buy gold";
    QTest::newRow("other case") << gold << "Buy Gold"
                                << "buy gold";
    QTest::newRow("not there") << gold << "buy some gold"
                               << "";
    QTest::newRow("star spans") << gold << "free epic items here"
                                << "free*items";
    QTest::newRow("star spans nothing") << gold << "freeitems"
                                        << "free*items";
    QTest::newRow("star keeps the order") << gold << "items free"
                                          << "";
    QTest::newRow("question is one character") << gold << "wow"
                                               << "w?w";
    QTest::newRow("question is not none") << gold << "ww"
                                          << "";
    QTest::newRow("question is not two") << gold << "wooow"
                                         << "";
    QTest::newRow("one character phrase") << gold << "hi!"
                                          << "!";
    QTest::newRow("empty line") << gold << ""
                                << "";
    // "a*?c" needs at least one character between a and c: "xxabcxx" has b, "ac" has none.
    QTest::newRow("star then question") << QStringList{"a*?c"} << "xxabcxx"
                                        << "a*?c";
    QTest::newRow("star needs room for question") << QStringList{"a*?c"} << "ac"
                                                  << "";
    // A scan that restarts only after the failed attempt would miss this: "aa" matches from the
    // first a, then the third character is a and not b, and the real match starts at the second a.
    QTest::newRow("backtrack after a false start") << QStringList{"aab"} << "aaab"
                                                   << "aab";
    // "ab" occurs twice before "cd"; either occurrence leads to a match.
    QTest::newRow("piece repeats in the line") << QStringList{"ab*cd"} << "ab ab xx cd"
                                               << "ab*cd";
    // Both "she" and "hers" occur in "ushers"; the row expects "she".
    QTest::newRow("pieces overlap") << QStringList{"she", "hers"} << "ushers"
                                    << "she";
    // "abc" starts along "abcx" and fails at d; "bc" ends inside that failed start and must still
    // be found.
    QTest::newRow("suffix piece found through the fail chain")
        << QStringList{"abcx", "bc"} << "abcd"
        << "bc";
    // Phrases made only of wildcards never match, even though "*" would match any line.
    QTest::newRow("only wildcards are left out") << QStringList{"*", "??"} << "anything"
                                                 << "";
    // Accents and case both fold: "ÉTÉ" matches "été".
    QTest::newRow("accents fold") << QStringList{"ÉTÉ"} << "en été"
                                  << "ÉTÉ";
}

void TestProtectionRules::phrases()
{
    QFETCH(QStringList, phrases);
    QFETCH(QString, line);
    QFETCH(QString, found);
    const PhraseMatcher matcher(phrases);
    QCOMPARE(matcher.match(line), found);
}

// A thousand phrases built from shared stems: each line finds exactly the one it holds.
void TestProtectionRules::manyPhrasesFindTheRightOne()
{
    // Phrase i is "spam<i>word*x<i%7>", e.g. i = 37 gives "spam37word*x2", since 37 % 7 is 2.
    QStringList phrases;
    for (int i = 0; i < 1000; ++i)
        phrases << QStringLiteral("spam%1word*x%2").arg(i).arg(i % 7);
    const PhraseMatcher matcher(phrases);
    // All 1000 phrases are distinct and all are kept.
    QCOMPARE(matcher.size(), 1000);
    // Steps of 37 check 28 phrases, i = 0 to 999. The upper-case line must name exactly phrase i,
    // and the line whose tail is shifted by one, e.g. x3 for i = 37, must match none.
    for (int i = 0; i < 1000; i += 37) {
        const QString line = QStringLiteral("hello SPAM%1WORD and x%2").arg(i).arg(i % 7);
        QCOMPARE(matcher.match(line), phrases[i]);
        QVERIFY(!matcher.matches(QStringLiteral("hello spam%1word and x%2").arg(i).arg(i % 7 + 1)));
    }
}

// Random phrase lists and lines over a small alphabet, so that pieces overlap and repeat:
// the matcher finds a phrase exactly when one of them, as a regular expression, is in the
// line, and the phrase it names is one of those.
void TestProtectionRules::phraseMatcherAgreesWithARegularExpression()
{
    // The regular expression stands for what a phrase promises: "*" becomes ".*", "?" becomes ".",
    // and every other character is escaped. Without anchors it matches anywhere in the line.
    auto toRegex = [](const QString& phrase) {
        QString pattern;
        for (QChar c : phrase)
            pattern += c == u'*'   ? QStringLiteral(".*")
                       : c == u'?' ? QStringLiteral(".")
                                   : QRegularExpression::escape(QString(c));
        return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    };
    // "A" only in phrases and "B" only in lines make case folding work in both directions. The
    // blank and the small alphabet make pieces overlap and repeat.
    const QString phraseAlphabet = QStringLiteral("abA*? ");
    const QString lineAlphabet = QStringLiteral("abB ");
    // Seeds are fixed, so a failing case is reproducible from its seed.
    for (quint32 seed = 1; seed <= 2000; ++seed) {
        QRandomGenerator random(seed);
        auto text = [&](const QString& alphabet, int maxLength) {
            QString t;
            const int length = int(random.bounded(maxLength + 1));
            for (int i = 0; i < length; ++i)
                t += alphabet[random.bounded(int(alphabet.size()))];
            return t;
        };
        QStringList phrases;
        // One to four phrases of up to five characters each; a phrase may be empty.
        const int count = 1 + int(random.bounded(4));
        for (int i = 0; i < count; ++i)
            phrases << text(phraseAlphabet, 5);
        const PhraseMatcher matcher(phrases);
        for (int l = 0; l < 20; ++l) {
            const QString line = text(lineAlphabet, 12);
            QStringList expected;
            for (const QString& phrase : phrases) {
                // A phrase that is empty or all wildcards is not expected to match, in line with
                // the "only wildcards are left out" row: any_of over an empty phrase is false.
                const bool plain = std::any_of(phrase.cbegin(), phrase.cend(),
                                               [](QChar c) { return c != u'*' && c != u'?'; });
                if (plain && toRegex(phrase).match(line).hasMatch())
                    expected << phrase;
            }
            const QString found = matcher.match(line);
            // The checks require agreement on whether anything matched, and that the named phrase
            // is one of those that match. Which phrase is named when several match is left open.
            QVERIFY2(found.isEmpty() == expected.isEmpty(),
                     qPrintable(phrases.join(u'|') + " in \"" + line + "\": " + found));
            QVERIFY(found.isEmpty() || expected.contains(found));
        }
    }
}

// settings: "talk=N:T repeat=N:T join=N:T minutes=M phrases=a|b phraseban safe=A|B"
// events: "<ms> talk <name> <text...>", "<ms> join <name>", "<ms> tick", "<ms> switch 0|1",
// "<ms> stop" (the operator unticks the bot's lockdown)
// outcome: for each event that led to something, "<event> <what>", what being
// "ban <name> <reason>", "on <users> <seconds>" or "off".
void TestProtectionRules::events_data()
{
    // Rows in the formats described above; "outcome" lists, in order, every result of every event.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("outcome");

    // Per-user flood.
    QTest::newRow("talk: N lines within T ban on the Nth")
        << "talk=3:10" << QStringList{"0 talk A x", "1000 talk A x", "2000 talk A x"}
        << QStringList{"2 ban A Flooding"};
    // Each user is counted alone: A's third line is event 4 and B's is event 5.
    QTest::newRow("talk: alternating spammers are both banned")
        << "talk=3:10" << QStringList{"0 talk A x",   "100 talk B y", "200 talk A x",
                                      "300 talk B y", "400 talk A x", "500 talk B y"}
        << QStringList{"4 ban A Flooding", "5 ban B Flooding"};
    QTest::newRow("talk: steady pace under the limit passes")
        << "talk=3:10"
        << QStringList{"0 talk A x", "5001 talk A x", "10002 talk A x", "15003 talk A x"}
        << QStringList{};
    // A line exactly T after another still counts as within the window.
    QTest::newRow("talk: exactly T apart is within")
        << "talk=2:10" << QStringList{"0 talk A x", "10000 talk A x"}
        << QStringList{"1 ban A Flooding"};
    // After the ban at event 1, each later line follows the previous one within 10 s (9000 − 200 =
    // 8800, 18000 − 9000 = 9000), so the burst never ends and no second ban comes.
    QTest::newRow("talk: one ban per burst")
        << "talk=2:10"
        << QStringList{"0 talk A x", "100 talk A x", "200 talk A x", "9000 talk A x",
                       "18000 talk A x"}
        << QStringList{"1 ban A Flooding"};
    // 10101 − 100 = 10001 ms of quiet exceeds 10 s, so events 2 and 3 form a new burst.
    QTest::newRow("talk: a new burst after a quiet gap bans again")
        << "talk=2:10"
        << QStringList{"0 talk A x", "100 talk A x", "10101 talk A x", "10200 talk A x"}
        << QStringList{"1 ban A Flooding", "3 ban A Flooding"};
    // The ban names the spelling of the line that caused it.
    QTest::newRow("talk: name case is one user")
        << "talk=2:10" << QStringList{"0 talk Pest x", "100 talk PEST x"}
        << QStringList{"1 ban PEST Flooding"};
    QTest::newRow("talk: safe users are not counted")
        << "talk=2:10 safe=Boss" << QStringList{"0 talk Boss x", "100 talk Boss x"}
        << QStringList{};
    QTest::newRow("talk: off") << "" << QStringList{"0 talk A x", "1 talk A x", "2 talk A x"}
                               << QStringList{};

    // Repeated text.
    QTest::newRow("repeat: all N are banned, the first ones too")
        << "repeat=3:10"
        << QStringList{"0 talk A buy gold", "1000 talk B Buy  GOLD", "2000 talk C  buy gold "}
        << QStringList{"2 ban A Repeat Flood", "2 ban B Repeat Flood", "2 ban C Repeat Flood"};
    // Only distinct users count towards a repeat flood.
    QTest::newRow("repeat: one user saying it thrice is no repeat flood")
        << "repeat=3:10" << QStringList{"0 talk A hi", "1 talk A hi", "2 talk A hi"}
        << QStringList{};
    // At 10001 the line said at 0 has left the window, so only two users remain.
    QTest::newRow("repeat: too slow")
        << "repeat=3:10" << QStringList{"0 talk A hi", "6000 talk B hi", "10001 talk C hi"}
        << QStringList{};
    // At event 1, A and B are banned. A at 200 and B at 9000 are already banned. C at 5000 joins
    // the same burst of "hi" and is banned alone.
    QTest::newRow("repeat: a latecomer in the burst is banned, nobody twice")
        << "repeat=2:10"
        << QStringList{"0 talk A hi", "100 talk B hi", "200 talk A hi", "5000 talk C hi",
                       "9000 talk B hi"}
        << QStringList{"1 ban A Repeat Flood", "1 ban B Repeat Flood", "3 ban C Repeat Flood"};
    // 20000 − 100 is more than 10 s, so the burst is over and C and D need their own two.
    QTest::newRow("repeat: after the burst the text starts afresh")
        << "repeat=2:10"
        << QStringList{"0 talk A hi", "100 talk B hi", "20000 talk C hi", "20100 talk D hi"}
        << QStringList{"1 ban A Repeat Flood", "1 ban B Repeat Flood", "3 ban C Repeat Flood",
                       "3 ban D Repeat Flood"};
    QTest::newRow("repeat: other texts do not count")
        << "repeat=2:10" << QStringList{"0 talk A hi", "100 talk B hello"} << QStringList{};
    QTest::newRow("repeat: safe users neither count nor are banned")
        << "repeat=2:10 safe=Boss" << QStringList{"0 talk Boss hi", "100 talk A hi"}
        << QStringList{};

    // Phrases.
    QTest::newRow("phrase: banned")
        << "phrases=buy*gold phraseban" << QStringList{"0 talk A BUY cheap GOLD"}
        << QStringList{"0 ban A Phrase Ban"};
    // Without "phraseban" a matching phrase leads to nothing.
    QTest::newRow("phrase: switch off")
        << "phrases=buy*gold" << QStringList{"0 talk A buy gold"} << QStringList{};
    QTest::newRow("phrase: safe user")
        << "phrases=gold phraseban safe=Boss" << QStringList{"0 talk Boss gold"} << QStringList{};
    QTest::newRow("phrase and flood on one line: one ban")
        << "phrases=gold phraseban talk=2:10" << QStringList{"0 talk A x", "100 talk A gold"}
        << QStringList{"1 ban A Phrase Ban"};

    // Join flood and lockdown.
    QTest::newRow("join: N entries start the lockdown and all N are banned")
        << "join=3:10 minutes=1"
        << QStringList{"0 join A", "1000 join B", "2000 join C", "3000 join D"}
        << QStringList{"2 on 3 10", "2 ban A Protection", "2 ban B Protection",
                       "2 ban C Protection", "3 ban D Protection"};
    // No three entries ever fall within 10 s: 10001 − 0 and 16002 − 6000 both exceed 10000.
    QTest::newRow("join: slower entries pass")
        << "join=3:10" << QStringList{"0 join A", "6000 join B", "10001 join C", "16002 join D"}
        << QStringList{};
    QTest::newRow("join: safe entries do not count")
        << "join=2:10 safe=Boss|Ally" << QStringList{"0 join Boss", "100 join Ally", "200 join A"}
        << QStringList{};
    // The last flood was at 100, so one minute later, at 60100, the lockdown ends: the tick at
    // 60099 is too early. C alone is then no flood.
    QTest::newRow("join: the bot's lockdown ends after the quiet minutes")
        << "join=2:10 minutes=1"
        << QStringList{"0 join A", "100 join B", "60099 tick", "60100 tick", "60200 join C"}
        << QStringList{"1 on 2 10", "1 ban A Protection", "1 ban B Protection", "3 off"};
    // D's entry at 50100 is a new flood and moves the end to 110100. C and D are banned because
    // the lockdown is on.
    QTest::newRow("join: a flood during the lockdown keeps it on")
        << "join=2:10 minutes=1"
        << QStringList{"0 join A",   "100 join B",  "50000 join C", "50100 join D",
                       "60100 tick", "110099 tick", "110100 tick"}
        << QStringList{"1 on 2 10",          "1 ban A Protection", "1 ban B Protection",
                       "2 ban C Protection", "3 ban D Protection", "6 off"};
    // A safe user entering during the lockdown is not banned.
    QTest::newRow("join: safe user enters during the lockdown")
        << "join=2:10 safe=Ally" << QStringList{"0 join A", "100 join B", "200 join Ally"}
        << QStringList{"1 on 2 10", "1 ban A Protection", "1 ban B Protection"};
    // A entering again at 200 is not banned a second time.
    QTest::newRow("join: one ban per user in a lockdown")
        << "join=2:10" << QStringList{"0 join A", "100 join B", "200 join A"}
        << QStringList{"1 on 2 10", "1 ban A Protection", "1 ban B Protection"};
    // The operator's switch bans every entry and has no end by time, even at tick 999999.
    // Switching it off is not reported as "off", and C then passes.
    QTest::newRow("switch: every entry is banned, no end by time")
        << "minutes=1" << QStringList{"0 switch 1",     "100 join A",       "999999 tick",
                                      "1000000 join B", "1000001 switch 0", "1000002 join C"}
        << QStringList{"1 ban A Protection", "3 ban B Protection"};
    // Unticking at event 2 reports "off", and C, alone at 30000, passes.
    QTest::newRow("stop: unticking ends the bot's lockdown")
        << "join=2:10" << QStringList{"0 join A", "100 join B", "200 stop", "30000 join C"}
        << QStringList{"1 on 2 10", "1 ban A Protection", "1 ban B Protection", "2 off"};
    // Expected here: no "off" is reported, and C passes after the switch is unticked.
    QTest::newRow("switch: unticking the operator's switch ends the bot's lockdown too")
        << "join=2:10"
        << QStringList{"0 join A", "100 join B", "150 switch 1", "200 switch 0", "30000 join C"}
        << QStringList{"1 on 2 10", "1 ban A Protection", "1 ban B Protection"};
    // Once the switch is ticked, the tick at 200000, long past one minute, ends nothing, and C is
    // banned at event 4.
    QTest::newRow("switch: ticking takes over the bot's lockdown")
        << "join=2:10 minutes=1"
        << QStringList{"0 join A", "100 join B", "150 switch 1", "200000 tick", "200100 join C"}
        << QStringList{"1 on 2 10", "1 ban A Protection", "1 ban B Protection",
                       "4 ban C Protection"};
}

void TestProtectionRules::events()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, events);
    QFETCH(QStringList, outcome);

    // The rules read this variable through the lambda by reference; each event sets it before the
    // call, so the clock moves only between events.
    Millis now = 0;
    ProtectionRules rules([&] { return now; });
    QStringList safe;
    bool switchOn = false;
    // Refusals are ignored here: only the parsed limit is applied.
    for (const QString& item : settings.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0);
        const QString value = item.section(u'=', 1);
        if (key == QLatin1String("talk"))
            rules.setTalkFlood(parseRateLimit(value).limit);
        else if (key == QLatin1String("repeat"))
            rules.setRepeatFlood(parseRateLimit(value).limit);
        else if (key == QLatin1String("join"))
            rules.setJoinFlood(parseRateLimit(value).limit);
        else if (key == QLatin1String("minutes"))
            rules.setLockdownMinutes(value.toInt());
        else if (key == QLatin1String("phrases"))
            rules.setPhrases(value.split(u'|'));
        else if (key == QLatin1String("phraseban"))
            rules.setPhraseBan(true);
        else if (key == QLatin1String("safe"))
            safe = value.split(u'|');
        else
            QFAIL(qPrintable("unknown setting " + key));
    }
    // Safe names compare without case.
    rules.setSafe([&](const QString& name) { return safe.contains(name, Qt::CaseInsensitive); });

    QStringList seen;
    for (qsizetype i = 0; i < events.size(); ++i) {
        // Splitting on single spaces keeps the talk text exact through section 3. For "2000 talk C
        // buy gold " the text is " buy gold ", leading and trailing blanks included.
        const QStringList words = events[i].split(u' ');
        now = words[0].toLongLong();
        const QString kind = words[1];
        Verdict verdict;
        if (kind == QLatin1String("talk"))
            verdict = rules.talk(words[2], events[i].section(u' ', 3));
        else if (kind == QLatin1String("join"))
            verdict = rules.entered(words[2]);
        else if (kind == QLatin1String("tick"))
            verdict = rules.tick();
        else if (kind == QLatin1String("stop"))
            verdict.lockdownEnded = rules.stopLockdown() == Lockdown::Change::Ended;
        else if (kind == QLatin1String("switch")) {
            switchOn = words[2] == QLatin1String("1");
            verdict.lockdownEnded = rules.setProtectionSwitch(switchOn) == Lockdown::Change::Ended;
        }
        // Within one event, results are recorded as off, then on, then bans, which is the order
        // the expected lists use.
        if (verdict.lockdownEnded)
            seen << QStringLiteral("%1 off").arg(i);
        if (verdict.lockdownStarted)
            seen << QStringLiteral("%1 on %2 %3").arg(i).arg(verdict.entered).arg(verdict.seconds);
        for (const Ban& ban : verdict.bans)
            seen << QStringLiteral("%1 ban %2 %3").arg(i).arg(ban.name, reasonText(ban.reason));
    }
    QCOMPARE(seen, outcome);
}

// A flood of single lines from ever new names: no more than the capacity is remembered,
// and a user pushed out is simply counted afresh.
void TestProtectionRules::rememberedUsersAreBounded()
{
    Millis now = 0;
    // The second argument is the capacity the test bounds remembered users by.
    ProtectionRules rules([&] { return now; }, 100);
    // Each user talks only once, so the talk limit of 2 never bans. Lines are 1 ms apart, so the
    // repeat limit of 50 may ban only from the 50th distinct user, i = 49, on.
    rules.setTalkFlood({2, 60});
    rules.setRepeatFlood({50, 60});
    for (int i = 0; i < 1000; ++i) {
        now += 1;
        QVERIFY(
            rules.talk(QStringLiteral("user%1").arg(i), QStringLiteral("same")).bans.isEmpty() ||
            i >= 49);
        // The bound must hold after every line, not only at the end.
        QVERIFY(rules.talkFlood().remembered() <= 100);
        QVERIFY(rules.repeatFlood().remembered() <= 100);
    }
}

void TestProtectionRules::clockSteppingBackIsNoTimePassing()
{
    Millis now = 100000;
    ProtectionRules rules([&] { return now; });
    // A limit of two lines within 1 s: only a gap of at most 1 s between A's lines can ban.
    rules.setTalkFlood({2, 1});
    QVERIFY(rules.talk(QStringLiteral("A"), QStringLiteral("x")).bans.isEmpty());
    now = 0; // a clock gone back: taken as the same moment, not as a gap
    // Going back 100 s counts as no time passing, so the second line falls within 1 s of the first
    // and bans.
    QCOMPARE(rules.talk(QStringLiteral("A"), QStringLiteral("x")).bans.size(), 1);
}

QTEST_GUILESS_MAIN(TestProtectionRules)
#include "tst_protectionrules.moc"
