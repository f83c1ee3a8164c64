/*
 * Checks which player action a key triggers, with and without learned keys, and the texts that
 * describe keys. keyTable runs each key twice, once with an empty learned map and once with a few
 * taught entries, so the rows show what learning changes and what it leaves alone. labels() covers
 * the built-in lists, single keys and learned keys.
 */
#include "core/config/key_bindings.h"

#include <QGuiApplication>
#include <QTest>

using namespace vyl;

// QFETCH and addColumn need the type registered as a metatype. The macro has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(std::optional<vyl::PlayerAction>)

class TestKeyBindings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("learned"); // with Arrow Up taught for playPause
        QTest::addColumn<std::optional<PlayerAction>>("action");
        const std::optional<PlayerAction> none;
        for (bool learned : {false, true}) {
            const char *tag = learned ? "learned " : "default ";
            // The tag goes in front of the name, as in "learned up", so the two passes give
            // distinct row names. newRow() copies the text, so the temporary byte array may go
            // away.
            auto row = [&](const char *name, int key, std::optional<PlayerAction> a) {
                QTest::newRow((QByteArray(tag) + name).constData()) << key << learned << a;
            };
            // The same result is expected in both passes: teaching Up for playPause adds a key and
            // leaves the built-in ones working.
            row("select", Qt::Key_Select, PlayerAction::playPause);
            row("return", Qt::Key_Return, PlayerAction::playPause);
            row("enter", Qt::Key_Enter, PlayerAction::playPause);
            row("space", Qt::Key_Space, PlayerAction::playPause);
            row("media play", Qt::Key_MediaPlay, PlayerAction::playPause);
            row("media pause", Qt::Key_MediaPause, PlayerAction::playPause);
            row("play-pause", Qt::Key_MediaTogglePlayPause, PlayerAction::playPause);
            row("left", Qt::Key_Left, PlayerAction::seekBack);
            row("rewind", Qt::Key_AudioRewind, PlayerAction::seekBack);
            row("right", Qt::Key_Right, PlayerAction::seekForward);
            row("fast forward", Qt::Key_AudioForward, PlayerAction::seekForward);
            row("down", Qt::Key_Down, PlayerAction::showControls);
            // Up has a built-in action, and the learned one wins over it.
            row("up", Qt::Key_Up, learned ? PlayerAction::playPause : PlayerAction::showControls);
            row("escape", Qt::Key_Escape, PlayerAction::exitFullscreen);
            // K has no built-in action, so it does something only once it is taught.
            row("letter", Qt::Key_K, learned ? std::optional(PlayerAction::seekForward) : none);
        }
    }
    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(bool, learned);
        QFETCH(std::optional<PlayerAction>, action);
        KeyBindings::LearnedMap map;
        if (learned) {
            map.insert("playPause", Qt::Key_Up);
            map.insert("seekForward", Qt::Key_K);
            // Escape must therefore still give exitFullscreen in the learned rows.
            map.insert("bogus", Qt::Key_Escape); // not an action: passed over
        }
        QCOMPARE(KeyBindings::actionFor(key, map), action);
    }

    void labels()
    {
        QCOMPARE(KeyBindings::defaultLabelFor(PlayerAction::playPause),
                 "Select, Return, Enter, Media Play, Media Pause, Toggle Media Play/Pause");
        QCOMPARE(KeyBindings::defaultLabelFor(PlayerAction::showControls), "Down, Up");
        QCOMPARE(KeyBindings::labelForKeyId(Qt::Key_K), "K");
        QCOMPARE(KeyBindings::labelForKeyId(Qt::Key_Escape), "Esc");
        // A key without a usable name falls back to its id in lowercase hex without leading zeros.
        QCOMPARE(KeyBindings::labelForKeyId(0x01ffff00), "Taste 0x1ffff00");
        QCOMPARE(KeyBindings::labelForKeyId(Qt::Key_Space), "Taste 0x20");
        // One past the last Unicode code point, 0x10FFFF, so the id can't be shown as a character.
        QCOMPARE(KeyBindings::labelForKeyId(0x110000), "Taste 0x110000");
        KeyBindings::LearnedMap map{{"seekBack", 0x01ffff01}};
        QCOMPARE(KeyBindings::customLabelFor(PlayerAction::seekBack, map), std::optional<QString>("Taste 0x1ffff01"));
        // An action without a learned key gives no text at all, not its default label.
        QCOMPARE(KeyBindings::customLabelFor(PlayerAction::playPause, map), std::nullopt);
    }
};

QTEST_MAIN(TestKeyBindings)
#include "tst_key_bindings.moc"
