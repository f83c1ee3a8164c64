/*
 * Maps key ids to player actions and turns key ids into labels. A lookup goes through the learned
 * keys first and then through the built-in defaults, so a learned key wins over a default of
 * another action. The learned map is keyed by the action names from nameOf(), and the overloads
 * without a map take the one in the application settings.
 */
#include "core/config/key_bindings.h"

#include "core/config/app_settings.h"

#include <QKeySequence>
#include <QStringList>

namespace vyl {

namespace {

// actionNamed() and actionFor() search this list, so an action missing from it can be neither
// looked up by name nor triggered by a key.
constexpr PlayerAction AllActions[] = {PlayerAction::playPause, PlayerAction::seekBack, PlayerAction::seekForward,
                                       PlayerAction::showControls, PlayerAction::exitFullscreen};

// The label of a key id, untrimmed; empty when the toolkit has no name.
QString rawLabel(int keyId)
{
    if (keyId <= 0)
        return {};
    // Qt's named keys begin at this value with Escape. Smaller ids are Unicode code points, so
    // 0x41 gives "A".
    if (keyId < 0x01000000) {
        // Character keys are labelled with their character (Space is " ").
        const char32_t cp = char32_t(keyId);
        // Surrogates and values above 0x10FFFF are not characters and get no label.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        const QString s = QString::fromUcs4(&cp, 1);
        if (!s.at(0).isPrint() && !s.at(0).isSpace())
            return {};
        return s;
    }
    // Named keys: Qt falls back to arbitrary code units for ids it does not
    // know, its own names are plain ASCII.
    const QString name = QKeySequence(keyId).toString(QKeySequence::PortableText);
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return {};
    return name;
}

} // namespace

// These names are the keys of the learned map. Changing one makes actionFor() pass over entries
// saved under the old name.
QString KeyBindings::nameOf(PlayerAction action)
{
    switch (action) {
    case PlayerAction::playPause: return QStringLiteral("playPause");
    case PlayerAction::seekBack: return QStringLiteral("seekBack");
    case PlayerAction::seekForward: return QStringLiteral("seekForward");
    case PlayerAction::showControls: return QStringLiteral("showControls");
    case PlayerAction::exitFullscreen: return QStringLiteral("exitFullscreen");
    }
    return {};
}

std::optional<PlayerAction> KeyBindings::actionNamed(const QString &name)
{
    for (PlayerAction a : AllActions)
        if (nameOf(a) == name)
            return a;
    return std::nullopt;
}

QList<int> KeyBindings::_defaults(PlayerAction action)
{
    switch (action) {
    case PlayerAction::playPause:
        return {Qt::Key_Select, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_MediaPlay, Qt::Key_MediaPause,
                Qt::Key_MediaTogglePlayPause};
    case PlayerAction::seekBack: return {Qt::Key_Left, Qt::Key_AudioRewind};
    case PlayerAction::seekForward: return {Qt::Key_Right, Qt::Key_AudioForward};
    case PlayerAction::showControls: return {Qt::Key_Down, Qt::Key_Up};
    case PlayerAction::exitFullscreen: return {Qt::Key_Escape};
    }
    return {};
}

std::optional<PlayerAction> KeyBindings::actionFor(int key) { return actionFor(key, AppSettings::instance().keymap); }

std::optional<PlayerAction> KeyBindings::actionFor(int key, const LearnedMap &learned)
{
    // Entries whose name matches no action are passed over and the search goes on. With Left
    // learned for playPause, Left no longer seeks back.
    for (auto it = learned.constBegin(); it != learned.constEnd(); ++it) {
        if (it.value() != key)
            continue;
        if (auto a = actionNamed(it.key()))
            return a;
    }
    // Defaults stay active beside a learned key: after learning P for playPause, Space still works
    // unless it was learned for something else.
    for (PlayerAction a : AllActions)
        if (_defaults(a).contains(key))
            return a;
    return std::nullopt;
}

QString KeyBindings::defaultLabelFor(PlayerAction action)
{
    QStringList labels;
    for (int key : _defaults(action)) {
        // A label of white space only, such as that of Space, trims to nothing and is left out, so
        // the list shows no gap between commas. showControls gives "Down, Up".
        const QString l = rawLabel(key).trimmed();
        if (!l.isEmpty())
            labels << l;
    }
    return labels.join(QStringLiteral(", "));
}

std::optional<QString> KeyBindings::customLabelFor(PlayerAction action)
{
    return customLabelFor(action, AppSettings::instance().keymap);
}

std::optional<QString> KeyBindings::customLabelFor(PlayerAction action, const LearnedMap &learned)
{
    auto it = learned.constFind(nameOf(action));
    // No entry means the action has no learned key, which differs from a learned key without a
    // name: that one still gets the hexadecimal label.
    if (it == learned.constEnd())
        return std::nullopt;
    return labelForKeyId(it.value());
}

QString KeyBindings::labelForKeyId(int keyId)
{
    const QString l = rawLabel(keyId).trimmed();
    if (!l.isEmpty())
        return l;
    // The cast to unsigned keeps a minus sign out of the text: 0 gives "Taste 0x0", -1 gives
    // "Taste 0xffffffff".
    return QStringLiteral("Taste 0x") + QString::number(uint(keyId), 16);
}

} // namespace vyl
