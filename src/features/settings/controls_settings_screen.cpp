/*
 * Builds the controls page from the settings in AppSettings and writes every change back there.
 * The two switches save straight from their toggle and leave the page standing. Key changes take a
 * longer path: learn, resetKey and resetAll each work out a complete new map and hand it to
 * storeKeymap, which saves it and then rebuilds the rows, because their texts and reset buttons
 * depend on the map. Dialogs and saves are awaited in coroutines that hold the page in a QPointer,
 * as it may be gone when they resume.
 */
#include "features/settings/controls_settings_screen.h"

#include "core/config/app_settings.h"
#include "core/settings/key_learning.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

namespace vyl {

namespace {

// The result of the Cancel button. The key codes passed to closeWith are nonzero Qt::Key values,
// which are positive, so -1 cannot be taken for a key.
constexpr int kCancelled = -1;

// The prompt of the learn dialog: it holds the focus and takes every key,
// so none reaches the button or the page behind the dialog.
class KeyCatcher : public QLabel {
public:
    KeyCatcher(const QString &text, AppDialog *dialog) : QLabel(dialog), m_dialog(dialog)
    {
        // Set before the text, so that nothing in an action label is read as markup.
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        setObjectName(QStringLiteral("keyPrompt"));
        // A QLabel takes no focus by default, and without the focus no key event would arrive
        // here.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Overrides event() and not keyPressEvent(), because QWidget::event() uses Tab and Backtab to
    // move the focus before keyPressEvent() is called. Caught here, they can be learned like other
    // keys.
    bool event(QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::ShortcutOverride:
            e->accept(); // no shortcut sees the key
            return true;
        case QEvent::KeyPress: {
            auto *k = static_cast<QKeyEvent *>(e);
            // Holding down the key that opened the dialog yields only auto-repeats, which are
            // dropped. m_done keeps a second press from closing the dialog twice. A key code of 0
            // names no key, so that press is swallowed and the dialog keeps waiting.
            if (!k->isAutoRepeat() && !m_done && k->key() != 0) {
                m_done = true;
                m_dialog->closeWith(k->key());
            }
            e->accept();
            return true;
        }
        // An ignored key event travels on to the parent widget, so the release is accepted as
        // well.
        case QEvent::KeyRelease:
            e->accept();
            return true;
        default:
            return QLabel::event(e);
        }
    }

private:
    AppDialog *m_dialog;
    bool m_done = false;
};

} // namespace

QCoro::Task<std::optional<int>> learnKeyDialog(QWidget *context, const QString &actionLabel)
{
    const auto tx = L::of(context);
    auto *dialog = new AppDialog(context);
    dialog->setObjectName(QStringLiteral("learnKey"));
    dialog->setTitle(tx->setLearnKeyTitle());
    auto *prompt = new KeyCatcher(tx->setLearnKeyPrompt(actionLabel), dialog);
    dialog->addContent(prompt);
    dialog->addAction(tx->actionCancel(), kCancelled);
    // With the focus on the Cancel button, the first press would go to that button instead of
    // being learned.
    dialog->setInitialFocus(prompt);
    // Both parameters are used only before this point. actionLabel is a reference, and a coroutine
    // does not keep alive what it refers to.
    const std::optional<int> answer = co_await dialog->run();
    // Two outcomes mean no key: a dialog that ended without a value, and Cancel with -1. A press
    // of Return, code 16777220, passes through as the answer.
    if (!answer || *answer == kCancelled)
        co_return std::nullopt;
    co_return answer;
}

ControlsSettingsScreen::ControlsSettingsScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("bedienung"), &L::setControls, parent)
{
    setObjectName(QStringLiteral("ControlsSettingsScreen"));
    // Both fields must be set before rebuild(), since build() takes the switch positions from them
    // and not from AppSettings.
    m_tv = AppSettings::instance().tvMode;
    m_bundle = AppSettings::instance().bundleChannels;
    rebuild();
}

// Callers pass only the value that changed and leave the other empty. The lambda has no captures
// and takes what it needs as parameters: it is a temporary that dies with this statement, while
// parameters live on in the coroutine.
void ControlsSettingsScreen::storeControls(std::optional<bool> bundle, std::optional<bool> tv)
{
    // The settings keep the change for this run when the file is not written.
    [](QPointer<ControlsSettingsScreen> self, QCoro::Task<StoreWrite> save) -> QCoro::Task<void> {
        const StoreWrite write = co_await std::move(save);
        storedOrSaid(self, write, UnstoredChange::KeptForRun);
    }(QPointer<ControlsSettingsScreen>(this), StoreWrite::of(AppSettings::instance().saveControls(bundle, tv)));
}

void ControlsSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    // The position goes in through the constructor, before toggled is connected, so building the
    // page stores nothing.
    auto *tv = list->addRow(new SettingsSwitch(QStringLiteral("tv"), tx->setTvMode(), tx->setTvModeHint(), m_tv));
    tv->setObjectName(QStringLiteral("tvMode"));
    connect(tv, &QPushButton::toggled, this, [this](bool on) {
        // Kept in the field too, so that the rebuild after a key change shows the switch where the
        // user left it.
        m_tv = on;
        storeControls(std::nullopt, on);
    });
    auto *bundle = list->addRow(
        new SettingsSwitch(QStringLiteral("layers"), tx->setBundleChannels(), tx->setBundleChannelsHint(), m_bundle));
    bundle->setObjectName(QStringLiteral("bundle"));
    connect(bundle, &QPushButton::toggled, this, [this](bool on) {
        m_bundle = on;
        storeControls(on, std::nullopt);
    });

    list->addHeading(tx->setLearnRemote());
    list->addNote(tx->setLearnRemoteHint());
    // This reference serves only while the rows are built; the click handlers read the map again
    // when they run.
    const KeyBindings::LearnedMap &map = AppSettings::instance().keymap;
    for (const key_learning::KeyRow &r : key_learning::keyRows(map, *tx)) {
        const QString name = KeyBindings::nameOf(r.action);
        auto *tile = new SettingsTile(QStringLiteral("settings_remote"), r.title, r.subtitle);
        tile->setObjectName(QStringLiteral("key-") + name);
        tile->setChevron(false);
        // Copied out of the row, because the list behind r is gone after the loop while the
        // handlers live on.
        const PlayerAction action = r.action;
        connect(tile, &QPushButton::clicked, this, [this, action] { learn(action); });
        list->addRow(tile);
        if (r.learned) {
            // A click on this child button is its own and does not count as a click on the tile,
            // so resetting does not open the learn dialog.
            auto *reset = new QPushButton(tile);
            reset->setObjectName(QStringLiteral("reset-") + name);
            reset->setProperty("vylRole", QStringLiteral("text"));
            reset->setIcon(appIcon(QStringLiteral("restart_alt"), palette().color(QPalette::WindowText), 22));
            reset->setToolTip(tx->setResetToDefault());
            reset->setAccessibleName(tx->setResetToDefault());
            reset->setAutoDefault(false);
            reset->setFocusPolicy(Qt::StrongFocus);
            connect(reset, &QPushButton::clicked, this, [this, action] { resetKey(action); });
            // The reset button sits at the right end of the row.
            tile->layout()->addWidget(reset);
        }
    }
    if (!map.isEmpty()) {
        auto *all = new QPushButton(tx->setResetAllKeys(), list->body());
        all->setObjectName(QStringLiteral("resetAll"));
        all->setProperty("vylRole", QStringLiteral("text"));
        all->setIcon(appIcon(QStringLiteral("restart_alt"), palette().color(QPalette::Link), 20));
        all->setAutoDefault(false);
        all->setFocusPolicy(Qt::StrongFocus);
        connect(all, &QPushButton::clicked, this, &ControlsSettingsScreen::resetAll);
        // The box with its trailing stretch keeps the button at its natural width at the start of
        // the line.
        auto *box = new QWidget(list->body());
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(all);
        h->addStretch(1);
        list->addWidget(box);
    }
}

void ControlsSettingsScreen::learn(PlayerAction action)
{
    [](QPointer<ControlsSettingsScreen> self, PlayerAction action) -> QCoro::Task<void> {
        const QString label = key_learning::actionLabel(action, *L::of(self));
        const std::optional<int> key = co_await learnKeyDialog(self, label);
        if (!self || !key)
            co_return;
        // The map is read after the dialog has closed, so the new key is added to its present
        // state and not to one from before the wait.
        const auto map = key_learning::learn(AppSettings::instance().keymap, action, *key);
        self->storeKeymap(map, L::of(self)->setKeyAssigned(label, KeyBindings::labelForKeyId(*key)),
                          QStringLiteral("key-") + KeyBindings::nameOf(action));
    }(QPointer<ControlsSettingsScreen>(this), action);
}

// The pressed reset button is missing after the rebuild, as its row no longer has a learned key.
// The tile of the same action is therefore named as the fallback.
void ControlsSettingsScreen::resetKey(PlayerAction action)
{
    storeKeymap(key_learning::reset(AppSettings::instance().keymap, action), std::nullopt,
                QStringLiteral("key-") + KeyBindings::nameOf(action));
}

void ControlsSettingsScreen::resetAll()
{
    // An empty map means no learned keys. The button that led here is not built for such a map, so
    // the fallback is the tile of playPause.
    storeKeymap({}, std::nullopt, QStringLiteral("key-playPause"));
}

// The order matters: build() reads the map from AppSettings, so the rebuild has to follow the
// save, and the notice comes last, over the new rows.
void ControlsSettingsScreen::storeKeymap(KeyBindings::LearnedMap map, std::optional<QString> notice, QString fallback)
{
    [](QPointer<ControlsSettingsScreen> self, KeyBindings::LearnedMap map, std::optional<QString> notice,
       QString fallback) -> QCoro::Task<void> {
        co_await AppSettings::instance().saveKeymap(map);
        if (!self)
            co_return;
        self->rebuild(fallback);
        if (notice)
            SnackBar::show(self, *notice);
    }(QPointer<ControlsSettingsScreen>(this), std::move(map), std::move(notice), std::move(fallback));
}

} // namespace vyl
