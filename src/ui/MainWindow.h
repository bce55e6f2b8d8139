#pragma once

#include "settings/Layout.h"
#include "ui/ListsDialog.h"
#include "ui/ModerationDialog.h"
#include "ui/SetupDialog.h"
#include "ui/Twips.h"

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <functional>

class Bot;
class QAction;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTreeView;

// Shows a failed settings write to the operator. The default is a message box "Error" with
// an OK button, and the key and the reason under it; tests put something that does not wait
// for a click in its place.
using WriteErrorReporter = std::function<void(QWidget* parent, const QString& reason)>;

// The main window: the console, the channel list, the input line and the menu bar, over a
// bot that does the work. Building it runs the start-up; closing it ends the program.
// Its objectName is Form1, as are its widgets' names (txtSend, List1, ...) kept.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static inline const QUrl WebsiteAddress{QStringLiteral("https://corvane.github.io/")};

    explicit MainWindow(Bot& bot, QWidget* parent = nullptr);
    ~MainWindow() override;

    Bot& bot() { return m_bot; }
    const Layout& layout() const { return m_layout; }
    const Twips& twips() const { return m_twips; }

    QPlainTextEdit* txtChannel() const { return m_txtChannel; }
    QTreeView* lvChannel() const { return m_lvChannel; }
    QLineEdit* txtSend() const { return m_txtSend; }
    QListWidget* List1() const { return m_list1; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

    QAction* mnuConnect() const { return m_mnuConnect; }
    QAction* mnuDisconnect() const { return m_mnuDisconnect; }
    QAction* mnuSetup() const { return m_mnuSetup; }
    QAction* mnuMod() const { return m_mnuMod; }
    QAction* mnuLists() const { return m_mnuLists; }
    QAction* mnuSite() const { return m_mnuSite; }
    QAction* mnuBC() const { return m_mnuBC; }
    QAction* mnuChannel() const { return m_mnuChannel; }

    // The dialogs while they are loaded and shown through the menu; null otherwise.
    SetupDialog* setupDialog() const { return m_setupDialog; }
    ModerationDialog* modDialog() const { return m_modDialog; }

    void setWriteErrorReporter(WriteErrorReporter reporter);
    void reportWriteError(QWidget* parent, const QString& reason);

    // The tip of the tray icon: the title, at most 63 characters of it, and while a try
    // after a lost session is pending, a second line that says the bot is offline and when
    // it tries next.
    static QString trayTip(const QString& title, const QString& reconnectStatus = QString());
    // The tip as it stands, kept also where the desktop has no tray.
    QString currentTrayTip() const { return m_trayTip; }

public Q_SLOTS:
    void showSetup();
    void showMod();
    void showLists();
    // Asks for a pattern and an end, prefilled from the selected user, and bans the matches.
    void offerWildBan();

Q_SIGNALS:
    // The window has gone through its shut-down; the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void applyLayout();
    void applyWindowSize();
    void addTrayIcon();
    void removeTrayIcon();
    void updateTrayTip();
    void followConsole();
    void onSendReturn();
    void onListDoubleClicked();
    int selectedRow() const;
    void shutDown();

    Bot& m_bot;
    Layout m_layout;
    Twips m_twips;
    WriteErrorReporter m_reportWriteError;

    QPlainTextEdit* m_txtChannel = nullptr;
    QTreeView* m_lvChannel = nullptr;
    QLineEdit* m_txtSend = nullptr;
    QListWidget* m_list1 = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QString m_trayTip;

    QAction* m_mnuConnect = nullptr;
    QAction* m_mnuDisconnect = nullptr;
    QAction* m_mnuSetup = nullptr;
    QAction* m_mnuMod = nullptr;
    QAction* m_mnuLists = nullptr;
    QPointer<ListsDialog> m_listsDialog;
    QAction* m_mnuSite = nullptr;
    QAction* m_dash = nullptr;
    QAction* m_mnuBC = nullptr;
    QAction* m_shafs = nullptr;
    QAction* m_mnuChannel = nullptr;
    QAction* m_mnuWildBan = nullptr;

    QPointer<SetupDialog> m_setupDialog;
    QPointer<ModerationDialog> m_modDialog;

    bool m_shutDown = false;
};
