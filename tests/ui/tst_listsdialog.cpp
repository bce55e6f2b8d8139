// Configure → Lists...: the tables follow the store, the buttons' work changes it at once,
// and what it refuses is said in red.
#include "lists/ListStore.h"
#include "lists/ListTableModel.h"
#include "ui/ListsDialog.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

// Tests ListTableModel and ListsDialog over a ListStore opened on a new database in a temporary
// folder; init deletes the file and opens a fresh store, and cleanup drops the store after each
// test. The model test needs no widgets: rows added through the same store appear at once, and
// rows added through a second store on the same file appear after a wait. The dialog tests call
// the dialog's add, edit, delete, import and export methods directly, then check the store and the
// tables, and read refusals from the status label.
class TestListsDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<ListStore> m_store;

    QString database() const { return m_dir.filePath(QStringLiteral("corvane.db")); }

private Q_SLOTS:
    void init()
    {
        QFile::remove(database());
        m_store = std::make_unique<ListStore>(database());
        QVERIFY(m_store->open());
    }
    // Resetting here ends the store's life before the next init deletes its file.
    void cleanup() { m_store.reset(); }

    // Without widgets: the table model's columns, and a change made anywhere shows.
    void modelFollowsTheStore()
    {
        ListTableModel model(m_store.get(), ListKind::Banlist);
        // The banlist model has six columns, and the TimesMatched header is checked by its text.
        QCOMPARE(model.columnCount(), 6);
        QCOMPARE(model.headerData(ListTableModel::TimesMatched, Qt::Horizontal).toString(),
                 QStringLiteral("Times matched"));
        ListEntry entry;
        entry.pattern = QStringLiteral("Troll");
        entry.reason = QStringLiteral("flood");
        entry.addedBy = QStringLiteral("Boss");
        // add returns an empty string on success, and a change made through this store shows in
        // the model at once.
        QCOMPARE(m_store->add(entry), QString());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, ListTableModel::Reason).data().toString(), QStringLiteral("flood"));
        // An entry without an expiry shows "never" in the Expires column.
        QCOMPARE(model.index(0, ListTableModel::Expires).data().toString(),
                 QStringLiteral("never"));
        ListStore other(database());
        QVERIFY(other.open());
        entry.pattern = QStringLiteral("Other*");
        QCOMPARE(other.add(entry), QString());
        // A second store on the same file reaches the model only later, so the row count is polled
        // for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, 10000);
    }

    void dialog()
    {
        ListsDialog dialog(m_store.get());
        // The dialog lives on the stack; turning off delete-on-close keeps a close from deleting
        // it a second time.
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(dialog.objectName(), QStringLiteral("frmLists"));
        auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabLists"));
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 4);
        // Each named widget must exist; the names are checked across the four tabs.
        for (const char* name :
             {"tblBanlist", "txtFilterSafelist", "cmdAddMasters", "cmdEditBanlist",
              "cmdDeletePhrases", "cmdImportBanlist", "cmdExportSafelist", "lblStatus"})
            QVERIFY2(dialog.findChild<QWidget*>(QLatin1String(name)), name);

        QVERIFY(dialog.addEntry(ListKind::Banlist, QStringLiteral("Troll*"), QStringLiteral("x"),
                                QStringLiteral("2h")));
        QVERIFY(dialog.addEntry(ListKind::Banlist, QStringLiteral("Pest"), {}, {}));
        // The 2h duration gives the entry an expiry; find takes the lower-case pattern.
        QVERIFY(m_store->list(ListKind::Banlist).find(QStringLiteral("troll*"))->expiresAt);
        QTableView* table = dialog.table(ListKind::Banlist);
        QCOMPARE(table->model()->rowCount(), 2);
        // The filter "tro" keeps only Troll*, so matching ignores case; clearing the filter brings
        // both rows back.
        dialog.filter(ListKind::Banlist)->setText(QStringLiteral("tro"));
        QCOMPARE(table->model()->rowCount(), 1);
        dialog.filter(ListKind::Banlist)->clear();

        // A refusal returns false and puts the store's message on the status label in red.
        QVERIFY(!dialog.addEntry(ListKind::Banlist, QStringLiteral("*"), {}, {}));
        QVERIFY(dialog.status()->text().contains(QStringLiteral("would match everyone")));
        QVERIFY(dialog.status()->styleSheet().contains(QStringLiteral("red")));
        // A zero duration on the banlist, and any duration on the safelist, are refused as well.
        QVERIFY(!dialog.addEntry(ListKind::Banlist, QStringLiteral("X"), {}, QStringLiteral("0m")));
        QVERIFY(
            !dialog.addEntry(ListKind::Safelist, QStringLiteral("X"), {}, QStringLiteral("1h")));

        // Editing can change the pattern itself: afterwards the old pattern is gone and the new
        // one holds the new reason.
        QVERIFY(dialog.editEntry(ListKind::Banlist, QStringLiteral("pest"), QStringLiteral("Pests"),
                                 QStringLiteral("renamed"), {}));
        QVERIFY(!m_store->list(ListKind::Banlist).find(QStringLiteral("pest")));
        QCOMPARE(m_store->list(ListKind::Banlist).find(QStringLiteral("pests"))->reason,
                 QStringLiteral("renamed"));

        table->selectAll();
        // selectAll selects both rows, so both patterns go to deleteEntries and the banlist ends
        // empty.
        QCOMPARE(dialog.selectedPatterns(ListKind::Banlist).size(), 2);
        QVERIFY(
            dialog.deleteEntries(ListKind::Banlist, dialog.selectedPatterns(ListKind::Banlist)));
        QVERIFY(m_store->list(ListKind::Banlist).isEmpty());

        const QString file = m_dir.filePath(QStringLiteral("import.txt"));
        QFile in(file);
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write("Friend\told friend\nbad name\nMate*\n");
        in.close();
        // Import returns false when any line is refused, yet the good lines stay: 2 rows from 3
        // lines.
        QVERIFY(!dialog.importFile(ListKind::Safelist, file));
        QVERIFY2(dialog.status()->text().contains(QStringLiteral("line 2: \"bad name\"")),
                 qPrintable(dialog.status()->text()));
        QCOMPARE(dialog.table(ListKind::Safelist)->model()->rowCount(), 2);
        const QString out = m_dir.filePath(QStringLiteral("export.txt"));
        QVERIFY(dialog.exportFile(ListKind::Safelist, out));
        QFile exported(out);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        // Export writes pattern, tab and reason per entry, with the tab kept when the reason is
        // empty.
        QCOMPARE(exported.readAll(), QByteArray("Friend\told friend\nMate*\t\n"));
    }

    // The Phrases tab: phrases keep their blanks through import and export, and one of
    // wildcards and blanks alone is named and left out.
    void phrasesTabImportsAndExports()
    {
        ListsDialog dialog(m_store.get());
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabLists"));
        // The tab index is the enum's value; the mnemonic ampersand is removed before comparing.
        QCOMPARE(tabs->tabText(int(ListKind::Phrases)).remove(u'&'), QStringLiteral("Phrases"));
        QVERIFY(dialog.findChild<QWidget*>(QStringLiteral("cmdImportPhrases")));
        QVERIFY(dialog.findChild<QWidget*>(QStringLiteral("cmdExportPhrases")));
        // The two blanks inside the phrase must survive add and export unchanged.
        QVERIFY(dialog.addEntry(ListKind::Phrases, QStringLiteral("buy  cheap g?ld"), {}, {}));

        const QString file = m_dir.filePath(QStringLiteral("phrases.txt"));
        QFile in(file);
        QVERIFY(in.open(QIODevice::WriteOnly));
        // The second line holds only wildcards and a blank, so it is named in the status and
        // skipped.
        in.write("visit *.example\n* ?\n");
        in.close();
        QVERIFY(!dialog.importFile(ListKind::Phrases, file));
        QVERIFY2(dialog.status()->text().contains(QStringLiteral("line 2: \"* ?\"")),
                 qPrintable(dialog.status()->text()));
        QCOMPARE(dialog.table(ListKind::Phrases)->model()->rowCount(), 2);
        const QString out = m_dir.filePath(QStringLiteral("phrases-out.txt"));
        QVERIFY(dialog.exportFile(ListKind::Phrases, out));
        QFile exported(out);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(exported.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // The order of exported lines is not what is checked, so both sides are sorted before
        // comparing.
        lines.sort();
        QCOMPARE(lines, (QStringList{"buy  cheap g?ld\t", "visit *.example\t"}));
    }
};

// QTEST_MAIN, because the dialog needs a widget application.
QTEST_MAIN(TestListsDialog)
#include "tst_listsdialog.moc"
