#pragma once

#include "lists/ListRules.h"

#include <QDialog>

#include <array>

class ListStore;
class ListTableModel;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;

// Configure → Lists...: one tab for each list, a table of its entries with a filter box,
// and Add, Edit, Delete, Import and Export. Every change goes to the store at once, and
// what it refuses is said in red below the tabs.
// objectName: frmLists; tabLists; per list (Safelist, Banlist, Masters, Phrases):
// tbl<List>, txtFilter<List>, cmdAdd<List>, cmdEdit<List>, cmdDelete<List>,
// cmdImport<List>, cmdExport<List>; lblStatus.
class ListsDialog : public QDialog
{
    Q_OBJECT
public:
    ListsDialog(ListStore* store, QWidget* parent = nullptr);

    ListKind currentKind() const;
    QTableView* table(ListKind kind) const { return m_pages[size_t(kind)].table; }
    QLineEdit* filter(ListKind kind) const { return m_pages[size_t(kind)].filter; }
    QLabel* status() const { return m_status; }

    // The work behind the buttons; each says what became of it on the status line and
    // returns whether it was done. A duration (banlist only) may be empty: for good.
    bool addEntry(ListKind kind, const QString& pattern, const QString& reason,
                  const QString& duration);
    // Replaces the entry with the pattern by the one given (its pattern may change).
    bool editEntry(ListKind kind, const QString& oldPattern, const QString& pattern,
                   const QString& reason, const QString& duration);
    bool deleteEntries(ListKind kind, const QStringList& patterns);
    bool importFile(ListKind kind, const QString& path);
    bool exportFile(ListKind kind, const QString& path);

    // The patterns of the rows selected in the list's table.
    QStringList selectedPatterns(ListKind kind) const;

private:
    struct Page
    {
        ListTableModel* model = nullptr;
        QSortFilterProxyModel* proxy = nullptr;
        QTableView* table = nullptr;
        QLineEdit* filter = nullptr;
    };
    QWidget* buildPage(ListKind kind);
    void say(const QString& text, bool fault);
    void askForEntry(ListKind kind, const QString& oldPattern);
    ListEntry makeEntry(ListKind kind, const QString& pattern, const QString& reason,
                        const QString& duration, QString* fault) const;

    ListStore* m_store;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_status = nullptr;
    std::array<Page, 4> m_pages{};
};
