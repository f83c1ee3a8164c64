/*
 * Shows the state of the TMDB key, lets the user enter, replace or remove it and, while one is
 * set, offers a metadata collection. TmdbSettingsScreen rebuilds its rows from AppSettings and
 * TmdbKeyState, so the typed text lives in m_keyText, outside the widgets, and survives a rebuild.
 * TmdbCollectSection takes its progress from the shared ReleaseDateWorker, swaps an idle and a
 * running box and moves the keyboard focus along, so that it is not lost with a hidden or disabled
 * button. Key checks, saves and collections are coroutines that hold a QPointer to their widget
 * and test it after waiting.
 */
#include "features/settings/tmdb_settings_screen.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/metadata_collect.h"
#include "core/metadata/release_date_worker.h"
#include "core/metadata/tmdb_client.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/settings/settings_rules.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <exception>

namespace vyl {

namespace {

constexpr int kStartNow = 1;

QLabel *textLabel(const QString &text, QWidget *parent, bool muted = false)
{
    auto *l = plainLabel(text, parent);
    l->setWordWrap(true);
    l->setContentsMargins(4, 2, 4, 2);
    if (muted)
        l->setProperty("vylRole", QStringLiteral("subtle"));
    return l;
}

QLabel *headingLabel(const QString &text, QWidget *parent, qreal scale = 1.15)
{
    auto *l = plainLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setContentsMargins(4, 2, 4, 2);
    return l;
}

QPushButton *button(const QString &text, const QString &icon, const char *role, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    if (role)
        b->setProperty("vylRole", QString::fromLatin1(role));
    // The role may be null for a plain button. Unlike strcmp, qstrcmp accepts a null pointer and
    // reports a difference, so such a button gets the window text colour.
    const QColor fg = qstrcmp(role, "filled") == 0 ? parent->palette().color(QPalette::HighlightedText)
                                                   : parent->palette().color(QPalette::WindowText);
    if (!icon.isEmpty())
        b->setIcon(appIcon(icon, fg, 20));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// TmdbCollectSection

TmdbCollectSection::TmdbCollectSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("collect"));
    const auto tx = L::of(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(headingLabel(tx->setTmdbCollect(), this, 1.05));
    column->addWidget(textLabel(tx->setTmdbCollectHint(), this, true));
    // Both boxes are built once and stay; showProgress() only switches their visibility. It
    // touches widgets of both, so they must exist before it is connected or called.
    m_idle = buildIdle();
    m_running = buildRunning();
    column->addWidget(m_idle);
    column->addWidget(m_running);
    connect(&ReleaseDateWorker::instance(), &ReleaseDateWorker::progressChanged, this,
            &TmdbCollectSection::showProgress);
    // Called once by hand, because a pass may already be running when the page opens and the next
    // signal could be some time away.
    showProgress();
}

QWidget *TmdbCollectSection::buildIdle()
{
    auto *box = new QWidget(this);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 4, 0, 0);
    m_fetch = button(L::of(this)->setTmdbFetchAll(), QStringLiteral("download"), "filled", box);
    m_fetch->setObjectName(QStringLiteral("fetchAll"));
    connect(m_fetch, &QPushButton::clicked, this, &TmdbCollectSection::start);
    h->addWidget(new FocusRing(m_fetch, 20, box));
    h->addStretch(1);
    return box;
}

QWidget *TmdbCollectSection::buildRunning()
{
    auto *box = new QWidget(this);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 4, 0, 0);
    m_bar = new QProgressBar(box);
    m_bar->setObjectName(QStringLiteral("progress"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    v->addWidget(m_bar);
    m_progressText = textLabel(QString(), box);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    v->addWidget(m_progressText);
    auto *row = new QHBoxLayout;
    m_stop = button(L::of(this)->setTmdbCollectStop(), QStringLiteral("stop"), nullptr, box);
    m_stop->setObjectName(QStringLiteral("stop"));
    // Only asks the worker to stop. The box is not switched here; that happens when the worker
    // publishes a progress that is no longer running.
    connect(m_stop, &QPushButton::clicked, this, [] { ReleaseDateWorker::instance().stop(); });
    row->addWidget(new FocusRing(m_stop, 20, box));
    row->addStretch(1);
    v->addLayout(row);
    return box;
}

void TmdbCollectSection::showProgress()
{
    // No progress at all counts as not running, so p is dereferenced only under running.
    const std::optional<ReleaseWorkerProgress> &p = ReleaseDateWorker::instance().progress();
    const bool running = p && p->running;
    // (A focus set while the window is not active yet counts as well.)
    QWidget *focus = QApplication::focusWidget();
    if (QWidget *w = window(); !focus && w && w->focusWidget())
        focus = w->focusWidget();
    // The focus follows from one state's button to the other's. While the
    // fetch button is disabled it waits on the control above it and comes
    // back to the button of the next state.
    const bool follow = focus && (focus == m_fetch || focus == m_stop || focus == m_parked);
    // The focus had to be read before this point: hiding or disabling the focused button makes Qt
    // move the focus away, and follow would then miss it.
    m_idle->setVisible(!running);
    m_running->setVisible(running);
    // Busy spans the whole collection, running only the worker's pass. Before and after that pass
    // the idle box is therefore visible with a disabled button, which prevents a second start from
    // there.
    m_fetch->setEnabled(!m_busy);
    if (running) {
        // A total of 0 gives the range 0 to 0, which Qt draws as a busy indicator. The lower limit
        // of 0 also keeps the bounds of the clamp in order. With 12 done of 10 the bar stops at
        // 10, while the text shows the numbers as they come.
        m_bar->setRange(0, qMax(0, p->total));
        m_bar->setValue(std::clamp(p->done, 0, qMax(0, p->total)));
        m_progressText->setText(L::of(this)->setTmdbCollectProgress(p->done, p->total));
    }
    if (!follow)
        return;
    // Cleared first and set again only if the focus still has to wait. In the third case the focus
    // already sits on the waiting control, so it is just remembered again; in the last it was on a
    // button that is now hidden or disabled and needs a new place. A full run goes from fetch to
    // the control above, to stop, back to the control above once the pass ends, and to fetch when
    // busy ends. If the user has moved elsewhere, follow is false and the focus is left alone.
    m_parked = nullptr;
    if (running)
        m_stop->setFocus(Qt::OtherFocusReason);
    else if (m_fetch->isEnabled())
        m_fetch->setFocus(Qt::OtherFocusReason);
    else if (focus != m_fetch && focus != m_stop)
        m_parked = focus;
    else
        parkFocus();
}

// Called by showProgress() and, one frame after the confirmation, by start(). By then the worker
// may already be running, so the stop button is tried first; with an enabled fetch button and no
// pass there is nothing to do.
void TmdbCollectSection::parkFocus()
{
    // The dialog could not hand the focus back to the disabled fetch button.
    if (m_running->isVisible()) {
        m_stop->setFocus(Qt::OtherFocusReason);
    } else if (!m_fetch->isEnabled()) {
        // Remembered so that showProgress() can tell a waiting focus from one the user placed. If
        // nothing lies above, m_parked is null and the focus is not moved.
        m_parked = DirectionalFocus::findInDirection(m_fetch, FocusDirection::Up);
        if (m_parked)
            m_parked->setFocus(Qt::OtherFocusReason);
    }
}

void TmdbCollectSection::setBusy(bool on)
{
    m_busy = on;
    showProgress();
}

void TmdbCollectSection::start()
{
    [](QPointer<TmdbCollectSection> self) -> QCoro::Task<void> {
        const auto tx = L::of(self);
        auto *dialog = new AppDialog(self);
        dialog->setObjectName(QStringLiteral("fetchAllConfirm"));
        dialog->setTitle(tx->setTmdbFetchAll());
        auto *body = plainLabel(tx->setTmdbFetchAllBody(), dialog);
        body->setWordWrap(true);
        dialog->addContent(body);
        dialog->addAction(tx->actionCancel(), 0);
        dialog->addAction(tx->setTmdbFetchStartNow(), kStartNow, true, true);
        // Noted before the dialog takes the focus. start() is public, so the focus may be
        // somewhere else entirely and must then not be pulled into this section. No wait has
        // happened yet, so self needs no test.
        const bool fromFetch = QApplication::focusWidget() == self->m_fetch;
        const std::optional<int> answer = co_await dialog->run();
        if (!self || answer != kStartNow)
            co_return;
        // Disables the fetch button before the collection starts, so it cannot be started twice
        // from here.
        self->setBusy(true);
        if (fromFetch)
            afterNextFrame(self, [self] { self->parkFocus(); });
        try {
            // The callback turns false once this section is deleted, which tells the collection
            // that its page is gone.
            co_await collectMetadataNow([self] { return !self.isNull(); });
        } catch (const std::exception &e) {
            // Nothing shows on the page; the failure goes to the crash log.
            CrashLog::write(QStringLiteral("Zone"), QString::fromUtf8(e.what()), CrashLog::currentStack());
        }
        // Reached after a failure too, because the handler above ends the exception; otherwise the
        // fetch button would stay disabled. The section may have been deleted during the
        // collection, hence the test.
        if (self)
            self->setBusy(false);
    }(QPointer<TmdbCollectSection>(this));
}

// ---------------------------------------------------------------------------
// TmdbSettingsScreen

TmdbSettingsScreen::TmdbSettingsScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("tmdb"), &L::setTmdb, parent)
{
    setObjectName(QStringLiteral("TmdbSettingsScreen"));
    // Must be set before rebuild(), since buildKeyField() fills the field from it. Later rebuilds
    // do not read the setting again, so a half-typed key is kept.
    m_keyText = AppSettings::instance().tmdbApiKey;
    // A key TMDB refuses later (any request of any page) shows here at once.
    connect(&TmdbKeyState::instance(), &TmdbKeyState::changed, this, [this] { rebuild(); });
    rebuild();
}

void TmdbSettingsScreen::build(SettingsList *list)
{
    const bool active = AppSettings::instance().tmdbKeyConfigured();
    // Tied to active, so a refusal cannot show while no key is set.
    const bool refused = active && TmdbKeyState::instance().storedKeyRefused();
    list->addWidget(buildHeader(list->body(), active, refused));
    if (refused) {
        auto *hint = textLabel(L::of(this)->setTmdbKeyRefusedHint(), list->body());
        hint->setObjectName(QStringLiteral("refusedHint"));
        list->addWidget(hint);
    }
    buildSteps(list);
    buildKeyField(list);
    list->addWidget(buildButtons(list->body(), active));
    // A refused key still counts as active, so the collection section stays on the page below the
    // hint.
    if (active) {
        auto *divider = new QFrame(list->body());
        divider->setFrameShape(QFrame::HLine);
        divider->setProperty("vylRole", QStringLiteral("subtle"));
        list->addSpacing(8);
        list->addWidget(divider);
        list->addWidget(new TmdbCollectSection(list->body()));
    }
}

QWidget *TmdbSettingsScreen::buildHeader(QWidget *parent, bool active, bool refused)
{
    const auto tx = L::of(this);
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(4, 4, 4, 8);
    h->setSpacing(12);
    auto *icon = new QLabel(row);
    icon->setPixmap(appPixmap(u"auto_awesome", palette().color(QPalette::Highlight), 28, devicePixelRatioF()));
    h->addWidget(icon);
    h->addWidget(headingLabel(tx->setTmdbHeading(), row), 1);
    auto *chip = new QFrame(row);
    chip->setObjectName(QStringLiteral("status"));
    chip->setProperty("vylRole", QStringLiteral("card"));
    chip->setProperty("vylActive", active && !refused);
    auto *c = new QHBoxLayout(chip);
    c->setContentsMargins(10, 4, 12, 4);
    c->setSpacing(6);
    auto *mark = new QLabel(chip);
    // A refused key has both flags set, so refused is tested first here and for the icon and text
    // below. Testing active first would show it in green.
    const QColor colour = refused  ? QColor(0xef, 0x53, 0x50)
                          : active ? QColor(0x43, 0xa0, 0x47)
                                   : palette().color(QPalette::PlaceholderText);
    mark->setPixmap(appPixmap(refused ? u"error" : active ? u"check_circle" : u"radio_button_unchecked", colour, 18,
                              devicePixelRatioF()));
    c->addWidget(mark);
    auto *text = plainLabel(refused ? tx->setTmdbKeyRefused() : active ? tx->setActive() : tx->setInactive(), chip);
    text->setObjectName(QStringLiteral("statusText"));
    c->addWidget(text);
    h->addWidget(chip);
    return row;
}

void TmdbSettingsScreen::buildSteps(SettingsList *list)
{
    const auto tx = L::of(this);
    QWidget *body = list->body();
    list->addWidget(textLabel(tx->setTmdbExplainer(), body));
    list->addSpacing(6);
    list->addWidget(headingLabel(tx->setTmdbHowTo(), body, 1.0));
    list->addWidget(textLabel(tx->setTmdbStep1(), body));
    auto *address = textLabel(settings_rules::tmdbAddresses().signUp, body);
    address->setObjectName(QStringLiteral("signUpAddress"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = address->font();
    f.setWeight(QFont::DemiBold);
    address->setFont(f);
    // Replaces the margins from textLabel(): 20 instead of 4 on the left indents the address under
    // its step.
    address->setContentsMargins(20, 2, 4, 2);
    list->addWidget(address);
    list->addWidget(textLabel(tx->setTmdbStep2(), body));
    list->addWidget(textLabel(tx->setTmdbStep3(), body));
    list->addSpacing(6);
}

void TmdbSettingsScreen::buildKeyField(SettingsList *list)
{
    const auto tx = L::of(this);
    list->addWidget(textLabel(tx->setTmdbKeyLabel(), list->body()));
    auto *field = new TvTextField;
    field->setObjectName(QStringLiteral("key"));
    field->lineEdit()->setEchoMode(QLineEdit::Password);
    field->lineEdit()->setPlaceholderText(tx->setTmdbKeyLabel());
    // Filled before the connection below, so the initial text does not run through the handler.
    field->setText(m_keyText);
    field->setTextInputAction(TvTextField::InputAction::Done);
    // apply() reads m_keyText and not the field, so each edit has to be copied out here. It also
    // carries the text over a rebuild, which creates a new field.
    connect(field, &TvTextField::textChanged, this, [this](const QString &text) { m_keyText = text; });
    field->setOnSubmitted([this](const QString &) { apply(); });
    list->addRow(field);
    list->addNote(tx->setTmdbKeyHelper());
}

QWidget *TmdbSettingsScreen::buildButtons(QWidget *parent, bool active)
{
    const auto tx = L::of(this);
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    auto *applyButton = button(active ? tx->setTmdbKeyUpdate() : tx->setTmdbActivate(),
                               QStringLiteral("power_settings_new"), "filled", row);
    // The name is the same with and without a key, so rebuild("apply") finds the button after
    // storing as well as after removing.
    applyButton->setObjectName(QStringLiteral("apply"));
    connect(applyButton, &QPushButton::clicked, this, &TmdbSettingsScreen::apply);
    h->addWidget(new FocusRing(applyButton, 20, row));
    if (active) {
        auto *off = button(tx->setTmdbDeactivate(), QString(), "text", row);
        off->setObjectName(QStringLiteral("deactivate"));
        connect(off, &QPushButton::clicked, this, &TmdbSettingsScreen::deactivate);
        h->addWidget(new FocusRing(off, 20, row));
    }
    h->addStretch(1);
    return row;
}

void TmdbSettingsScreen::apply()
{
    // Works on the text as typed; m_keyText itself changes only once the key has been stored.
    const std::optional<QString> key = settings_rules::tmdbKeyToApply(m_keyText);
    if (!key) {
        SnackBar::show(this, L::of(this)->setTmdbKeyMissing());
        return;
    }
    // The keyboard goes away: the focus leaves the editing part.
    if (auto *field = row<TvTextField>(QStringLiteral("key")); field && field->isEditing())
        field->setFocus(Qt::OtherFocusReason);
    // A second press during a check or a save is ignored. Otherwise two runs could overlap, and
    // the slower one could store its older key last.
    if (m_checking)
        return;
    m_checking = true;
    // The key is passed by value, so typing on during the check does not change which key is
    // checked and stored.
    [](QPointer<TmdbSettingsScreen> self, QString key) -> QCoro::Task<void> {
        // TMDB is asked first: a key it refuses is not stored.
        const TmdbClient tmdb(key, self);
        const TmdbKeyCheck check = co_await tmdb.checkKey();
        if (!self)
            co_return;
        // Cleared before the refusal is handled, so that return leaves the page ready for another
        // try. For the save it is set again below; nothing suspends in between, so no press can
        // slip through.
        self->m_checking = false;
        if (check == TmdbKeyCheck::Refused) {
            SnackBar::show(self, L::of(self)->setTmdbKeyWrong());
            co_return;
        }
        self->m_checking = true;
        co_await AppSettings::instance().saveTmdbKey(key);
        if (!self)
            co_return;
        self->m_checking = false;
        // The rebuilt field shows the key that was stored, in place of anything typed during the
        // wait.
        self->m_keyText = key;
        self->rebuild(QStringLiteral("apply"));
        const auto tx = L::of(self);
        // Only a refusal ended the run above. Any result other than Accepted gets here with the
        // key stored as well, and the notice then says that it was not checked.
        SnackBar::show(self, check == TmdbKeyCheck::Accepted ? tx->setTmdbActivated() : tx->setTmdbKeyUnchecked());
    }(QPointer<TmdbSettingsScreen>(this), *key);
}

void TmdbSettingsScreen::deactivate()
{
    // Cleared before the save, so a rebuild that happens during the wait does not bring the old
    // key back into the field.
    m_keyText.clear();
    [](QPointer<TmdbSettingsScreen> self) -> QCoro::Task<void> {
        co_await AppSettings::instance().saveTmdbKey(QString());
        // The focus goes to the apply button, because the deactivate button that was pressed is
        // not built without a key.
        if (self)
            self->rebuild(QStringLiteral("apply"));
    }(QPointer<TmdbSettingsScreen>(this));
}

} // namespace vyl
