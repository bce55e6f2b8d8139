/*
 * Builds the bot's main window around the Bot object. It holds a console view on the bot's own
 * text document, a user list on the bot's user model, a send box, and a hidden list that mirrors
 * the outgoing queue. Menus carry actions plus two caption entries kept current by signals from
 * the ban counter and the roster. Positions are designed in twips and sizes come from the loaded
 * layout, both converted through m_twips, and the outer size is fixed once frame margins are
 * known. Setup, moderation and list dialogs are made on demand, and shutDown runs the bot's
 * shutdown exactly once.
 */
#include "ui/MainWindow.h"

#include "client/BnetClient.h"
#include "session/Bot.h"
#include "settings/IniStore.h"
#include "ui/ConsoleLayout.h"
#include "ui/Look.h"
#include "ui/ModerationDialog.h"
#include "ui/ProgramIcon.h"
#include "ui/SetupDialog.h"
#include "ui/WildBanPrompt.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

namespace {

// Captions the program sets at run time may hold "&", which a menu would take for an
// access key.
QString menuText(QString caption)
{
    // For example, a channel caption "R&D" becomes "R&&D", which a menu shows as "R&D" with no
    // access key.
    return caption.replace(u'&', QStringLiteral("&&"));
}

const QString Separator(15, u'-');

void showWriteErrorBox(QWidget* parent, const QString& reason)
{
    // This is the default write-error reporter; setWriteErrorReporter can swap it out, and an
    // empty reporter silences the reports.
    QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("Error"), QMessageBox::Ok,
                    parent);
    box.setInformativeText(reason);
    box.exec();
}

// Designed positions in twips; the sizes come from the settings.
constexpr int ConsoleLeft = 120, ConsoleTop = 120;
// 1440 twips make up each user-list column's width below. Only the pending list's size is fixed
// here; the other sizes come from PaneSizes.
constexpr int ListLeft = 6240, ListTop = 120;
constexpr int SendLeft = 120, SendTop = 4920;
constexpr int PendingLeft = 120, PendingTop = 5280, PendingWidth = 1935, PendingHeight = 255;
constexpr int ListColumnWidth = 1440;

} // namespace

MainWindow::MainWindow(Bot& bot, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_bot(bot), m_reportWriteError(&showWriteErrorBox)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(ProgramIcon::icon());
    buildControls();
    buildMenus();

    // Clearing the pointer when the settings unload a dialog makes the next menu click build a
    // fresh one.
    connect(&m_bot.settings(), &LiveSettings::setupUnloaded, this,
            [this] { m_setupDialog = nullptr; });
    connect(&m_bot.settings(), &LiveSettings::modUnloaded, this, [this] { m_modDialog = nullptr; });
    connect(&m_bot, &Bot::quitRequested, this, &QWidget::close);
    connect(&m_bot.reconnect(), &ReconnectPolicy::statusChanged, this, &MainWindow::updateTrayTip);

    // Start-up: layout and title, the tray icon, then the bot's own start (trigger, welcome).
    m_layout = loadLayout(m_bot.store());
    setWindowTitle(m_layout.caption);
    applyLayout();
    addTrayIcon();
    m_bot.start(m_layout);
}

MainWindow::~MainWindow()
{
    // shutDown already removes the icon and nulls the pointer, so this does nothing after it.
    removeTrayIcon();
}

void MainWindow::buildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    // The client area is black; the menu bar keeps the desktop's colours.
    Look::blackWindow(central);
    setCentralWidget(central);

    // The console's document belongs to the bot; the view needs a plain-text layout on it
    // before anything is laid out, which is also what keeps a long console cheap to append.
    QTextDocument* document = m_bot.console().document();
    // The layout is installed on the document before the view is given that document.
    auto* layout = new ConsoleLayout(document);
    document->setDocumentLayout(layout);
    m_txtChannel = new QPlainTextEdit(central);
    m_txtChannel->setObjectName(QStringLiteral("txtChannel"));
    m_txtChannel->setDocument(document);
    m_txtChannel->setReadOnly(true);
    m_txtChannel->setTabChangesFocus(true);
    m_txtChannel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_txtChannel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Look::blackTextBox(m_txtChannel);
    // The newest line is brought into view when the view catches up with the console.
    connect(layout, &ConsoleLayout::caughtUp, this, &MainWindow::followConsole);

    m_lvChannel = new QTreeView(central);
    m_lvChannel->setObjectName(QStringLiteral("lvChannel"));
    m_lvChannel->setModel(&m_bot.users());
    m_lvChannel->setRootIsDecorated(false);
    m_lvChannel->setItemsExpandable(false);
    m_lvChannel->setUniformRowHeights(true);
    m_lvChannel->setAllColumnsShowFocus(true);
    m_lvChannel->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvChannel->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvChannel->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvChannel->header()->setStretchLastSection(false);
    m_lvChannel->header()->setSectionsMovable(false);
    m_lvChannel->header()->setSectionResizeMode(QHeaderView::Interactive);
    // Both columns start 1440 twips wide and stay resizable by hand.
    m_lvChannel->header()->resizeSection(UserListModel::NameColumn, m_twips.x(ListColumnWidth));
    m_lvChannel->header()->resizeSection(UserListModel::LagColumn, m_twips.x(ListColumnWidth));
    Look::blackTextBox(m_lvChannel);
    m_lvChannel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lvChannel, &QTreeView::doubleClicked, this, &MainWindow::onListDoubleClicked);
    connect(m_lvChannel, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_lvChannel->indexAt(pos);
        // A right-click first makes the row under the pointer current, so offerWildBan's
        // selectedRow sees the row the menu was opened on.
        if (index.isValid())
            m_lvChannel->setCurrentIndex(index);
        QMenu menu(this);
        menu.addAction(m_mnuWildBan);
        menu.exec(m_lvChannel->viewport()->mapToGlobal(pos));
    });
    // The action is created after the lambda above but before any context menu can open, so the
    // lambda never sees it unset.
    m_mnuWildBan = new QAction(QStringLiteral("&Wildcard ban..."), this);
    m_mnuWildBan->setObjectName(QStringLiteral("mnuWildBan"));
    connect(m_mnuWildBan, &QAction::triggered, this, &MainWindow::offerWildBan);

    m_txtSend = new QLineEdit(central);
    m_txtSend->setObjectName(QStringLiteral("txtSend"));
    Look::blackTextBox(m_txtSend);
    connect(m_txtSend, &QLineEdit::returnPressed, this, &MainWindow::onSendReturn);

    // Stands for the lines the outgoing path holds back; never shown.
    m_list1 = new QListWidget(central);
    m_list1->setObjectName(QStringLiteral("List1"));
    m_list1->hide();
    connect(&m_bot.queue(), &OutgoingQueue::lineHeld, m_list1,
            [this](const QString& line, qsizetype position) {
                // The hidden list follows the queue's held lines. A line is inserted at the
                // queue's position, the first item is deleted when the head is released, and the
                // list is emptied when the queue clears.
                m_list1->insertItem(int(position), line);
            });
    connect(&m_bot.queue(), &OutgoingQueue::headReleased, m_list1,
            [this] { delete m_list1->takeItem(0); });
    connect(&m_bot.queue(), &OutgoingQueue::pendingCleared, m_list1, &QListWidget::clear);

    // Tab order runs from the console to the user list, then the send box, then the hidden list.
    setTabOrder(m_txtChannel, m_lvChannel);
    setTabOrder(m_lvChannel, m_txtSend);
    setTabOrder(m_txtSend, m_list1);
}

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    // A small face and narrow items leave room for the channel's name in the bar's width.
    Look::dialogFont(bar);
    bar->setStyleSheet(
        QStringLiteral("QMenuBar { spacing: 0px; } QMenuBar::item { padding: 1px 4px; }"));

    QMenu* mnuCo = bar->addMenu(QStringLiteral("&Connection"));
    mnuCo->setObjectName(QStringLiteral("mnuCo"));
    m_mnuConnect = mnuCo->addAction(QStringLiteral("&Connect"));
    m_mnuConnect->setObjectName(QStringLiteral("mnuConnect"));
    connect(m_mnuConnect, &QAction::triggered, &m_bot, &Bot::connectToServer);
    m_mnuDisconnect = mnuCo->addAction(QStringLiteral("&Disconnect"));
    m_mnuDisconnect->setObjectName(QStringLiteral("mnuDisconnect"));
    connect(m_mnuDisconnect, &QAction::triggered, &m_bot, &Bot::disconnectFromServer);

    QMenu* mnuConfig = bar->addMenu(QStringLiteral("Con&figure"));
    mnuConfig->setObjectName(QStringLiteral("mnuConfig"));
    m_mnuSetup = mnuConfig->addAction(QStringLiteral("&Setup"));
    m_mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
    connect(m_mnuSetup, &QAction::triggered, this, &MainWindow::showSetup);
    m_mnuMod = mnuConfig->addAction(QStringLiteral("&Moderation"));
    m_mnuMod->setObjectName(QStringLiteral("mnuMod"));
    connect(m_mnuMod, &QAction::triggered, this, &MainWindow::showMod);
    m_mnuLists = mnuConfig->addAction(QStringLiteral("&Lists..."));
    m_mnuLists->setObjectName(QStringLiteral("mnuLists"));
    connect(m_mnuLists, &QAction::triggered, this, &MainWindow::showLists);

    m_mnuSite = bar->addAction(QStringLiteral("&Website"));
    m_mnuSite->setObjectName(QStringLiteral("mnuSite"));
    connect(m_mnuSite, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(WebsiteAddress); });

    // The separators are greyed; the two status entries stay readable and do nothing.
    m_dash = bar->addAction(Separator);
    m_dash->setObjectName(QStringLiteral("dash"));
    m_dash->setEnabled(false);
    m_mnuBC = bar->addAction(menuText(m_bot.banCount().caption()));
    m_mnuBC->setObjectName(QStringLiteral("mnuBC"));
    m_shafs = bar->addAction(Separator);
    m_shafs->setObjectName(QStringLiteral("shafs"));
    m_shafs->setEnabled(false);
    m_mnuChannel = bar->addAction(menuText(m_bot.roster().channelCaption()));
    m_mnuChannel->setObjectName(QStringLiteral("mnuChannel"));

    connect(&m_bot.banCount(), &BanCount::captionChanged, this,
            [this](const QString& caption) { m_mnuBC->setText(menuText(caption)); });
    connect(&m_bot.roster(), &ChannelRoster::channelCaptionChanged, this,
            [this](const QString& caption) { m_mnuChannel->setText(menuText(caption)); });
}

void MainWindow::applyLayout()
{
    const PaneSizes& s = m_layout.sizes;
    m_txtChannel->setGeometry(m_twips.rect(ConsoleLeft, ConsoleTop, s.chatWidth, s.chatHeight));
    m_lvChannel->setGeometry(m_twips.rect(ListLeft, ListTop, s.channelWidth, s.channelHeight));
    m_txtSend->setGeometry(m_twips.rect(SendLeft, SendTop, s.sendWidth, s.sendHeight));
    m_list1->setGeometry(m_twips.rect(PendingLeft, PendingTop, PendingWidth, PendingHeight));
    applyWindowSize();
}

void MainWindow::applyWindowSize()
{
    // The settings give the outer size, frame and title bar included; the window system
    // owns the frame, so the part inside it is what gets fixed.
    const QSize outer = m_twips.size(m_layout.sizes.formWidth, m_layout.sizes.formHeight);
    QMargins frame;
    if (const QWindow* window = windowHandle())
        frame = window->frameMargins();
    // For example, an outer 800×600 with frame margins of 8, 31, 8, 8 gives an inner 784×561.
    // Before the window has a native handle the margins are zero. Each side is kept at least one
    // pixel.
    const QSize inner(std::max(1, outer.width() - frame.left() - frame.right()),
                      std::max(1, outer.height() - frame.top() - frame.bottom()));
    // setFixedSize is called only when something differs, so repeated calls from showEvent cost
    // nothing once the size is settled.
    if (size() != inner || minimumSize() != inner || maximumSize() != inner)
        setFixedSize(inner);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    applyWindowSize();
    // Some window managers report the frame only once the window is mapped.
    QTimer::singleShot(0, this, &MainWindow::applyWindowSize);
}

QString MainWindow::trayTip(const QString& title, const QString& reconnectStatus)
{
    // The title is cut to 63 characters, and a reconnect status, when there is one, goes on a
    // second line.
    if (reconnectStatus.isEmpty())
        return title.left(63);
    return title.left(63) + u'\n' + reconnectStatus;
}

void MainWindow::updateTrayTip()
{
    m_trayTip = trayTip(windowTitle(), m_bot.reconnect().status());
    if (m_trayIcon)
        m_trayIcon->setToolTip(m_trayTip);
}

void MainWindow::addTrayIcon()
{
    m_trayTip = trayTip(windowTitle(), m_bot.reconnect().status());
    // Without a system tray the tip is still kept, so updateTrayTip has a current value, but no
    // icon is made.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_trayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_trayIcon->setToolTip(m_trayTip);
    m_trayIcon->show();
}

void MainWindow::removeTrayIcon()
{
    if (!m_trayIcon)
        return;
    m_trayIcon->hide();
    delete m_trayIcon;
    m_trayIcon = nullptr;
}

void MainWindow::followConsole()
{
    QTextCursor cursor = m_txtChannel->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Lines written at the end leave this cursor where it is until the next catch-up, so
    // the view is not told of a cursor move at every line.
    cursor.setKeepPositionOnInsert(true);
    m_txtChannel->setTextCursor(cursor);
    QScrollBar* bar = m_txtChannel->verticalScrollBar();
    // Scrolling to the maximum shows the last line even when the cursor move alone does not scroll
    // the view.
    bar->setValue(bar->maximum());
}

void MainWindow::onSendReturn()
{
    const QString text = m_txtSend->text();
    // An empty box sends nothing and is left as it is.
    if (text.isEmpty())
        return;
    m_bot.queueSend(text);
    m_txtSend->clear();
}

int MainWindow::selectedRow() const
{
    const QModelIndexList rows = m_lvChannel->selectionModel()->selectedRows();
    // The list allows only one selected row; -1 means none is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::onListDoubleClicked()
{
    // The roster builds the new send text from what is already typed and the selected row, which
    // may be -1.
    m_txtSend->setText(m_bot.roster().appendSelectedName(m_txtSend->text(), selectedRow()));
}

void MainWindow::offerWildBan()
{
    const int row = selectedRow();
    // With no row selected the prompt opens with an empty name. It is non-modal and deletes itself
    // when closed, and only an accepted prompt calls wildBan.
    auto* prompt = new WildBanPrompt(row >= 0 ? m_bot.users().text(row) : QString(), this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    connect(prompt, &QDialog::accepted, this,
            [this, prompt] { m_bot.wildBan(prompt->pattern(), prompt->position()); });
    prompt->open();
}

void MainWindow::setWriteErrorReporter(WriteErrorReporter reporter)
{
    m_reportWriteError = std::move(reporter);
}

void MainWindow::reportWriteError(QWidget* parent, const QString& reason)
{
    if (m_reportWriteError)
        m_reportWriteError(parent, reason);
}

void MainWindow::showSetup()
{
    // A dialog that is no longer bound to the settings is replaced by a new one rather than shown
    // again.
    if (!m_setupDialog || !m_setupDialog->isBound())
        m_setupDialog = new SetupDialog(
            m_bot.settings(),
            [this](QWidget* parent, const QString& reason) { reportWriteError(parent, reason); },
            this);
    m_setupDialog->show();
    m_setupDialog->raise();
    m_setupDialog->activateWindow();
}

void MainWindow::showLists()
{
    // One dialog at a time; it edits the bot's store, so it is made once the lists are open.
    if (!m_listsDialog)
        m_listsDialog = new ListsDialog(m_bot.lists(), this);
    m_listsDialog->show();
    m_listsDialog->raise();
    m_listsDialog->activateWindow();
}

void MainWindow::showMod()
{
    if (!m_modDialog || !m_modDialog->isBound())
        m_modDialog = new ModerationDialog(
            m_bot.settings(),
            [this](QWidget* parent, const QString& reason) { reportWriteError(parent, reason); },
            this);
    // The protection object is handed over on every show, so a freshly made dialog gets it as
    // well.
    m_modDialog->setProtection(&m_bot.protection());
    m_modDialog->show();
    m_modDialog->raise();
    m_modDialog->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    shutDown();
    event->accept();
}

void MainWindow::shutDown()
{
    // The flag makes close, quitRequested and any later call run the bot's shutdown and emit
    // unloaded only once.
    if (m_shutDown)
        return;
    m_shutDown = true;
    removeTrayIcon();
    m_bot.shutDown();
    Q_EMIT unloaded();
}
