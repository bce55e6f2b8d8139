// The list rules: which patterns and durations are refused and why, how a pattern matches
// a user, and that the index finds exactly what matching every entry one by one finds.
#include "lists/ListIndex.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

// Matching is checked both through ListRules directly and through a ListIndex holding just that
// entry, so the two paths must agree.
class TestListRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedPatterns_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("pattern");
        // The expected fault only has to appear somewhere in the returned reason, so each row
        // names one telling word; an empty value means patternFault must return an empty string.
        QTest::addColumn<QString>("fault"); // a part of the reason; empty: accepted
        const int ban = int(ListKind::Banlist);
        QTest::newRow("plain name") << ban << "Troll"
                                    << "";
        QTest::newRow("prefix") << ban << "troll*"
                                << "";
        QTest::newRow("one unknown") << ban << "tr?ll"
                                     << "";
        QTest::newRow("64 characters") << ban << QString(64, u'a') << "";
        QTest::newRow("empty") << ban << ""
                               << "empty";
        QTest::newRow("star") << ban << "*"
                              << "everyone";
        QTest::newRow("star question star") << ban << "*?*"
                                            << "everyone";
        QTest::newRow("question star") << ban << "?*"
                                       << "everyone";
        QTest::newRow("questions") << ban << "???"
                                   << "everyone";
        // 64 characters is the longest accepted name pattern; phrases are refused at 256 with a
        // reason that names 255.
        QTest::newRow("65 characters") << ban << QString(65, u'a') << "longer than 64";
        // Blanks are refused in name patterns but allowed in phrases, while tab, newline, other
        // control characters and the bidirectional override U+202E are all reported as control
        // characters.
        QTest::newRow("blank") << ban << "a b"
                               << "blank";
        QTest::newRow("tab") << ban << "a\tb"
                             << "control";
        QTest::newRow("control") << ban << QStringLiteral("a\x01") << "control";
        QTest::newRow("newline") << ban << "a\nb"
                                 << "control";
        QTest::newRow("bidi override") << ban << QStringLiteral("a\u202Eb") << "control";
        QTest::newRow("safe pattern") << int(ListKind::Safelist) << "*friend*"
                                      << "";
        QTest::newRow("master plain") << int(ListKind::Masters) << "Helper"
                                      << "";
        // Masters take a plain name but refuse any wildcard, with a reason that mentions master.
        QTest::newRow("master pattern") << int(ListKind::Masters) << "Help*"
                                        << "master";
        QTest::newRow("phrase with blanks") << int(ListKind::Phrases) << "buy * gold"
                                            << "";
        QTest::newRow("phrase of wildcards") << int(ListKind::Phrases) << "* ?"
                                             << "everyone";
        QTest::newRow("phrase 256") << int(ListKind::Phrases) << QString(256, u'a') << "255";
    }
    void refusedPatterns()
    {
        QFETCH(int, kind);
        QFETCH(QString, pattern);
        QFETCH(QString, fault);
        const QString reason = ListRules::patternFault(ListKind(kind), pattern);
        if (fault.isEmpty())
            QVERIFY2(reason.isEmpty(), qPrintable(reason));
        else
            QVERIFY2(reason.contains(fault), qPrintable(reason));
    }

    // Matching ignores letter case and must cover the whole name; a star may match nothing and a
    // question mark exactly one character.
    void matching_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("matches");
        QTest::newRow("plain, other case") << "troll"
                                           << "TROLL" << true;
        QTest::newRow("plain, longer name") << "troll"
                                            << "trolls" << false;
        QTest::newRow("prefix") << "troll*"
                                << "TrollKing" << true;
        QTest::newRow("suffix") << "*king"
                                << "TrollKing" << true;
        QTest::newRow("infix") << "*oll*"
                               << "TrollKing" << true;
        QTest::newRow("question") << "tr?ll"
                                  << "trOll" << true;
        QTest::newRow("question needs a character") << "troll?"
                                                    << "troll" << false;
        QTest::newRow("star may be empty") << "troll*"
                                           << "troll" << true;
        // With two stars the matcher has to try a later b: 'aXbYbZc' matches, while without the
        // final c no choice completes the pattern.
        QTest::newRow("backtracking") << "a*b*c"
                                      << "aXbYbZc" << true;
        QTest::newRow("backtracking fails") << "a*b*c"
                                            << "aXbYbZ" << false;
        // In a name of the form character*account the part after the star is matched on its own,
        // here TrollKing, but the part before it is not; a plain pattern like nice also matches
        // that part.
        QTest::newRow("account of a character") << "troll*"
                                                << "Hero*TrollKing" << true;
        QTest::newRow("not the character") << "hero*"
                                           << "Hero*TrollKing" << false;
        QTest::newRow("plain account of a character") << "nice"
                                                      << "Troll*Nice" << true;
        // When nothing follows the star, the pattern is still expected to match the whole name
        // Hero*.
        QTest::newRow("empty account") << "hero*"
                                       << "Hero*" << true;
    }
    void matching()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, user);
        QFETCH(bool, matches);
        QCOMPARE(ListRules::matchesUser(pattern, user), matches);
        ListIndex index;
        ListEntry entry;
        entry.pattern = pattern;
        index.insert(entry);
        // The entry's expiry is left unset, so the index, asked at the current time, must report a
        // match exactly when matchesUser does.
        QCOMPARE(index.match(user, QDateTime::currentDateTimeUtc()) != nullptr, matches);
    }

    // A duration is a count and one unit m, h, d or w in either case, positive and at most one
    // year: 365d is accepted, while 366d and 53w (371 days) are refused.
    void durations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds"); // -1: refused
        QTest::newRow("minutes") << "30m" << qint64(1800);
        QTest::newRow("hours") << "2h" << qint64(7200);
        QTest::newRow("days") << "7d" << qint64(7 * 86400);
        QTest::newRow("weeks") << "2W" << qint64(14 * 86400);
        QTest::newRow("a year") << "365d" << qint64(365 * 86400);
        QTest::newRow("over a year") << "366d" << qint64(-1);
        QTest::newRow("53 weeks") << "53w" << qint64(-1);
        QTest::newRow("huge") << "99999999999999999999d" << qint64(-1);
        // This count fits in qint64 but multiplied by the seconds in a week it does not, so the
        // parser has to refuse it rather than let the product wrap.
        QTest::newRow("overflowing product") << "9223372036854775807w" << qint64(-1);
        QTest::newRow("zero") << "0m" << qint64(-1);
        QTest::newRow("negative") << "-5m" << qint64(-1);
        QTest::newRow("no unit") << "30" << qint64(-1);
        QTest::newRow("unknown unit") << "30x" << qint64(-1);
        QTest::newRow("unit alone") << "m" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void durations()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QString reason;
        const std::optional<qint64> parsed = ListRules::parseDurationSeconds(text, &reason);
        // A refusal must come with a reason, and an accepted value must survive a round trip
        // through durationText.
        if (seconds < 0) {
            QVERIFY(!parsed);
            QVERIFY(!reason.isEmpty());
        } else {
            QCOMPARE(parsed.value_or(-1), seconds);
            QCOMPARE(ListRules::parseDurationSeconds(ListRules::durationText(seconds)),
                     std::optional<qint64>(seconds));
        }
    }

    // A database written by other hands may hold what the rules refuse: such an entry is
    // listed but matches nobody, however it is made.
    void refusedEntriesFromElsewhereMatchNobody()
    {
        // Entries go into the index without patternFault: a lone star, an empty pattern, 100,000
        // characters of alternating a and star, and a 102-character pattern that would fit the
        // name tried below.
        ListIndex index;
        for (const QString& pattern :
             {QStringLiteral("*"), QString(), QStringLiteral("a*").repeated(50'000),
              QStringLiteral("x") + QString(100, u'y') + u'*'}) {
            ListEntry entry;
            entry.pattern = pattern;
            index.insert(entry);
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Matching against the long star pattern must still end, and the 101-character name must
        // not be caught by the over-long x-then-y pattern even though its characters agree.
        for (const QString& name :
             {QStringLiteral("aaaa"), QStringLiteral("x") + QString(100, u'y')})
            QVERIFY(!index.match(name, now));
        // A refused entry can still be found by its pattern, so it stays listed.
        QVERIFY(index.find(QStringLiteral("*")));
    }

    // Whatever the entries and names, the index answers as trying every entry would,
    // before and after entries are removed, and expired entries never match.
    void indexAgreesWithEveryEntry()
    {
        // The fixed seed makes every round repeat; the alphabet's first four letters are plain,
        // and the star and question mark only enter words built with wild set.
        QRandomGenerator random(21);
        const QString alphabet = QStringLiteral("abAB*?");
        auto word = [&](int minimum, int maximum, bool wild) {
            QString text;
            const int length = int(random.bounded(minimum, maximum + 1));
            for (int i = 0; i < length; ++i)
                text += alphabet[int(random.bounded(wild ? 6 : 4))];
            return text;
        };
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int round = 0; round < 40; ++round) {
            ListIndex index;
            QList<ListEntry> model;
            for (int i = 0; i < 30; ++i) {
                ListEntry entry;
                entry.pattern = word(1, 6, true);
                // Patterns the rules refuse are skipped, so only acceptable entries take part.
                if (!ListRules::patternFault(ListKind::Banlist, entry.pattern).isEmpty())
                    continue;
                // About one entry in five gets an expiry, half a minute in the past and half a
                // minute ahead, so expired and live entries are both compared.
                if (random.bounded(5) == 0)
                    entry.expiresAt = now.addSecs(random.bounded(2) ? -60 : 60);
                // An entry with the same key replaces the earlier one in the model, as
                // index.insert is expected to; the size check below holds them to that.
                model.removeIf([&](const ListEntry& e) { return e.key() == entry.key(); });
                model.append(entry);
                index.insert(entry);
            }
            for (int step = 0; step < 2; ++step) {
                QCOMPARE(index.size(), model.size());
                for (int n = 0; n < 60; ++n) {
                    QString name = word(1, 8, false);
                    // One name in four takes the character*account form, so matching on the part
                    // after the star is covered too.
                    if (random.bounded(4) == 0)
                        name = word(1, 3, false) + u'*' + name;
                    QSet<QString> expected;
                    for (const ListEntry& entry : std::as_const(model)) {
                        // The expected set is brute force: every unexpired model entry whose
                        // pattern matchesUser accepts, collected by key.
                        if (!entry.expired(now) && ListRules::matchesUser(entry.pattern, name))
                            expected.insert(entry.key());
                    }
                    QSet<QString> found;
                    for (const ListEntry& entry : index.matches(name, now))
                        found.insert(entry.key());
                    QCOMPARE(found, expected);
                    QCOMPARE(index.match(name, now) != nullptr, !expected.isEmpty());
                }
                // Remove about half, by a pattern in another letter case.
                for (qsizetype i = model.size() - 1; i >= 0; --i) {
                    if (random.bounded(2)) {
                        QVERIFY(index.remove(model[i].pattern.toUpper()));
                        model.removeAt(i);
                    }
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestListRules)
#include "tst_listrules.moc"
