/*
 * Keeps the setup and moderation dialogs' values in memory and moves them to and from the settings
 * file through IniStore. Each settings class reads its section from one snapshot in load(),
 * normalises check-box states, emits changed() only when a setter alters a value, and lists its
 * keys for a save through entries(). LiveSettings owns at most one of each, creating and loading
 * it on first access, and on save writes every entry key by key before destroying it, signalling
 * both events.
 */
#include "settings/DialogSettings.h"

#include "settings/IniStore.h"

#include <QPointer>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString& MainSection = SetupSettings::Section;
const QString& ModSection = ModSettings::Section;
const QString PlugKey = QStringLiteral("Plug");
const QString ReconnectKey = QStringLiteral("Reconnect");
const QString LogKey = QStringLiteral("Log");
const QString PaceKey = QStringLiteral("Pace");

// Keys as the dialogs write them; reads use the same names (the lookup ignores case).
constexpr std::array<const char*, SetupSettings::FieldCount> setupKeys{
    "Username", "Password", "Server", "Home", "Client", "CDKey", "Master", "Trigger", "BNLS"};
// Bnls is left out here and read separately after Plug; both orders hold the other eight fields.
constexpr std::array<SetupSettings::Field, 8> setupLoadOrder{
    SetupSettings::Username, SetupSettings::Password, SetupSettings::CDKey,
    SetupSettings::Client,   SetupSettings::Home,     SetupSettings::Server,
    SetupSettings::Master,   SetupSettings::Trigger};
// The order entries() lists the text fields in; keys missing from the file are appended to the
// section in write order, so a fresh file follows it.
constexpr std::array<SetupSettings::Field, 8> setupSaveOrder{
    SetupSettings::Username, SetupSettings::Password, SetupSettings::Server,
    SetupSettings::Client,   SetupSettings::CDKey,    SetupSettings::Home,
    SetupSettings::Master,   SetupSettings::Trigger};

// Indexed by Switch, so the strings must stay in the enum's order; limitKeys likewise follows
// Limit.
constexpr std::array<const char*, ModSettings::SwitchCount> modKeys{
    "IPBans", "QuietTime", "SpamBan", "BotBan", "PhraseBan", "-1 Ban", "Protection"};
constexpr std::array<const char*, ModSettings::LimitCount> limitKeys{
    "TalkFlood", "RepeatFlood", "JoinFlood", "LockdownMinutes"};

// Keeps 0, 1 and 2; anything else, such as 3 or -1, becomes 0 (unchecked).
int clampState(int state)
{
    return (state >= 0 && state <= 2) ? state : 0;
}

} // namespace

int checkStateFromText(const QString& text)
{
    // Accepts leading spaces, an optional sign, digits with an optional fraction (or a bare one
    // such as .5) and an optional exponent; trailing text is ignored.
    static const QRegularExpression leadingNumber(
        QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
    const QRegularExpressionMatch m = leadingNumber.match(text);
    if (!m.hasMatch())
        return 0;
    const double value = m.captured(1).toDouble();
    // The bound keeps the later cast to int within range; an infinite or huge value loads
    // unchecked.
    if (!std::isfinite(value) || std::fabs(value) > 1e6)
        return 0;
    // Example: " 1.6abc" captures 1.6 and rounds to 2; "-0.3" rounds to 0; "1e3" gives 1000, which
    // clamps to 0.
    return clampState(static_cast<int>(std::nearbyint(value)));
}

void SetupSettings::setText(Field field, const QString& value)
{
    // Unchanged values emit nothing, so listeners only hear real edits; each setter below keeps
    // the same guard.
    if (m_text[field] == value)
        return;
    m_text[field] = value;
    Q_EMIT changed();
}

void SetupSettings::setPlug(int state)
{
    state = clampState(state);
    if (m_plug == state)
        return;
    m_plug = state;
    Q_EMIT changed();
}

void SetupSettings::setReconnect(int state)
{
    // Only 1 means on: a greyed 2 or any other value is stored as 0.
    state = state == 1 ? 1 : 0;
    if (m_reconnect == state)
        return;
    m_reconnect = state;
    Q_EMIT changed();
}

void SetupSettings::setDesignPace(int state)
{
    state = state == 1 ? 1 : 0;
    if (m_designPace == state)
        return;
    m_designPace = state;
    Q_EMIT changed();
}

void SetupSettings::setLog(int state)
{
    state = clampState(state);
    if (m_log == state)
        return;
    m_log = state;
    Q_EMIT changed();
}

QString SetupSettings::key(Field field)
{
    return QLatin1String(setupKeys[field]);
}

void SetupSettings::load(const IniStore& file)
{
    // One snapshot serves every key, so the whole load reads the file once.
    const IniSnapshot store = file.snapshot();
    for (Field f : setupLoadOrder)
        m_text[f] = store.readIni(MainSection, key(f));
    m_plug = checkStateFromText(store.readIni(MainSection, PlugKey));
    m_text[Bnls] = store.readIni(MainSection, key(Bnls));
    // A file without the key, or with anything but 1, keeps the bot offline once a session
    // is lost, as before the switch existed.
    m_reconnect = store.readIni(MainSection, ReconnectKey).trimmed() == QLatin1String("1");
    m_log = checkStateFromText(store.readIni(MainSection, LogKey));
    m_designPace = store.readIni(MainSection, PaceKey)
                       .trimmed()
                       .compare(QLatin1String("Design"), Qt::CaseInsensitive) == 0;
    Q_EMIT changed();
}

SettingsEntries SetupSettings::entries() const
{
    SettingsEntries entries;
    for (Field f : setupSaveOrder)
        entries.append({key(f), m_text[f]});
    entries.append({PlugKey, QString::number(m_plug)});
    entries.append({key(Bnls), m_text[Bnls]});
    entries.append({ReconnectKey, QString::number(m_reconnect)});
    entries.append({LogKey, QString::number(m_log)});
    entries.append({PaceKey, m_designPace ? QStringLiteral("Design") : QStringLiteral("Server")});
    return entries;
}

void ModSettings::setValue(Switch s, int state)
{
    state = clampState(state);
    if (m_switch[s] == state)
        return;
    m_switch[s] = state;
    Q_EMIT changed();
}

void ModSettings::setSpamCount(const QString& text)
{
    if (m_spamCount == text)
        return;
    m_spamCount = text;
    Q_EMIT changed();
}

QString ModSettings::key(Switch s)
{
    return QLatin1String(modKeys[s]);
}

QString ModSettings::key(Limit l)
{
    return QLatin1String(limitKeys[l]);
}

void ModSettings::setLimit(Limit l, const QString& text)
{
    if (m_limit[l] == text)
        return;
    m_limit[l] = text;
    Q_EMIT changed();
}

void ModSettings::load(const IniStore& file)
{
    const IniSnapshot store = file.snapshot();
    auto read = [&](const char* key) { return store.readIni(ModSection, QLatin1String(key)); };
    // Keys are spelt in lower case here but in mixed case by entries(); the file lookup ignores
    // case, so both match.
    m_switch[IPBans] = checkStateFromText(read("ipbans"));
    m_switch[QuietTime] = checkStateFromText(read("quiettime"));
    m_switch[SpamBan] = checkStateFromText(read("spamban"));
    m_spamCount = read("spamcount");
    m_switch[BotBan] = checkStateFromText(read("botban"));
    m_switch[PhraseBan] = checkStateFromText(read("phraseban"));
    m_switch[NegBan] = checkStateFromText(read("-1 ban"));
    m_switch[Protection] = checkStateFromText(read("Protection"));
    for (int l = 0; l < LimitCount; ++l) {
        m_limit[l] = read(limitKeys[l]);
        // A missing key and an empty value both read as empty, so only a non-empty value counts as
        // present in the file.
        m_limitInFile[l] = !m_limit[l].isEmpty();
    }
    Q_EMIT changed();
}

SettingsEntries ModSettings::entries() const
{
    SettingsEntries entries;
    auto addSwitch = [&](Switch s) { entries.append({key(s), QString::number(m_switch[s])}); };
    addSwitch(IPBans);
    addSwitch(QuietTime);
    addSwitch(SpamBan);
    entries.append({QStringLiteral("SpamCount"), m_spamCount});
    addSwitch(BotBan);
    addSwitch(PhraseBan);
    addSwitch(NegBan);
    addSwitch(Protection);
    for (int l = 0; l < LimitCount; ++l) {
        // Example: a TalkFlood of "5:8" loaded from the file and then cleared is still written, as
        // an empty value; a limit neither in the file nor set is not written.
        if (!m_limit[l].isEmpty() || m_limitInFile[l])
            entries.append({key(Limit(l)), m_limit[l]});
    }
    return entries;
}

LiveSettings::LiveSettings(IniStore& store, QObject* parent) : QObject(parent), m_store(store) {}

LiveSettings::~LiveSettings() = default;

SetupSettings& LiveSettings::setup()
{
    if (!m_setup) {
        m_setup = std::make_unique<SetupSettings>();
        m_setup->load(m_store);
        Q_EMIT setupLoaded(m_setup.get());
    }
    return *m_setup;
}

ModSettings& LiveSettings::mod()
{
    if (!m_mod) {
        m_mod = std::make_unique<ModSettings>();
        m_mod->load(m_store);
        Q_EMIT modLoaded(m_mod.get());
    }
    return *m_mod;
}

template <typename Settings>
bool LiveSettings::save(Settings& settings, const QString& section,
                        const WriteFailureHandler& onFailure)
{
    // Tracks the settings object: if a failure report lets it be unloaded and destroyed, the
    // pointer turns null and reports stop.
    const QPointer<Settings> loaded(&settings);
    bool all = true;
    // entries() is taken once into a temporary list that lives for the whole loop, so later keys
    // are still written after the object is gone.
    for (const auto& [key, value] : settings.entries()) {
        if (m_store.writeIni(section, key, value))
            continue;
        all = false;
        if (loaded && onFailure)
            onFailure(key, m_store.lastError());
    }
    return all;
}

bool LiveSettings::saveSetup(const WriteFailureHandler& onFailure)
{
    // If nothing was loaded, setup() first loads from the file, so the save writes back the file's
    // own values, normalised.
    const bool all = save(setup(), MainSection, onFailure);
    // Unloads even when some keys failed, so the unsaved edits are dropped either way.
    unloadSetup();
    return all;
}

bool LiveSettings::saveMod(const WriteFailureHandler& onFailure)
{
    const bool all = save(mod(), ModSection, onFailure);
    unloadMod();
    return all;
}

void LiveSettings::unloadSetup()
{
    if (!m_setup)
        return;
    // Emitted before the reset, so receivers can let go of the object while it still exists.
    Q_EMIT setupUnloaded();
    m_setup.reset();
}

void LiveSettings::unloadMod()
{
    if (!m_mod)
        return;
    Q_EMIT modUnloaded();
    m_mod.reset();
}
