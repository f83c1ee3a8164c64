/*
 * Builds the VPN page from the state in VpnStore and runs the dialog that adds or edits an
 * account. Switches, mode tiles and radio buttons go through save, which awaits the write and then
 * rebuilds the page, handing on the object name of the control that gets the focus. The dialog
 * path is longer: addOrEdit opens an AppDialog around a VpnProfileForm, Save checks the
 * configuration, storeFromDialog awaits the store and closes the dialog, and addOrEdit then
 * rebuilds. These steps are coroutines, so they hold the page, dialog and form in QPointers and
 * test them after each wait.
 */
#include "features/settings/vpn_settings_screen.h"

#include "core/vpn/vpn_rules.h"
#include "core/vpn/vpn_service.h"
#include "features/settings/file_browser_screen.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStringDecoder>
#include <QTextCursor>
#include <QVBoxLayout>

namespace vyl {

namespace {

// The dialog result that means an account was stored. Cancel answers 0 and a dismissed dialog
// answers nothing, so addOrEdit goes on for this value alone.
constexpr int kSave = 1;

// The button shows no text, so the tip also serves as its accessible name. Auto-default is off so
// that Enter elsewhere in a dialog cannot press it.
QPushButton *iconButton(const QString &icon, const QString &tip, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setIcon(appIcon(icon, parent->palette().color(QPalette::WindowText), 22));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setFixedSize(44, 44);
    return b;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    l->setWordWrap(true);
    l->setContentsMargins(2, 6, 2, 0);
    return l;
}

} // namespace

// ---------------------------------------------------------------------------
// VpnProfileForm

VpnProfileForm::VpnProfileForm(const std::optional<VpnProfile> &profile, QWidget *parent) : QWidget(parent)
{
    // Without a profile the fields start empty. The form only holds text: it neither stores
    // anything nor opens the file browser, but leaves both to its owner through loadRequested and
    // the getters.
    const auto tx = L::of(this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(fieldLabel(tx->setbVpnNameExample(), this));
    m_name = new TvTextField(this);
    m_name->setObjectName(QStringLiteral("name"));
    followPageDirection(m_name->lineEdit());
    m_name->setText(profile ? profile->name : QString());
    v->addWidget(m_name);
    auto *load = new QPushButton(tx->setbVpnLoadOvpn(), this);
    load->setObjectName(QStringLiteral("loadOvpn"));
    load->setIcon(appIcon(QStringLiteral("folder"), palette().color(QPalette::WindowText), 20));
    load->setAutoDefault(false);
    connect(load, &QPushButton::clicked, this, &VpnProfileForm::loadRequested);
    v->addWidget(new FocusRing(load, 12, this));
    v->addWidget(fieldLabel(tx->setbVpnOvpnConfigLabel(), this));
    m_config = new QPlainTextEdit(this);
    m_config->setObjectName(QStringLiteral("config"));
    m_config->setPlainText(profile ? profile->ovpn : QString());
    // Tab would otherwise be typed into the text, and the focus could not leave the field with it.
    m_config->setTabChangesFocus(true);
    // The filter sees the field's events before the field does, which is what lets configKey take
    // keys away from it.
    m_config->installEventFilter(this);
    // The flag is already false here; the call is needed for the cursor width and the property,
    // which must match it from the start.
    setEditingConfig(false);
    // Six text lines plus 16 pixels for the frame and margins: a line spacing of 20 gives 6 * 20 +
    // 16 = 136. Longer configurations scroll inside the field.
    m_config->setFixedHeight(m_config->fontMetrics().lineSpacing() * 6 + 16);
    v->addWidget(new FocusRing(m_config, 8, this));
    m_problem = fieldLabel(QString(), this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setStyleSheet(QStringLiteral("color:#FF8A80;"));
    m_problem->hide();
    v->addWidget(m_problem);
    v->addWidget(fieldLabel(tx->setbVpnUserLabel(), this));
    m_user = new TvTextField(this);
    m_user->setObjectName(QStringLiteral("user"));
    m_user->setText(profile ? profile->username : QString());
    v->addWidget(m_user);
    v->addWidget(fieldLabel(tx->shPassword(), this));
    m_password = new TvTextField(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->lineEdit()->setEchoMode(QLineEdit::Password);
    m_password->setText(profile ? profile->password : QString());
    v->addWidget(m_password);
}

bool VpnProfileForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only the configuration field has special handling; events of other objects take the usual
    // way.
    if (watched != m_config)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // A click puts the cursor into the text; the keys only reach the field.
        setEditingConfig(static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason);
        // Focus events are only observed. Returning false lets the field do its own focus work as
        // well.
        return false;
    case QEvent::FocusOut:
        setEditingConfig(false);
        return false;
    case QEvent::ShortcutOverride: {
        // Escape ends editing rather than closing the dialog.
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override makes Qt deliver Escape as an ordinary key press to the field,
        // where configKey ends the editing. While not editing it stays unaccepted, so Escape can
        // still reach the dialog. The keypad modifier is ignored, as in configKey.
        if (m_editingConfig && key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier))
            key->accept();
        return false;
    }
    case QEvent::KeyPress:
        return configKey(static_cast<QKeyEvent *>(event));
    default:
        return false;
    }
}

// True when the key was used here; false lets the text field have it.
bool VpnProfileForm::configKey(QKeyEvent *key)
{
    // Any modifier except the keypad flag makes the key not plain. Ctrl+Down, for instance, gives
    // no direction below and so goes to the text field.
    const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
    const std::optional<FocusDirection> direction =
        plain ? DirectionalFocus::directionForKey(key->key()) : std::nullopt;
    // First state: the field has the focus but is not being edited, so all four directions pass
    // over it.
    if (!m_editingConfig) {
        if (direction) {
            leaveConfig(*direction);
            return true;
        }
        const int k = key->key();
        const bool starts = k == Qt::Key_Select || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space;
        // The key is used up here, so the Enter or Space that starts editing does not also end up
        // in the text.
        if (plain && starts && !key->isAutoRepeat()) {
            setEditingConfig(true);
            return true;
        }
        // Typing, pasting or deleting starts editing with that key.
        const bool types = !key->text().isEmpty() && key->text().front().isPrint();
        // After switching to editing the key is still handed on by the false below. Typing "c"
        // therefore starts editing and also inserts the "c".
        if (types || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete
            || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo))
            setEditingConfig(true);
        return false;
    }
    // Escape ends only the editing; the focus stays on the field, and the direction keys pass over
    // it again.
    if (plain && key->key() == Qt::Key_Escape) {
        setEditingConfig(false);
        return true;
    }
    // While editing, Left and Right belong to the text, as does every key that is not a plain
    // direction.
    if (!direction || (*direction != FocusDirection::Up && *direction != FocusDirection::Down))
        return false;
    const bool down = *direction == FocusDirection::Down;
    // Inside the text the keys move the cursor line by line; only at its
    // first or last line do they go on to the control above or below.
    QTextCursor probe = m_config->textCursor();
    // textCursor() returns a copy, so moving the probe leaves the real cursor alone. If the probe
    // can move, the key goes to the field, which makes the real move. In a text of one line
    // neither Up nor Down finds another line, so both leave the field.
    const int before = probe.position();
    if (probe.movePosition(down ? QTextCursor::Down : QTextCursor::Up) && probe.position() != before)
        return false;
    leaveConfig(*direction);
    return true;
}

// Looks up the parents for the dialog around the form and passes it as the scope of the focus
// move. When the form stands outside a dialog, the scope is nullptr.
void VpnProfileForm::leaveConfig(FocusDirection direction)
{
    QWidget *scope = nullptr;
    for (QWidget *w = parentWidget(); w && !scope; w = w->parentWidget())
        scope = qobject_cast<AppDialog *>(w);
    DirectionalFocus::moveFocusFrom(m_config, direction, scope);
}

// The flag is changed nowhere else, which keeps it in step with the visible cursor and the
// property.
void VpnProfileForm::setEditingConfig(bool on)
{
    m_editingConfig = on;
    // The text cursor shows only while editing, so editing never looks
    // like mere focus.
    m_config->setCursorWidth(on ? 2 : 0);
    m_config->setProperty("vylEditing", on);
}

QString VpnProfileForm::name() const { return m_name->text(); }
QString VpnProfileForm::config() const { return m_config->toPlainText(); }
QString VpnProfileForm::user() const { return m_user->text(); }
QString VpnProfileForm::password() const { return m_password->text(); }

namespace {
// Every problem other than Missing gets the text about the missing server, so a new kind of
// problem would need its own case here.
QString problemText(vpn_rules::ConfigProblem problem, const L &tx)
{
    return problem == vpn_rules::ConfigProblem::Missing ? tx.setbVpnConfigMissing() : tx.setbVpnNoServer();
}
} // namespace

QString VpnProfileForm::loadFile(const QString &path)
{
    const auto tx = L::of(this);
    // Both checks run on the local text before a field is touched. That is how a refused file
    // leaves the form as it was.
    const std::optional<QString> text = vpn_rules::readConfigFile(path);
    if (!text)
        return tx->setbFileNotReadable();
    if (const auto problem = vpn_rules::configProblem(*text))
        return problemText(*problem, *tx);
    m_config->setPlainText(*text);
    // The name is worked out from what the field holds now and the path, so this must read the
    // field before replacing it.
    m_name->setText(vpn_rules::nameAfterLoading(m_name->text(), path));
    // A message from an earlier failed Save concerned the old text, so it is cleared together with
    // it.
    showProblem({});
    return {};
}

void VpnProfileForm::showProblem(const QString &text)
{
    setPlainText(m_problem, text);
    m_problem->setVisible(!text.isEmpty());
}

// isHidden() asks whether the line itself was hidden. isVisible() would also be false while the
// form or its dialog is not on screen, and the message would seem to be gone.
QString VpnProfileForm::problem() const { return m_problem->isHidden() ? QString() : m_problem->text(); }

// ---------------------------------------------------------------------------
// VpnSettingsScreen

VpnSettingsScreen::VpnSettingsScreen(QWidget *parent) : SettingsPage(QStringLiteral("vpn"), QStringLiteral("VPN"), parent)
{
    setObjectName(QStringLiteral("VpnSettingsScreen"));
    rebuild();
}

void VpnSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    auto *card = plainLabel(tx->setbVpnAndroidOnly(), list->body());
    card->setObjectName(QStringLiteral("androidOnly"));
    card->setWordWrap(true);
    card->setContentsMargins(14, 12, 14, 12);
    card->setProperty("vylRole", QStringLiteral("tinted"));
    card->setAutoFillBackground(true);
    // Changes a copy of the palette and sets it on this label only. The Window role is the one
    // auto-fill paints with, and darker(260) divides the colour's brightness by 2.6, so 200
    // becomes about 77.
    QPalette pal = card->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight).darker(260));
    card->setPalette(pal);
    list->addWidget(card);
    buildSwitches(list);
    buildModes(list);
    const VpnStore &store = VpnStore::instance();
    list->addHeading(tx->setbVpnAccounts(int(store.profiles().size()), VpnStore::MaxProfiles))
        ->setObjectName(QStringLiteral("accounts"));
    for (const VpnProfile &p : store.profiles())
        list->addWidget(buildCard(p, list->body()));
    // At the limit the add tile is missing, so code that wants to focus "add" can rely on it only
    // while there is room.
    if (store.profiles().size() < VpnStore::MaxProfiles) {
        auto *add = list->addRow(new SettingsTile(QStringLiteral("add"), tx->setbVpnAdd(), QString()));
        add->setObjectName(QStringLiteral("add"));
        add->setChevron(false);
        connect(add, &QPushButton::clicked, this, [this] { addOrEdit(std::nullopt); });
    }
    list->addNote(tx->setbVpnNordHint())->setObjectName(QStringLiteral("hint"));
}

namespace {
// Stores the dialog's account; closes the dialog once it is stored, else
// says below the fields why it was not (the store holds what it held).
void storeFromDialog(QPointer<AppDialog> dialog, QPointer<VpnProfileForm> form, std::optional<QString> editedId)
{
    // One save at a time: a second press would make a second new account.
    if (dialog->property("vylSaving").toBool())
        return;
    const std::optional<VpnProfile> made =
        vpn_rules::profileFromDialog(editedId, form->name(), form->config(), form->user(), form->password());
    // When the fields yield no profile there is nothing to store. The dialog closes without a
    // value, and addOrEdit does not rebuild.
    if (!made) {
        dialog->closeWith(std::nullopt);
        return;
    }
    // Everything the wait needs is passed by value, including the profile, since the fields may
    // change or vanish while the store writes.
    [](QPointer<AppDialog> dialog, QPointer<VpnProfileForm> form, VpnProfile made) -> QCoro::Task<void> {
        dialog->setProperty("vylSaving", true);
        const StoreWrite write = co_await VpnStore::instance().upsert(made);
        // The dialog or form may have been destroyed during the write. The result of the write
        // stands, but there is nothing left to update.
        if (!dialog || !form)
            co_return;
        // Lifted again before the outcome is looked at, so that after a failed write Save can be
        // pressed once more.
        dialog->setProperty("vylSaving", false);
        if (!write.ok()) {
            form->showProblem(notStoredText(*L::of(dialog), write, UnstoredChange::TakenBack));
            co_return;
        }
        // The id must be set before closeWith: closing emits closed, which resumes addOrEdit at
        // once, and that reads this property.
        dialog->setProperty("vylStoredId", made.id);
        dialog->closeWith(kSave);
    }(std::move(dialog), std::move(form), *made);
}

// The account card that holds w, or nullptr.
QWidget *cardOf(QWidget *w)
{
    // Starts with w itself and goes up through its parents. The prefix is the one buildCard gives
    // its frames, so the two must change together. A null w answers nullptr.
    for (; w; w = w->parentWidget())
        if (w->objectName().startsWith(QLatin1String("card-")))
            return w;
    return nullptr;
}
} // namespace

void VpnSettingsScreen::keyPressEvent(QKeyEvent *event)
{
    // Keys reach this point only when the focused control did not use them.
    const int key = event->key();
    QWidget *from = QApplication::focusWidget();
    // Applies only when the focus is on this page and outside a card. Moves that start within a
    // card are left to the base class.
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !(event->modifiers() & ~Qt::KeypadModifier) && from
        && isAncestorOf(from) && !cardOf(from)) {
        QWidget *target = DirectionalFocus::findInDirection(
            from, key == Qt::Key_Down ? FocusDirection::Down : FocusDirection::Up);
        // The nearest control may be a button in the middle of the card, or there may be none at
        // all; cardOf(nullptr) is nullptr, so the key then falls through to the base class.
        if (QWidget *card = cardOf(target)) {
            const std::vector<QWidget *> controls = DirectionalFocus::focusableInReadingOrder(card);
            if (!controls.empty()) {
                controls.front()->setFocus(Qt::OtherFocusReason);
                event->accept();
                return;
            }
        }
    }
    SettingsPage::keyPressEvent(event);
}

void VpnSettingsScreen::buildSwitches(SettingsList *list)
{
    const auto tx = L::of(this);
    const VpnStore &store = VpnStore::instance();
    // The switch gets its stored state in the constructor, before toggled is connected, so
    // building the page does not trigger a save.
    auto *use = list->addRow(
        new SettingsSwitch(QStringLiteral("vpn_lock"), tx->setbVpnUse(), tx->setbVpnUseHint(), store.enabled()));
    use->setObjectName(QStringLiteral("use"));
    // Only the first argument carries a value; the empty ones stand for settings this switch does
    // not touch. The last argument is the switch's own name, so that the rebuilt page can focus it
    // again.
    connect(use, &QPushButton::toggled, this, [this](bool on) {
        save(on, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("use"));
    });
    auto *autoConnect = list->addRow(new SettingsSwitch(QStringLiteral("play_circle_outline"), tx->setbVpnAutoConnect(),
                                                        QString(), store.autoConnect()));
    autoConnect->setObjectName(QStringLiteral("autoConnect"));
    connect(autoConnect, &QPushButton::toggled, this, [this](bool on) {
        save(std::nullopt, on, std::nullopt, std::nullopt, QStringLiteral("autoConnect"));
    });
}

void VpnSettingsScreen::buildModes(SettingsList *list)
{
    const auto tx = L::of(this);
    list->addHeading(tx->setbVpnSelection());
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    // The name serves twice: as the tile's object name and as the focus name handed to save.
    const struct {
        VpnMode mode;
        QString title;
        const char *name;
    } modes[] = {{VpnMode::fastest, tx->setbVpnModeFastest(), "mode-fastest"},
                 {VpnMode::priority, tx->setbVpnModePriority(), "mode-priority"},
                 {VpnMode::fixed, tx->setbVpnModeFixed(), "mode-fixed"}};
    for (const auto &m : modes) {
        const bool selected = VpnStore::instance().mode() == m.mode;
        auto *tile = list->addRow(new SettingsTile(
            selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), m.title,
            QString()));
        tile->setObjectName(QString::fromLatin1(m.name));
        tile->setProperty("vylSelected", selected);
        tile->setChevron(false);
        tile->setIconColor(selected ? accent : muted);
        // Copies for the lambda, because the modes array is gone when build has finished.
        const VpnMode mode = m.mode;
        const QString name = QString::fromLatin1(m.name);
        connect(tile, &QPushButton::clicked, this,
                [this, mode, name] { save(std::nullopt, std::nullopt, mode, std::nullopt, name); });
    }
}

QWidget *VpnSettingsScreen::buildCard(const VpnProfile &profile, QWidget *parent)
{
    const auto tx = L::of(this);
    const VpnStore &store = VpnStore::instance();
    const bool fixedMode = store.mode() == VpnMode::fixed;
    // The mode is part of the test, so an id that is still stored from an earlier choice does not
    // mark a card while another mode is active.
    const bool isFixed = fixedMode && store.fixedId() == profile.id;
    auto *card = new QFrame(parent);
    // The names in a card end in the profile id, which keeps them distinct between cards. The
    // "card-" prefix is what cardOf searches for.
    card->setObjectName(QStringLiteral("card-") + profile.id);
    card->setProperty("vylRole", QStringLiteral("card"));
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(8, 6, 8, 6);
    // Only the fixed mode lets the user pick an account, so the radio button is there just for it;
    // in the other modes a plain picture without focus takes its place.
    if (fixedMode) {
        auto *radio = iconButton(isFixed ? QStringLiteral("radio_button_checked")
                                         : QStringLiteral("radio_button_unchecked"),
                                 tx->setbVpnModeFixed(), card);
        radio->setObjectName(QStringLiteral("fix-") + profile.id);
        radio->setProperty("vylSelected", isFixed);
        // Keeps its own copy of the id, as the profile reference is valid only during the build.
        connect(radio, &QPushButton::clicked, this, [this, id = profile.id] {
            save(std::nullopt, std::nullopt, std::nullopt, id, QStringLiteral("fix-") + id);
        });
        h->addWidget(new FocusRing(radio, 22, card));
    } else {
        auto *lock = new QLabel(card);
        lock->setObjectName(QStringLiteral("lock"));
        lock->setPixmap(appIcon(QStringLiteral("vpn_lock"), palette().color(QPalette::WindowText), 24).pixmap(24, 24));
        lock->setContentsMargins(10, 0, 10, 0);
        h->addWidget(lock);
    }
    auto *texts = new QVBoxLayout;
    auto *title = plainLabel(profile.name, card);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    texts->addWidget(title);
    auto *subtitle = plainLabel(vpn_rules::cardSubtitle(profile, VpnService::instance().latencies(), isFixed,
                                                        tx->setbVpnLatencyUnavailable(), tx->setbVpnActiveSelected()),
                                card);
    subtitle->setObjectName(QStringLiteral("cardSubtitle"));
    subtitle->setProperty("vylRole", QStringLiteral("subtle"));
    texts->addWidget(subtitle);
    h->addLayout(texts, 1);
    auto *edit = iconButton(QStringLiteral("edit"), tx->setbVpnEdit(), card);
    edit->setObjectName(QStringLiteral("edit-") + profile.id);
    // Copies the whole profile, so the dialog opens with the values this card was built from.
    connect(edit, &QPushButton::clicked, this, [this, profile] { addOrEdit(profile); });
    h->addWidget(new FocusRing(edit, 22, card));
    auto *remove = iconButton(QStringLiteral("delete"), tx->actionDelete(), card);
    remove->setObjectName(QStringLiteral("delete-") + profile.id);
    connect(remove, &QPushButton::clicked, this, [this, id = profile.id] {
        [](QPointer<VpnSettingsScreen> self, QString id) -> QCoro::Task<void> {
            const StoreWrite write = co_await VpnStore::instance().remove(id);
            storedOrSaid(self, write, UnstoredChange::TakenBack);
            // The pressed delete button goes with its card. After a removal the list is below its
            // limit, so the add tile exists and is named to take the focus.
            if (self)
                self->rebuild(QStringLiteral("add"));
        }(QPointer<VpnSettingsScreen>(this), id);
    });
    h->addWidget(new FocusRing(remove, 22, card));
    return card;
}

void VpnSettingsScreen::save(std::optional<bool> enabled, std::optional<bool> autoConnect,
                             std::optional<VpnMode> mode, std::optional<QString> fixedId, const QString &focus)
{
    // The focus name arrives as a reference but is a QString by value here; a reference could
    // dangle once the coroutine has suspended.
    [](QPointer<VpnSettingsScreen> self, std::optional<bool> enabled, std::optional<bool> autoConnect,
       std::optional<VpnMode> mode, std::optional<QString> fixedId, QString focus) -> QCoro::Task<void> {
        const StoreWrite write = co_await VpnService::instance().saveSettings(enabled, autoConnect, mode, fixedId);
        storedOrSaid(self, write, UnstoredChange::TakenBack);
        // Rebuilds after a failed write too. A switch has already flipped by itself when toggled
        // fires, and the rebuild sets it back to what the store holds.
        if (self)
            self->rebuild(focus);
    }(QPointer<VpnSettingsScreen>(this), enabled, autoConnect, mode, std::move(fixedId), focus);
}

void VpnSettingsScreen::addOrEdit(std::optional<VpnProfile> profile)
{
    [](QPointer<VpnSettingsScreen> self, std::optional<VpnProfile> profile) -> QCoro::Task<void> {
        const auto tx = L::of(self);
        auto *dialog = new AppDialog(self);
        dialog->setObjectName(QStringLiteral("vpnDialog"));
        dialog->setTitle(profile ? tx->setbVpnEdit() : tx->setbVpnAdd());
        auto *scroll = new QScrollArea(dialog);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *form = new VpnProfileForm(profile, scroll);
        form->setFixedWidth(480);
        scroll->setWidget(form);
        // The form is fixed at 480 wide, so 20 pixels remain beside it for a vertical scroll bar.
        scroll->setMinimumWidth(500);
        // Takes the form's own height plus 8, but at most 520: a hint of 400 gives 408, a hint of
        // 600 gives 520 and the rest scrolls.
        scroll->setMinimumHeight(qMin(520, form->sizeHint().height() + 8));
        dialog->addContent(scroll);
        dialog->addAction(tx->actionCancel(), 0);
        // Save keeps the dialog and what was typed while the configuration
        // cannot be stored, or its file was not written, and says why below
        // it; the dialog closes once the account is stored.
        const std::optional<QString> editedId = profile ? std::optional<QString>(profile->id) : std::nullopt;
        // A custom action does not close the dialog by itself, unlike addAction. This lets a
        // refused Save return with the dialog still open; an empty editedId marks a new account.
        dialog->addCustomAction(
            tx->actionSave(),
            [dialog, form, tx, editedId] {
                if (const auto problem = vpn_rules::configProblem(form->config())) {
                    form->showProblem(problemText(*problem, *tx));
                    return;
                }
                storeFromDialog(dialog, form, editedId);
            },
            true);
        // The dialog deletes itself after closing and takes the form with it, so both are watched
        // through QPointers from here on.
        QPointer<AppDialog> guard(dialog);
        QPointer<VpnProfileForm> formGuard(form);
        // The dialog is the context object, so the connection ends with it.
        QObject::connect(form, &VpnProfileForm::loadRequested, dialog, [self, guard, form] {
            [](QPointer<VpnSettingsScreen> self, QPointer<AppDialog> dialog,
               QPointer<VpnProfileForm> form) -> QCoro::Task<void> {
                if (!self || !dialog)
                    co_return;
                // The page takes the place of the dialog while the user walks
                // the folders.
                dialog->hide();
                // Hiding does not count as closing: closed is not emitted, so the run() below
                // keeps waiting while the file browser is open.
                const std::optional<QVariant> picked = co_await routes::openAndWait(
                    self, new FileBrowserScreen({QStringLiteral("ovpn"), QStringLiteral("conf"), QStringLiteral("txt")},
                                                L::of(self)->setbVpnPickOvpn(), false));
                // While the browser was open the dialog may have gone, for example because the
                // page that opened it was destroyed.
                if (!dialog || !form)
                    co_return;
                dialog->open();
                dialog->activateWindow();
                // Opening the dialog again puts the focus on its first control; this moves it back
                // to the button the user pressed.
                if (auto *load = form->findChild<QPushButton *>(QStringLiteral("loadOvpn")))
                    load->setFocus(Qt::OtherFocusReason);
                // Leaving the browser without a file keeps the form unchanged.
                if (!picked || picked->toString().isEmpty())
                    co_return;
                // An empty answer means the file was loaded. A refusal appears as a passing
                // notice, so the problem line keeps whatever a failed Save wrote there.
                if (const QString refused = form->loadFile(picked->toString()); !refused.isEmpty())
                    SnackBar::show(dialog, refused);
            }(self, guard, form);
        });
        // Ends only when the dialog is closed or destroyed, however often it was hidden for the
        // file browser in between.
        const std::optional<int> answer = co_await dialog->run();
        // On a normal close the dialog still exists here, because closed is emitted before
        // QDialog::done and the deletion comes later. That is why its stored id can still be read
        // below.
        if (!self || !guard || !formGuard || answer != kSave)
            co_return;
        // The remote goes on at the account just stored, not where the
        // dialog was opened from (that row may be gone: the third account
        // takes the place of "Add VPN").
        const QString edit = QStringLiteral("edit-") + dialog->property("vylStoredId").toString();
        self->rebuild(edit);
        // Looked up anew because rebuild replaces the rows, and tested because the page may have
        // no control of that name.
        if (QWidget *row = self->row(edit))
            row->setFocus(Qt::OtherFocusReason);
    }(QPointer<VpnSettingsScreen>(this), std::move(profile));
}

} // namespace vyl
