/*
 * Lets the user choose between an automatically tuned read-ahead and a fixed number of seconds.
 * The page works on its own copies, m_auto and m_secs: the constructor fills them from the
 * settings, the controls change them, and store() writes both together. build() shows either the
 * learned figures or the slider with its preset chips, depending on m_auto, so flipping the switch
 * needs a rebuild. The slider reports movement and a finished change separately, so the texts
 * follow a drag live while the settings are written once at its end.
 */
#include "features/settings/buffer_settings_screen.h"

#include "core/config/app_settings.h"
#include "core/settings/settings_rules.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/player_controls.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

namespace vyl {

// sliderReleased covers the end of a handle drag. The event overrides below cover the changes that
// never put the handle down, such as keys.
BufferSlider::BufferSlider(QWidget *parent) : VolumeSlider(parent)
{
    connect(this, &QSlider::sliderReleased, this, &BufferSlider::commit);
}

// The base class goes first so that value() is final when commit() compares it. While a key is
// held the system sends repeated releases, which are skipped: holding a key from 20 to 27 emits
// committed(27) once, at the real release.
void BufferSlider::keyReleaseEvent(QKeyEvent *event)
{
    VolumeSlider::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        commit();
}

// A release that ended a drag may already have committed through sliderReleased; commit() then
// finds the value unchanged and emits nothing more.
void BufferSlider::mouseReleaseEvent(QMouseEvent *event)
{
    VolumeSlider::mouseReleaseEvent(event);
    if (!isSliderDown())
        commit();
}

void BufferSlider::focusOutEvent(QFocusEvent *event)
{
    VolumeSlider::focusOutEvent(event);
    commit();
}

// The one gate for the four triggers, which may overlap for a single change. It holds back while
// the handle is down and when the value equals the last one reported. m_committed is updated
// before the signal, so a commit set off by a receiver does not report the same value again. It
// starts at -1, so a slider whose value was set without setCommitted() would report that value at
// the first focus loss.
void BufferSlider::commit()
{
    if (isSliderDown() || value() == m_committed)
        return;
    m_committed = value();
    Q_EMIT committed(m_committed);
}

namespace {

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    QFont f = l->font();
    f.setWeight(QFont::Bold);
    l->setFont(f);
    return l;
}

QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    l->setWordWrap(true);
    l->setProperty("vylRole", QStringLiteral("subtle"));
    return l;
}

} // namespace

// m_auto and m_secs must be read before rebuild(), because build() picks its controls from them.
// rebuild() is called here and not left to the base constructor, where a virtual call would not
// reach this class's build().
BufferSettingsScreen::BufferSettingsScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("puffer"), &L::setBufferTitle, parent)
{
    setObjectName(QStringLiteral("BufferSettingsScreen"));
    const AppSettings &s = AppSettings::instance();
    m_auto = s.bufferAuto;
    m_secs = s.bufferSecs;
    rebuild();
}

void BufferSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    // These point at widgets of the previous build. They stay null in automatic mode, which is
    // what showAmount() and choosePreset() test for.
    m_amount = nullptr;
    m_hint = nullptr;
    m_slider = nullptr;
    m_chips.clear();
    auto *intro = plainLabel(tx->setBufferIntro(), list->body());
    intro->setWordWrap(true);
    intro->setContentsMargins(4, 4, 4, 8);
    list->addWidget(intro);
    auto *sw = list->addRow(
        new SettingsSwitch(QStringLiteral("auto_awesome"), tx->setBufferAuto(), tx->setBufferAutoHint(), m_auto));
    sw->setObjectName(QStringLiteral("auto"));
    connect(sw, &QPushButton::toggled, this, [this](bool on) {
        // m_auto has to change first: store() saves it and the next build() branches on it.
        m_auto = on;
        store();
        rebuildSoon();
    });
    if (m_auto)
        buildLearnedCard(list);
    else
        buildFixed(list);
    list->wrapFocus(true);
}

void BufferSettingsScreen::buildLearnedCard(SettingsList *list)
{
    const auto tx = L::of(this);
    const AppSettings &s = AppSettings::instance();
    auto *card = new QFrame(list->body());
    card->setObjectName(QStringLiteral("learnedCard"));
    card->setProperty("vylRole", QStringLiteral("card"));
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(18, 14, 18, 14);
    grid->setVerticalSpacing(8);
    auto *heading = boldLabel(tx->setBufferLearned(), card);
    grid->addWidget(heading, 0, 0, 1, 2);
    // Pairs the learned figure with the amount in effect for the same kind of stream. The lambda
    // uses its captures by reference, which is fine because it is called within this method only.
    auto row = [&](int r, const QString &title, const char *name, int learned, bool live) {
        grid->addWidget(plainLabel(title, card), r, 0);
        auto *value = boldLabel(settings_rules::bufferLearnedValue(learned, s.effectiveBufferSecs(live), *tx), card);
        value->setObjectName(QString::fromLatin1(name));
        grid->addWidget(value, r, 1, Qt::AlignRight);
    };
    row(1, tx->setBufferLive(), "learnedLive", s.bufferLearnedLive, true);
    row(2, tx->setBufferVod(), "learnedVod", s.bufferLearnedVod, false);
    grid->addWidget(mutedLabel(tx->setBufferAppliesNext(), card), 3, 0, 1, 2);
    list->addWidget(card);

    auto *reset = new QPushButton(tx->setBufferResetLearned(), list->body());
    // discardLearned() passes this same name to rebuild(), so the two must stay equal.
    reset->setObjectName(QStringLiteral("resetLearned"));
    reset->setIcon(appIcon(QStringLiteral("restart_alt"), palette().color(QPalette::WindowText), 20));
    reset->setAutoDefault(false);
    reset->setFocusPolicy(Qt::StrongFocus);
    connect(reset, &QPushButton::clicked, this, &BufferSettingsScreen::discardLearned);
    auto *box = new QWidget(list->body());
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new FocusRing(reset, 20, box));
    h->addStretch(1);
    list->addWidget(box);
}

void BufferSettingsScreen::buildFixed(SettingsList *list)
{
    m_amount = boldLabel(QString(), list->body());
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount->setContentsMargins(4, 8, 4, 0);
    list->addWidget(m_amount);
    m_hint = mutedLabel(QString(), list->body());
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setContentsMargins(4, 0, 4, 4);
    list->addWidget(m_hint);

    auto *row = new QWidget(list->body());
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *slider = m_slider = new BufferSlider(row);
    slider->setObjectName(QStringLiteral("slider"));
    slider->setRange(settings_rules::BufferSliderMin, settings_rules::BufferSliderMax);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    // The setting is a double and the slider takes whole seconds within its range: 12.6 becomes
    // 13, and a value beyond either end sits at that end. Only the slider's position is limited
    // here; m_secs keeps the loaded value.
    const int at =
        std::clamp(int(std::lround(m_secs)), settings_rules::BufferSliderMin, settings_rules::BufferSliderMax);
    // The value is set before valueChanged is connected, so opening the page does not overwrite
    // m_secs with the rounded position. setCommitted() with the same number keeps a mere focus
    // loss from storing.
    slider->setValue(at);
    slider->setCommitted(at);
    slider->setMinimumHeight(36);
    auto *value = boldLabel(QString::number(at) + QStringLiteral(" s"), row);
    value->setObjectName(QStringLiteral("sliderValue"));
    // Reserves room for two digits so the slider does not change its width while the number runs
    // from 9 to 10.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("60 s")) + 8);
    connect(slider, &QSlider::valueChanged, this, [this, value](int v) {
        m_secs = v;
        value->setText(QString::number(v) + QStringLiteral(" s"));
        showAmount();
    });
    connect(slider, &BufferSlider::committed, this, &BufferSettingsScreen::store);
    h->addWidget(new FocusRing(slider, 12, row), 1);
    h->addWidget(value);
    list->addWidget(row);
    list->addWidget(buildChips(list->body()));
    showAmount();
}

// A checkable button flips itself when clicked, so clicking the chosen chip would uncheck it.
// choosePreset() ends in showAmount(), which sets the checks again from m_secs.
QWidget *BufferSettingsScreen::buildChips(QWidget *parent)
{
    auto *chips = new QWidget(parent);
    auto *h = new QHBoxLayout(chips);
    h->setContentsMargins(0, 4, 0, 0);
    h->setSpacing(8);
    const int rounded = int(std::lround(m_secs));
    for (int secs : settings_rules::bufferPresets()) {
        auto *chip = new QPushButton(QString::number(secs) + QStringLiteral(" s"), chips);
        chip->setObjectName(QStringLiteral("chip-%1").arg(secs));
        chip->setProperty("vylRole", QStringLiteral("segment"));
        chip->setCheckable(true);
        chip->setChecked(secs == rounded);
        chip->setAutoDefault(false);
        chip->setFocusPolicy(Qt::StrongFocus);
        connect(chip, &QPushButton::clicked, this, [this, secs] { choosePreset(secs); });
        m_chips << chip;
        h->addWidget(new FocusRing(chip, 20, chips));
    }
    h->addStretch(1);
    return chips;
}

// Chips are matched by object name: 30 seconds checks "chip-30", and an amount that is no preset
// leaves them all unchecked. Returns early in automatic mode, where there are no labels.
void BufferSettingsScreen::showAmount()
{
    if (!m_amount || !m_hint)
        return;
    const auto tx = L::of(this);
    const int n = int(std::lround(m_secs));
    m_amount->setText(tx->setBufferAmount(n));
    m_hint->setText(settings_rules::bufferHint(n, *tx));
    for (QPushButton *chip : std::as_const(m_chips))
        chip->setChecked(chip->objectName() == QStringLiteral("chip-%1").arg(n));
}

// setCommitted() must come before setValue(), so that a later key release or focus loss sees
// nothing new. setValue() already updates m_secs and the texts through valueChanged, but it emits
// nothing if the slider stands there already, so both are done again below.
void BufferSettingsScreen::choosePreset(int seconds)
{
    if (m_slider) {
        // The slider follows without storing a second time.
        m_slider->setCommitted(seconds);
        m_slider->setValue(seconds);
    }
    m_secs = seconds;
    showAmount();
    store();
}

// saveBuffer() is called with the present values before the coroutine body starts. The page and
// the task are passed as parameters, not captured: the lambda is a temporary that is gone when the
// coroutine resumes, while parameters live in its frame.
void BufferSettingsScreen::store()
{
    // The settings keep the change for this run when the file is not written.
    [](QPointer<BufferSettingsScreen> self, QCoro::Task<StoreWrite> save) -> QCoro::Task<void> {
        const StoreWrite write = co_await std::move(save);
        storedOrSaid(self, write, UnstoredChange::KeptForRun);
    }(QPointer<BufferSettingsScreen>(this), StoreWrite::of(AppSettings::instance().saveBuffer(m_auto, int(std::lround(m_secs)))));
}

// The rebuild waits until the reset has finished, so the card reads the new figures. The page may
// be closed meanwhile, hence the check of self.
void BufferSettingsScreen::discardLearned()
{
    [](QPointer<BufferSettingsScreen> self) -> QCoro::Task<void> {
        co_await AppSettings::instance().resetLearnedBuffer();
        if (self)
            self->rebuild(QStringLiteral("resetLearned"));
    }(QPointer<BufferSettingsScreen>(this));
}

} // namespace vyl
