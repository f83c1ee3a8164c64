/*
 * Shows a pairing code as text and as a QR picture, then waits for data to be left under it. The
 * constructor draws the code and builds the page before it starts the timer, and from then on
 * tick() drives everything: it counts down, rearms the timer, refreshes the status line and starts
 * poll() when no request is open. The flags m_done, m_polling, m_applying and m_offline are shared
 * between tick() and the coroutine in poll(). Once m_done is set, neither expiry nor a new request
 * can follow, so the page has a single outcome.
 */
#include "features/pairing/pair_receive_screen.h"

#include "core/config/app_settings.h"
#include "core/online/access_setup.h"
#include "core/online/pair_service.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/qr_image.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr int kQrSide = 210;
constexpr int kQrMargin = 12;

QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// Negative input counts as 0. The seconds are padded to two digits and the minutes are not: 600
// gives "10:00", 597 gives "9:57" and 65 gives "1:05".
QString minutesAndSeconds(qint64 seconds)
{
    const qint64 s = qMax<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

PairReceiveScreen::PairReceiveScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("pairing"), L::of()->supPairTitle(), parent)
    , m_code(PairService::instance().newCode())
{
    setObjectName(QStringLiteral("PairReceiveScreen"));
    // Runs here and not in the base class, because a virtual call from the base constructor would
    // not reach this class's build(). m_code is already set by the initialiser list, and build()
    // needs it.
    rebuild();
    // The first request goes out with the first tick, 3 seconds after opening, not at once.
    m_timer.start(TickSeconds * 1000, [this] { tick(); });
}

void PairReceiveScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    QWidget *body = list->body();
    list->addSpacing(12);
    auto *intro = centred(plainLabel(tx->supPairIntro(), body));
    intro->setObjectName(QStringLiteral("intro"));
    list->addWidget(intro);
    list->addSpacing(16);
    list->addWidget(buildQr(body));
    list->addSpacing(16);
    auto *code = centred(plainLabel(PairService::pretty(m_code), body));
    code->setObjectName(QStringLiteral("code"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(40);
    mono.setWeight(QFont::ExtraBold);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    code->setFont(mono);
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->addWidget(code);
    list->addSpacing(12);
    list->addWidget(buildStatus(body));
    // The label was created with empty text, so it is filled here from the current flags. A page
    // built again in the middle of the countdown thus shows the right text immediately.
    showStatus();
}

QWidget *PairReceiveScreen::buildQr(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLabel(row);
    field->setObjectName(QStringLiteral("qr"));
    field->setProperty("qrText", PairService::qrText(m_code));
    const QImage image = qrImage(PairService::qrText(m_code));
    const qreal dpr = devicePixelRatioF();
    // Scaled to device pixels and then marked with the ratio, so the picture stays sharp at the
    // same logical size: at a ratio of 2 it is 420 pixels wide and still takes up 210. The fast
    // transformation does not smooth, which keeps the edges between black and white hard for a
    // scanner.
    QPixmap pm = QPixmap::fromImage(
        image.scaled(QSize(kQrSide, kQrSide) * dpr, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    pm.setDevicePixelRatio(dpr);
    field->setPixmap(pm);
    field->setAlignment(Qt::AlignCenter);
    // The margin is added on both sides, 210 + 2 * 12 = 234, and the white background fills it.
    // This leaves a light border around the code, which scanners need on a dark page.
    field->setFixedSize(kQrSide + 2 * kQrMargin, kQrSide + 2 * kQrMargin);
    field->setStyleSheet(QStringLiteral("background: white; border-radius: 12px;"));
    h->addStretch(1);
    h->addWidget(field);
    h->addStretch(1);
    return row;
}

QWidget *PairReceiveScreen::buildStatus(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto *ring = new BusySpinner(row); // turns while the box waits
    ring->setObjectName(QStringLiteral("waitingSpinner"));
    ring->setFixedSize(24, 24);
    m_status = plainLabel(QString(), row);
    m_status->setObjectName(QStringLiteral("status"));
    h->addStretch(1);
    h->addWidget(ring);
    h->addWidget(m_status);
    h->addStretch(1);
    return row;
}

void PairReceiveScreen::showStatus()
{
    // There is no label until buildStatus() has run.
    if (!m_status)
        return;
    const auto tx = L::of(this);
    const QString left = minutesAndSeconds(m_remaining);
    // Applying wins over offline, and offline over waiting. The applying text carries no time,
    // because the countdown has ended by then.
    m_status->setText(m_applying ? tx->supPairApplying()
                                 : m_offline ? tx->supPairNoServer(left) : tx->supPairWaiting(left));
}

void PairReceiveScreen::tick()
{
    if (m_done)
        return;
    // With 600 seconds and steps of 3, the 200th tick reaches 0 and ends the wait. That tick
    // returns before poll(), so at most 199 requests are started.
    m_remaining -= TickSeconds;
    if (m_remaining <= 0) {
        // Set before closing, so that an answer still under way finds the page finished and does
        // not apply its data.
        m_done = true;
        SnackBar::show(this, L::of(this)->supPairExpired(), 8000);
        routes::close(this, QVariant(false));
        return;
    }
    // Each tick arms the next one. The early returns above skip this line, and that is what ends
    // the countdown.
    m_timer.start(TickSeconds * 1000, [this] { tick(); });
    showStatus();
    // One request at a time: a slow backend is not asked again meanwhile.
    if (!m_polling)
        poll();
}

void PairReceiveScreen::poll()
{
    m_polling = true;
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine frame. Captures would belong to the temporary lambda object, which
    // is gone once this statement ends, while the coroutine may still be waiting. The page may
    // close meanwhile, hence the QPointer and the check after the wait.
    [](QPointer<PairReceiveScreen> self, QString code) -> QCoro::Task<void> {
        const PairTake taken = co_await PairService::instance().take(code);
        if (!self)
            co_return;
        self->m_polling = false;
        // Refers into taken, which lives in the coroutine frame, so it stays valid across the
        // waits below.
        const std::optional<PairData> &data = taken.data;
        if (self->m_done)
            co_return;
        // The two flags are opposites, so equal values mean that the state has changed. With
        // m_offline false and reached false, the backend has just been lost and m_offline becomes
        // true; with false and true nothing changes and the label is left alone.
        if (self->m_offline == taken.reached) {
            self->m_offline = !taken.reached;
            self->showStatus();
        }
        if (!data)
            co_return;
        // Set before the first wait below. Otherwise the time could run out while the data are
        // being stored, and the page would close with false.
        self->m_done = true;
        self->m_timer.stop();
        self->m_applying = true;
        self->showStatus();
        // An empty key is not written, so a key stored earlier is not replaced by nothing.
        if (!data->tmdb.isEmpty())
            co_await AppSettings::instance().saveTmdbKey(data->tmdb);
        // Without a value there is no access setup to submit, and the page goes straight on to
        // close with true.
        if (const std::optional<SetupSave> save = setupSaveFromPair(*data)) {
            // A failed save stays silent, as every failure here: the page
            // does not close as if the data had arrived.
            if (co_await submitSetup(appSetupBackend(), *save))
                co_return;
        }
        // Checked once more because both saves above can suspend, and the page may be gone by the
        // time they return.
        if (self)
            routes::close(self, QVariant(true));
    }(QPointer<PairReceiveScreen>(this), m_code);
}

} // namespace vyl
