/*
 * Builds the moderation window from two design tables, a column of switch boxes and one row per
 * protection limit, and ties each control to the loaded ModSettings. Each click or keystroke
 * writes straight into settings(). refresh copies the settings back into the controls whenever
 * they change or the bot's lockdown starts or ends. Limit text is checked by refusalFor: only
 * accepted text goes into force, and limitFinished puts the earlier value back when the operator
 * leaves a box holding refused text. Once the settings are unloaded, settings() is null and every
 * handler does nothing.
 */
#include "ui/ModerationDialog.h"

#include "moderation/Protection.h"
#include "protection/RateLimit.h"
#include "ui/Look.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace {

struct SwitchDesign
{
    ModSettings::Switch which;
    const char* name;
    const char* caption;
    int top;
    bool inert;
};

// Each entry is stored in m_boxes by its which, not by its place here; the tops step by 240, so
// the seven boxes fill design units 120 to 1815.
constexpr std::array<SwitchDesign, ModSettings::SwitchCount> switches{{
    {ModSettings::IPBans, "chkIPBans", "IPBans", 120, false},
    {ModSettings::QuietTime, "chkQuietTime", "QuietTime", 360, false},
    {ModSettings::SpamBan, "chkSpamBan", "SpamBan", 600, false},
    {ModSettings::BotBan, "chkBotBan", "BotBan", 840, false},
    {ModSettings::PhraseBan, "chkPhraseBan", "PhraseBan", 1080, false},
    {ModSettings::NegBan, "chkNegBan", "-1 Ban", 1320, false},
    {ModSettings::Protection, "chkProtection", "Protection", 1560, false},
}};

struct LimitDesign
{
    ModSettings::Limit which;
    const char* label;
    const char* box;
    const char* caption;
    const char* hint;
};

// Below the design's controls, one row each.
constexpr std::array<LimitDesign, ModSettings::LimitCount> limits{{
    {ModSettings::TalkFlood, "lblTalkFlood", "txtTalkFlood", "TalkFlood",
     "N:T - a user who says N lines within T seconds is banned (\"Flooding\"). Empty: off."},
    {ModSettings::RepeatFlood, "lblRepeatFlood", "txtRepeatFlood", "RepeatFlood",
     "N:T - when N users say the same text within T seconds, all are banned (\"Repeat "
     "Flood\"). Empty: off."},
    {ModSettings::JoinFlood, "lblJoinFlood", "txtJoinFlood", "JoinFlood",
     "N:T - N users entering within T seconds turn Protection on by itself. Empty: off."},
    {ModSettings::LockdownMinutes, "lblLockdownMinutes", "txtLockdownMinutes", "LockdownMinutes",
     "Minutes without a join flood after which the bot's own lockdown ends. Empty: 5."},
}};

// The limit rows start below the Done button at 2280, each row LimitRow lower than the last, by
// the limit's enum value.
constexpr int LimitsTop = 2640;
constexpr int LimitRow = 345;
// Room for four rows: the lockdown note starts at 2640 + 4 × 345 = 4020, the refusal label 510
// lower at 4530, and the window ends 600 below that at 5130.
constexpr int NoteTop = LimitsTop + 4 * LimitRow;
constexpr int RefusedTop = NoteTop + 510;

constexpr int ClientWidth = 2265;
constexpr int ClientHeight = RefusedTop + 600;

// LockdownMinutes takes a plain minute count and the others N:T; an empty refusal means the text
// is accepted.
QString refusalFor(ModSettings::Limit l, const QString& text)
{
    if (l == ModSettings::LockdownMinutes)
        return protection::parseLockdownMinutes(text).refusal;
    return protection::parseRateLimit(text).refusal;
}

} // namespace

ModerationDialog::ModerationDialog(LiveSettings& live, ErrorReporter reportError, QWidget* parent)
    : SettingsDialog(live, live.mod(), std::move(reportError), parent)
{
    setObjectName(QStringLiteral("frmMod"));
    setWindowTitle(QStringLiteral("Moderation"));
    const Twips tw;
    setFixedSize(tw.size(ClientWidth, ClientHeight));

    for (const SwitchDesign& d : switches) {
        auto* box = new QCheckBox(QLatin1String(d.caption), this);
        box->setObjectName(QLatin1String(d.name));
        Look::checkBox(box);
        box->setGeometry(tw.rect(120, d.top, 1215, 255));
        box->setEnabled(!d.inert);
        m_boxes[d.which] = box;
        const ModSettings::Switch which = d.which;
        // clicked fires only for a click, not for the setSwitch calls in refresh, so refreshing
        // never writes back to the settings.
        connect(box, &QCheckBox::clicked, this, [this, box, which] {
            // A click that takes the box out of the partial state also drops the third state, so
            // later clicks only tick and untick.
            if (box->checkState() != Qt::PartiallyChecked)
                box->setTristate(false);
            if (settings())
                settings()->setValue(which, Look::switchValue(box));
            // The box showed the bot's own lockdown: unticking it ends that lockdown.
            if (which == ModSettings::Protection && m_protection && Look::switchValue(box) != 1)
                m_protection->stopLockdown();
        });
    }

    auto* label = new QLabel(QStringLiteral("SpamCount"), this);
    label->setObjectName(QStringLiteral("Label1"));
    Look::label(label, Palette::White);
    label->setGeometry(tw.rect(1320, 120, 855, 255));

    m_txtSpamCount = new QLineEdit(this);
    m_txtSpamCount->setObjectName(QStringLiteral("txtSpamCount"));
    Look::blackTextBox(m_txtSpamCount);
    m_txtSpamCount->setGeometry(tw.rect(1320, 360, 495, 285));
    Look::limitTypingToOneCharacter(m_txtSpamCount);
    // textEdited is not emitted by setText, so only typing reaches setSpamCount.
    connect(m_txtSpamCount, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (settings())
            settings()->setSpamCount(text);
    });

    for (const LimitDesign& d : limits) {
        auto* caption = new QLabel(QLatin1String(d.caption), this);
        caption->setObjectName(QLatin1String(d.label));
        Look::label(caption, Palette::White);
        caption->setGeometry(tw.rect(120, LimitsTop + d.which * LimitRow + 15, 1215, 255));
        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(d.box));
        Look::blackTextBox(box);
        box->setGeometry(tw.rect(1380, LimitsTop + d.which * LimitRow, 795, 285));
        box->setToolTip(QString::fromUtf8(d.hint));
        box->setMaxLength(32);
        m_limits[d.which] = box;
        const ModSettings::Limit which = d.which;
        // Each keystroke is checked and, if accepted, put in force; Enter or leaving the box runs
        // limitFinished.
        connect(box, &QLineEdit::textEdited, this,
                [this, which](const QString& text) { limitEdited(which, text); });
        connect(box, &QLineEdit::editingFinished, this, [this, which] { limitFinished(which); });
    }

    m_lblLockdown = new QLabel(this);
    m_lblLockdown->setObjectName(QStringLiteral("lblLockdownNote"));
    Look::label(m_lblLockdown, Palette::Yellow);
    m_lblLockdown->setWordWrap(true);
    m_lblLockdown->setGeometry(tw.rect(120, NoteTop, 2055, 480));

    m_lblRefused = new QLabel(this);
    m_lblRefused->setObjectName(QStringLiteral("lblRefused"));
    Look::label(m_lblRefused, Palette::Red);
    m_lblRefused->setWordWrap(true);
    m_lblRefused->setGeometry(tw.rect(120, RefusedTop, 2055, 570));

    m_cmdDone = new QPushButton(QStringLiteral("&Done"), this);
    m_cmdDone->setObjectName(QStringLiteral("cmdDone"));
    m_cmdDone->setGeometry(tw.rect(120, 2280, 2055, 255));
    m_cmdDone->setAutoDefault(false);
    connect(m_cmdDone, &QPushButton::clicked, this, [this] { save(); });

    // Tab runs down the first six switches, then to Done, SpamCount and Protection, then the limit
    // boxes top to bottom.
    const QList<QWidget*> order{m_boxes[ModSettings::IPBans],
                                m_boxes[ModSettings::QuietTime],
                                m_boxes[ModSettings::SpamBan],
                                m_boxes[ModSettings::BotBan],
                                m_boxes[ModSettings::PhraseBan],
                                m_boxes[ModSettings::NegBan],
                                m_cmdDone,
                                m_txtSpamCount,
                                m_boxes[ModSettings::Protection],
                                m_limits[ModSettings::TalkFlood],
                                m_limits[ModSettings::RepeatFlood],
                                m_limits[ModSettings::JoinFlood],
                                m_limits[ModSettings::LockdownMinutes]};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Fills the controls now, refreshes them on each change of the settings, and hides and deletes
    // the window when the [Mod] settings are unloaded.
    bind(&ModerationDialog::refresh, &LiveSettings::modUnloaded);
}

ModerationDialog::~ModerationDialog() = default;

// The old screening's signals to this dialog are cut before the new one is connected. The new one
// may be null. refresh then shows its state at once.
void ModerationDialog::setProtection(ProtectionScreening* protection)
{
    if (m_protection)
        disconnect(m_protection, nullptr, this, nullptr);
    m_protection = protection;
    if (m_protection)
        connect(m_protection, &ProtectionScreening::lockdownChanged, this,
                &ModerationDialog::refresh);
    refresh();
}

void ModerationDialog::refresh()
{
    const ModSettings* mod = settings();
    if (!mod)
        return;
    // While the bot's own lockdown runs, Protection shows as 1 whatever the stored switch says.
    const bool byBot = m_protection && m_protection->isLockdownByBot();
    for (size_t s = 0; s < m_boxes.size(); ++s) {
        int value = mod->value(ModSettings::Switch(s));
        if (s == ModSettings::Protection && byBot)
            value = 1;
        // Only a box whose value differs is set, so a box that already matches keeps its state.
        if (Look::switchValue(m_boxes[s]) != value)
            Look::setSwitch(m_boxes[s], value);
    }
    Look::setLimitedText(m_txtSpamCount, mod->spamCount());
    for (size_t l = 0; l < m_limits.size(); ++l) {
        const QString value = mod->limit(ModSettings::Limit(l));
        // A box being typed in keeps what is typed, even a value refused.
        if (m_limits[l]->text() != value && !m_limits[l]->hasFocus())
            m_limits[l]->setText(value);
    }
    // byBot is only true with m_protection set; with no lockdown by the bot, the note is blank.
    m_lblLockdown->setText(byBot ? QStringLiteral("Protection was turned on by the bot after a "
                                                  "join flood; it turns off after %1 min "
                                                  "without one. Untick to end it now.")
                                       .arg(m_protection->lockdownMinutes())
                                 : QString());
}

// For example, while "5:90000" is typed, the first keystroke records the value in force. Each
// accepted prefix such as "5:9000" is put in force as it comes. The refused full text leaves
// 5:9000 in force, with the reason shown.
void ModerationDialog::limitEdited(ModSettings::Limit l, const QString& text)
{
    // Only the first keystroke since the box was last left records the old value.
    if (!m_beforeTyping[l] && settings())
        m_beforeTyping[l] = settings()->limit(l);
    const QString refusal = refusalFor(l, text);
    if (!refusal.isEmpty()) {
        // The settings keep their last accepted value, and the box keeps the typed text.
        m_lblRefused->setText(ModSettings::key(l) + QStringLiteral(" not taken: ") + refusal);
        return;
    }
    // An accepted value clears the message, even one left by another limit box.
    m_lblRefused->clear();
    if (settings())
        settings()->setLimit(l, text.trimmed());
}

void ModerationDialog::limitFinished(ModSettings::Limit l)
{
    // A refused value does not stay in the box: the one in force before the typing comes
    // back, and the reason stays shown.
    const std::optional<QString> before = std::exchange(m_beforeTyping[l], std::nullopt);
    // There is nothing to undo when the box text is accepted or the window is unbound.
    if (!settings() || refusalFor(l, m_limits[l]->text()).isEmpty())
        return;
    // Without a record, only the box is reset to the value in force.
    if (before)
        settings()->setLimit(l, *before);
    // setText does not emit textEdited, so this starts no new check, and the message stays.
    m_limits[l]->setText(settings()->limit(l));
}
