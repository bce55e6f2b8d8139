#include "ui/ModerationDialog.h"

#include "ui/Look.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

struct SwitchDesign
{
    ModSettings::Switch which;
    const char* name;
    const char* caption;
    int top;
    bool inert;
};

constexpr std::array<SwitchDesign, ModSettings::SwitchCount> switches{{
    {ModSettings::IPBans, "chkIPBans", "IPBans", 120, false},
    {ModSettings::QuietTime, "chkQuietTime", "QuietTime", 360, false},
    {ModSettings::SpamBan, "chkSpamBan", "SpamBan", 600, false},
    {ModSettings::BotBan, "chkBotBan", "BotBan", 840, false},
    {ModSettings::PhraseBan, "chkPhraseBan", "PhraseBan", 1080, true},
    {ModSettings::NegBan, "chkNegBan", "-1 Ban", 1320, false},
    {ModSettings::Protection, "chkProtection", "Protection", 1560, true},
}};

constexpr int ClientWidth = 2265;
constexpr int ClientHeight = 2640;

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
        connect(box, &QCheckBox::clicked, this, [this, box, which] {
            if (box->checkState() != Qt::PartiallyChecked)
                box->setTristate(false);
            if (settings())
                settings()->setValue(which, Look::switchValue(box));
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
    connect(m_txtSpamCount, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (settings())
            settings()->setSpamCount(text);
    });

    m_cmdDone = new QPushButton(QStringLiteral("&Done"), this);
    m_cmdDone->setObjectName(QStringLiteral("cmdDone"));
    m_cmdDone->setGeometry(tw.rect(120, 2280, 2055, 255));
    m_cmdDone->setAutoDefault(false);
    connect(m_cmdDone, &QPushButton::clicked, this, [this] { save(); });

    const QList<QWidget*> order{m_boxes[ModSettings::IPBans],
                                m_boxes[ModSettings::QuietTime],
                                m_boxes[ModSettings::SpamBan],
                                m_boxes[ModSettings::BotBan],
                                m_boxes[ModSettings::PhraseBan],
                                m_boxes[ModSettings::NegBan],
                                m_cmdDone,
                                m_txtSpamCount,
                                m_boxes[ModSettings::Protection]};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    bind(&ModerationDialog::refresh, &LiveSettings::modUnloaded);
}

ModerationDialog::~ModerationDialog() = default;

void ModerationDialog::refresh()
{
    const ModSettings* mod = settings();
    if (!mod)
        return;
    for (size_t s = 0; s < m_boxes.size(); ++s) {
        const int value = mod->value(ModSettings::Switch(s));
        if (Look::switchValue(m_boxes[s]) != value)
            Look::setSwitch(m_boxes[s], value);
    }
    Look::setLimitedText(m_txtSpamCount, mod->spamCount());
}
