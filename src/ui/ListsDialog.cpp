/*
 * Shows and edits every list of a store in one tabbed dialog, one page per list kind. buildPage
 * wires each page's table through a filter proxy to a ListTableModel over the store, and its
 * buttons to addEntry, editEntry, deleteEntries, importFile and exportFile. These call the store
 * directly and report the outcome through say on the shared status label. Rows are found again by
 * the pattern stored under Qt::UserRole, never by row number, so sorting and filtering do not
 * change what a button acts on. askForEntry opens a modal editor that stays open until an add or
 * edit succeeds.
 */
#include "ui/ListsDialog.h"

#include "lists/ListStore.h"
#include "lists/ListTableModel.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString pageName(ListKind kind)
{
    // Only the first letter is upper-cased, so a kind named "banlist" gives the tab title
    // "Banlist". The same text is the suffix of every object name on that page.
    QString name = listKindName(kind);
    name[0] = name[0].toUpper();
    return name;
}

// 64 × 1024 × 1024 = 67,108,864 bytes. A file larger than that is refused before any of it is
// read.
constexpr qint64 MaxImportBytes = 64 * 1024 * 1024;

} // namespace

ListsDialog::ListsDialog(ListStore* store, QWidget* parent) : QDialog(parent), m_store(store)
{
    setObjectName(QStringLiteral("frmLists"));
    setWindowTitle(QStringLiteral("Lists"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabLists"));
    // Tabs are added in AllListKinds order, and currentKind turns a tab index straight into a
    // ListKind, so this order has to match the enum's values.
    for (ListKind kind : AllListKinds)
        m_tabs->addTab(buildPage(kind), pageName(kind));
    layout->addWidget(m_tabs);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    // A store that reports a fault when the dialog opens is announced in red right away, before
    // any button is pressed.
    if (m_store && !m_store->fault().isEmpty())
        say(QStringLiteral("The lists cannot be changed: ") + m_store->fault(), true);
    resize(720, 420);
}

QWidget* ListsDialog::buildPage(ListKind kind)
{
    const QString suffix = pageName(kind);
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // m_pages holds four slots indexed by the kind's value. A kind beyond the fourth would index
    // past the array.
    Page& p = m_pages[size_t(kind)];
    p.filter = new QLineEdit(page);
    p.filter->setObjectName(QStringLiteral("txtFilter") + suffix);
    p.filter->setPlaceholderText(QStringLiteral("Filter"));
    p.filter->setClearButtonEnabled(true);
    layout->addWidget(p.filter);
    p.model = new ListTableModel(m_store, kind, page);
    p.proxy = new QSortFilterProxyModel(page);
    p.proxy->setSourceModel(p.model);
    p.proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // -1 makes the filter text match any column, so typing a reason finds rows as well as typing a
    // pattern.
    p.proxy->setFilterKeyColumn(-1);
    connect(p.filter, &QLineEdit::textChanged, p.proxy,
            &QSortFilterProxyModel::setFilterFixedString);
    p.table = new QTableView(page);
    p.table->setObjectName(QStringLiteral("tbl") + suffix);
    p.table->setModel(p.proxy);
    p.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    p.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p.table->setSortingEnabled(true);
    p.table->horizontalHeader()->setStretchLastSection(true);
    p.table->verticalHeader()->hide();
    layout->addWidget(p.table);

    auto* buttons = new QHBoxLayout;
    // The lambda captures page, suffix and buttons by reference. That holds only because every
    // call happens before buildPage returns. Each slot is connected with this as the context, so
    // it stops firing once the dialog is destroyed.
    auto button = [&](const char* name, const QString& text, auto slot) {
        auto* b = new QPushButton(text, page);
        b->setObjectName(QLatin1String(name) + suffix);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button("cmdAdd", QStringLiteral("&Add..."), [this, kind] { askForEntry(kind, {}); });
    button("cmdEdit", QStringLiteral("&Edit..."), [this, kind] {
        // Edit works on exactly one row. No selection and a multi-row selection both get the same
        // red prompt.
        const QStringList selected = selectedPatterns(kind);
        if (selected.size() == 1)
            askForEntry(kind, selected.first());
        else
            say(QStringLiteral("Select one entry to edit."), true);
    });
    button("cmdDelete", QStringLiteral("&Delete"),
           [this, kind] { deleteEntries(kind, selectedPatterns(kind)); });
    buttons->addStretch();
    button("cmdImport", QStringLiteral("&Import..."), [this, kind] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import"));
        if (!path.isEmpty())
            importFile(kind, path);
    });
    button("cmdExport", QStringLiteral("E&xport..."), [this, kind] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export"));
        if (!path.isEmpty())
            exportFile(kind, path);
    });
    layout->addLayout(buttons);
    // The double-clicked index comes from the proxy, and data() on it passes through to the model,
    // so the pattern is right even while the table is sorted or filtered.
    connect(p.table, &QTableView::doubleClicked, this, [this, kind](const QModelIndex& index) {
        askForEntry(kind, index.data(Qt::UserRole).toString());
    });
    return page;
}

ListKind ListsDialog::currentKind() const
{
    return ListKind(m_tabs->currentIndex());
}

void ListsDialog::say(const QString& text, bool fault)
{
    m_status->setText(text);
    m_status->setStyleSheet(fault ? QStringLiteral("color: red") : QString());
}

QStringList ListsDialog::selectedPatterns(ListKind kind) const
{
    QStringList patterns;
    const Page& p = m_pages[size_t(kind)];
    // selectedRows gives proxy indexes; reading Qt::UserRole returns the pattern whatever the
    // current sort order is.
    for (const QModelIndex& index : p.table->selectionModel()->selectedRows())
        patterns << index.data(Qt::UserRole).toString();
    return patterns;
}

ListEntry ListsDialog::makeEntry(ListKind kind, const QString& pattern, const QString& reason,
                                 const QString& duration, QString* fault) const
{
    // fault must point to a string. The callers treat any text left in it as a refusal and never
    // reach the store.
    ListEntry entry;
    entry.kind = kind;
    entry.pattern = pattern.trimmed();
    entry.reason = reason.trimmed();
    // The entry is credited to the USER environment variable, or to "window" when that variable is
    // unset.
    entry.addedBy = qEnvironmentVariable("USER", QStringLiteral("window"));
    if (!duration.trimmed().isEmpty()) {
        // A duration on any list other than the banlist is refused at once, and the returned entry
        // is left unused.
        if (kind != ListKind::Banlist) {
            *fault = QStringLiteral("only banlist entries expire");
            return entry;
        }
        const auto seconds = ListRules::parseDurationSeconds(duration.trimmed(), fault);
        // With no parsed value, the entry keeps an empty expiresAt. Whether that counts as a
        // refusal depends on what the parser left in fault. A "2h" duration, for example, gives an
        // expiry 7,200 seconds after the current UTC time.
        if (seconds)
            entry.expiresAt = QDateTime::currentDateTimeUtc().addSecs(*seconds);
    }
    return entry;
}

bool ListsDialog::addEntry(ListKind kind, const QString& pattern, const QString& reason,
                           const QString& duration)
{
    if (!m_store) {
        say(QStringLiteral("The lists are not open."), true);
        return false;
    }
    QString fault;
    const ListEntry entry = makeEntry(kind, pattern, reason, duration, &fault);
    // A fault from makeEntry skips the store entirely. Otherwise the store's own answer becomes
    // the fault, and empty text means it accepted the entry.
    if (fault.isEmpty() && m_store)
        fault = m_store->add(entry);
    if (!fault.isEmpty()) {
        say(QStringLiteral("Not added: ") + fault + u'.', true);
        return false;
    }
    say(QStringLiteral("Added %1 to the %2.").arg(entry.pattern, listKindName(kind)), false);
    return true;
}

bool ListsDialog::editEntry(ListKind kind, const QString& oldPattern, const QString& pattern,
                            const QString& reason, const QString& duration)
{
    if (!m_store) {
        say(QStringLiteral("The lists are not open."), true);
        return false;
    }
    QString fault;
    ListEntry entry = makeEntry(kind, pattern, reason, duration, &fault);
    if (fault.isEmpty() && m_store) {
        // The old entry's author is kept. Its expiry is kept too unless a new duration was typed,
        // so editing only the reason leaves a temporary ban's end time unchanged.
        if (const ListEntry* old = m_store->list(kind).find(oldPattern)) {
            entry.addedBy = old->addedBy;
            if (duration.trimmed().isEmpty())
                entry.expiresAt = old->expiresAt;
        }
        // Passing oldPattern makes the store replace that entry rather than add a second one,
        // which is how a changed pattern takes the old entry's place.
        fault = m_store->add(entry, oldPattern);
    }
    if (!fault.isEmpty()) {
        say(QStringLiteral("Not changed: ") + fault + u'.', true);
        return false;
    }
    say(QStringLiteral("Changed %1.").arg(entry.pattern), false);
    return true;
}

bool ListsDialog::deleteEntries(ListKind kind, const QStringList& patterns)
{
    if (!m_store) {
        say(QStringLiteral("The lists are not open."), true);
        return false;
    }
    if (patterns.isEmpty()) {
        say(QStringLiteral("Select the entries to delete."), true);
        return false;
    }
    // Deletion stops at the first refusal. Entries removed before it stay removed, while the
    // message names only the failure.
    for (const QString& pattern : patterns) {
        const QString fault = m_store ? m_store->remove(kind, pattern) : QString();
        if (!fault.isEmpty()) {
            say(QStringLiteral("Not deleted: ") + fault + u'.', true);
            return false;
        }
    }
    // One entry is named by its pattern. Several are counted instead, for example "Deleted 3
    // entries from the banlist."
    say(QStringLiteral("Deleted %1 from the %2.")
            .arg(patterns.size() == 1 ? patterns.first()
                                      : QStringLiteral("%1 entries").arg(patterns.size()),
                 listKindName(kind)),
        false);
    return true;
}

bool ListsDialog::importFile(ListKind kind, const QString& path)
{
    if (!m_store) {
        say(QStringLiteral("The lists are not open."), true);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()), true);
        return false;
    }
    // The size is checked after opening, so an unreadable file reports its read error rather than
    // its size.
    if (file.size() > MaxImportBytes) {
        say(QStringLiteral("%1 is larger than 64 MB; nothing imported.").arg(path), true);
        return false;
    }
    const ListStore::ImportResult result = m_store->importText(
        kind, QString::fromUtf8(file.readAll()), qEnvironmentVariable("USER", "window"));
    // A non-empty refused text means the store rejected the whole import and added nothing.
    if (!result.refused.isEmpty()) {
        say(QStringLiteral("Nothing imported: ") + result.refused + u'.', true);
        return false;
    }
    QString text = QStringLiteral("Imported %1 entries.").arg(result.imported);
    if (!result.faults.isEmpty()) {
        // Every broken line is named; a long list is shown in part, with its count.
        const qsizetype shown = qMin<qsizetype>(result.faults.size(), 20);
        text += QStringLiteral(" %1 lines were not entries:\n").arg(result.faults.size()) +
                result.faults.mid(0, shown).join(u'\n');
        if (shown < result.faults.size())
            text += QStringLiteral("\n... and %1 more.").arg(result.faults.size() - shown);
    }
    say(text, !result.faults.isEmpty());
    // An import that added entries but also skipped lines still returns false and shows its
    // message in red.
    return result.faults.isEmpty();
}

bool ListsDialog::exportFile(ListKind kind, const QString& path)
{
    if (!m_store) {
        say(QStringLiteral("The lists are not open."), true);
        return false;
    }
    QFile file(path);
    // Truncate replaces any earlier content of the chosen file. A failed open, write or flush all
    // lead to the same message built from the file's error string.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(m_store->exportText(kind).toUtf8()) < 0 || !file.flush()) {
        say(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()), true);
        return false;
    }
    say(QStringLiteral("Exported the %1 to %2.").arg(listKindName(kind), path), false);
    return true;
}

void ListsDialog::askForEntry(ListKind kind, const QString& oldPattern)
{
    // The editor lives on the stack and exec blocks, so the accept lambda can safely capture the
    // widgets and oldPattern by reference.
    QDialog editor(this);
    editor.setObjectName(QStringLiteral("frmListEntry"));
    editor.setWindowTitle(oldPattern.isEmpty() ? QStringLiteral("Add") : QStringLiteral("Edit"));
    auto* form = new QFormLayout(&editor);
    auto* pattern = new QLineEdit(&editor);
    pattern->setObjectName(QStringLiteral("txtPattern"));
    auto* reason = new QLineEdit(&editor);
    reason->setObjectName(QStringLiteral("txtReason"));
    auto* duration = new QLineEdit(&editor);
    duration->setObjectName(QStringLiteral("txtDuration"));
    duration->setPlaceholderText(QStringLiteral("30m, 2h, 7d, 2w; empty: for good"));
    // When editing, the fields start from the stored entry. The duration box always starts empty,
    // which makes editEntry keep the old expiry unless one is typed.
    if (const ListEntry* old = m_store ? m_store->list(kind).find(oldPattern) : nullptr) {
        pattern->setText(old->pattern);
        reason->setText(old->reason);
    }
    form->addRow(QStringLiteral("Pattern"), pattern);
    form->addRow(QStringLiteral("Reason"), reason);
    if (kind == ListKind::Banlist)
        form->addRow(QStringLiteral("Expires after"), duration);
    else
        duration->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &editor);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &editor, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &editor, [&] {
        const bool done =
            oldPattern.isEmpty()
                ? addEntry(kind, pattern->text(), reason->text(), duration->text())
                : editEntry(kind, oldPattern, pattern->text(), reason->text(), duration->text());
        // A refused add or edit leaves the editor open with the reason on the dialog's status
        // line, so the typed values can be corrected.
        if (done)
            editor.accept();
    });
    editor.exec();
}
