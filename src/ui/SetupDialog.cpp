/*
 * Builds the setup window: a label and text box for each field in the design table, the Bot Plug,
 * Reconnect, Log and Design pace boxes, and Save and Cancel buttons. Each keystroke or click
 * writes the new value straight into the loaded SetupSettings. refresh copies the settings back
 * into the controls on binding and whenever they change. Save writes and unloads through the
 * shared base, while Cancel only unloads; once the setup settings are unloaded, the window hides
 * and deletes itself.
 */
#include "ui/SetupDialog.h"

#include "ui/Look.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The colours and widths make Bot Master and Trigger stand out in red with narrower labels; only
// Trigger's label is opaque, and its box is narrow for its single character.
struct FieldDesign
{
    SetupSettings::Field field;
    const char* labelName;
    const char* caption;
    Colour labelColour;
    bool opaqueLabel;
    int labelWidth;
    const char* boxName;
    int top; // of the label; the box sits 240 twips lower
    int boxWidth;
};

// Top to bottom. The BNLS address sits below the buttons, so every other control keeps its
// designed place.
constexpr std::array<FieldDesign, SetupSettings::FieldCount> fields{{
    {SetupSettings::Username, "Label1", "Username", Palette::White, false, 1215, "txtUsername", 120,
     1215},
    {SetupSettings::Password, "Label2", "Password", Palette::White, false, 1215, "txtPassword", 720,
     1215},
    {SetupSettings::Server, "Label3", "Server", Palette::White, false, 1215, "txtServer", 1320,
     1215},
    {SetupSettings::Home, "Label6", "Home", Palette::White, false, 1215, "txtHome", 1920, 1215},
    {SetupSettings::Client, "Label5", "Client", Palette::White, false, 1215, "txtClient", 2520,
     1215},
    {SetupSettings::CDKey, "Label4", "CDKey", Palette::White, false, 1215, "txtCDKey", 3120, 1215},
    {SetupSettings::Master, "Label7", "Bot Master", Palette::Red, false, 1095, "txtMaster", 3720,
     1215},
    {SetupSettings::Trigger, "Label8", "Trigger", Palette::Red, true, 615, "txtTrigger", 4320, 495},
    {SetupSettings::Bnls, "Label9", "BNLS", Palette::White, false, 1215, "txtBnls", 5880, 1215},
}};

constexpr int Left = 120;
constexpr int LabelHeight = 255;
// Username's label is at 120 and its box at 120 + 240 = 360; the rows up to Trigger step 600
// apart.
constexpr int BoxOffset = 240;
constexpr int BoxHeight = 285;
constexpr int ClientWidth = 1440;
// 5925 in the design, grown by the BNLS label and box and the "Reconnect", "Log" and
// "Design pace" boxes under them.
constexpr int ClientHeight = 7515;
// The three boxes follow the BNLS box, which ends at 5880 + 240 + 285 = 6405. They are 330 units
// apart, and the last ends at 7395, 120 short of ClientHeight.
constexpr int ReconnectTop = 6480;
constexpr int LogTop = 6810;
constexpr int PaceTop = 7140;

} // namespace

SetupDialog::SetupDialog(LiveSettings& live, ErrorReporter reportError, QWidget* parent)
    : SettingsDialog(live, live.setup(), std::move(reportError), parent)
{
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    const Twips tw;
    setFixedSize(tw.size(ClientWidth, ClientHeight));

    for (const FieldDesign& d : fields) {
        auto* label = new QLabel(QLatin1String(d.caption), this);
        label->setObjectName(QLatin1String(d.labelName));
        Look::label(label, d.labelColour, d.opaqueLabel);
        label->setGeometry(tw.rect(Left, d.top, d.labelWidth, LabelHeight));

        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(d.boxName));
        Look::blackTextBox(box);
        box->setFrame(true);
        box->setGeometry(tw.rect(Left, d.top + BoxOffset, d.boxWidth, BoxHeight));
        m_boxes[d.field] = box;
        const SetupSettings::Field field = d.field;
        // textEdited fires only for typing, so refresh's setText calls never write back; the text
        // is stored as typed, untrimmed.
        connect(box, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            if (settings())
                settings()->setText(field, text);
        });
    }
    // The Trigger takes one character, and refresh also sets it through Look::setLimitedText.
    Look::limitTypingToOneCharacter(m_boxes[SetupSettings::Trigger]);
    m_boxes[SetupSettings::Client]->setToolTip(
        QStringLiteral("STAR, SEXP, W2BN, D2DV, D2XP, WAR3 or W3XP"));
    m_boxes[SetupSettings::CDKey]->setToolTip(
        QStringLiteral("D2XP and W3XP take two keys, separated by a comma"));

    m_chkPlug = new QCheckBox(QStringLiteral("Bot Plug"), this);
    m_chkPlug->setObjectName(QStringLiteral("chkPlug"));
    Look::checkBox(m_chkPlug);
    m_chkPlug->setGeometry(tw.rect(Left, 4920, 1215, 255));
    connect(m_chkPlug, &QCheckBox::clicked, this, [this] {
        // A greyed box that the user clicks becomes an ordinary two-state box again.
        if (m_chkPlug->checkState() != Qt::PartiallyChecked)
            m_chkPlug->setTristate(false);
        // Once the settings are unloaded, settings() is null and the click changes nothing.
        if (settings())
            settings()->setPlug(Look::switchValue(m_chkPlug));
    });

    m_chkReconnect = new QCheckBox(QStringLiteral("Reconnect"), this);
    m_chkReconnect->setObjectName(QStringLiteral("chkReconnect"));
    Look::checkBox(m_chkReconnect);
    m_chkReconnect->setGeometry(tw.rect(Left, ReconnectTop, 1215, 255));
    connect(m_chkReconnect, &QCheckBox::clicked, this, [this] {
        if (settings())
            settings()->setReconnect(Look::switchValue(m_chkReconnect));
    });

    m_chkLog = new QCheckBox(QStringLiteral("Log"), this);
    m_chkLog->setObjectName(QStringLiteral("chkLog"));
    Look::checkBox(m_chkLog);
    m_chkLog->setGeometry(tw.rect(Left, LogTop, 1215, 255));
    connect(m_chkLog, &QCheckBox::clicked, this, [this] {
        if (m_chkLog->checkState() != Qt::PartiallyChecked)
            m_chkLog->setTristate(false);
        if (settings())
            settings()->setLog(Look::switchValue(m_chkLog));
    });

    // Ticked: [Main] Pace=Design, the design's flood rule whatever chat quota a server
    // states; unticked, the bot paces to a quota the server states.
    m_chkPace = new QCheckBox(QStringLiteral("Design pace"), this);
    m_chkPace->setObjectName(QStringLiteral("chkPace"));
    Look::checkBox(m_chkPace);
    m_chkPace->setGeometry(tw.rect(Left, PaceTop, 1215, 255));
    m_chkPace->setToolTip(
        QStringLiteral("Pace lines by the flood rule even where the server states its quota"));
    connect(m_chkPace, &QCheckBox::clicked, this, [this] {
        if (settings())
            settings()->setDesignPace(Look::switchValue(m_chkPace));
    });

    // Save sits between Bot Plug at 4920 and the BNLS label at 5880, with Cancel under it at 5520.
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_save->setObjectName(QStringLiteral("Command1"));
    m_save->setGeometry(tw.rect(Left, 5280, 1215, 255));
    m_save->setAutoDefault(false);
    // Writes and unloads through LiveSettings, passing each key that cannot be stored to the
    // reporter; the unload then removes this window.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });

    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Command2"));
    m_cancel->setGeometry(tw.rect(Left, 5520, 1215, 255));
    m_cancel->setAutoDefault(false);
    // Only unloads, without writing; the window goes when the unload is signalled.
    connect(m_cancel, &QPushButton::clicked, this, [this] { unload(); });

    // Through the text boxes top to bottom, then the buttons, and "Bot Plug" last.
    QList<QWidget*> order;
    for (SetupSettings::Field f :
         {SetupSettings::Username, SetupSettings::Password, SetupSettings::Server,
          SetupSettings::Home, SetupSettings::Client, SetupSettings::CDKey, SetupSettings::Master,
          SetupSettings::Trigger, SetupSettings::Bnls})
        order << m_boxes[f];
    order << m_save << m_cancel << m_chkPlug << m_chkReconnect << m_chkLog << m_chkPace;
    // Chaining each control after the one before it sets the whole Tab order.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Fills the controls now, keeps them in step with each change of the settings, and removes the
    // window when the setup settings are unloaded.
    bind(&SetupDialog::refresh, &LiveSettings::setupUnloaded);
}

SetupDialog::~SetupDialog() = default;

void SetupDialog::refresh()
{
    const SetupSettings* setup = settings();
    // After unloading there is nothing to show.
    if (!setup)
        return;
    for (size_t f = 0; f < m_boxes.size(); ++f) {
        const QString text = setup->text(SetupSettings::Field(f));
        if (f == SetupSettings::Trigger)
            Look::setLimitedText(m_boxes[f], text);
        else if (m_boxes[f]->text() != text)
            m_boxes[f]->setText(text);
    }
    // A switch is only set when its shown value differs from the stored one, so a box that already
    // matches keeps its state.
    if (Look::switchValue(m_chkPlug) != setup->plug())
        Look::setSwitch(m_chkPlug, setup->plug());
    if (Look::switchValue(m_chkReconnect) != setup->reconnect())
        Look::setSwitch(m_chkReconnect, setup->reconnect());
    if (Look::switchValue(m_chkLog) != setup->log())
        Look::setSwitch(m_chkLog, setup->log());
    if (Look::switchValue(m_chkPace) != setup->designPace())
        Look::setSwitch(m_chkPace, setup->designPace());
}
