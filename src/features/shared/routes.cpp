#include "features/shared/routes.h"
#include "features/shared/route_guard.h"

#include "core/profiles/profile_manager.h"
#include "core/profiles/profile_guard.h"
#include "features/shared/page_navigator.h"
#include "features/shared/pin_dialog.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <memory>

namespace vyl::routes {

namespace {

// The new page fades in over 500 ms.
void fadeIn(QWidget *page)
{
    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    auto *anim = new QPropertyAnimation(effect, "opacity", page);
    anim->setDuration(500);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    QPointer<QWidget> guard(page);
    QObject::connect(anim, &QPropertyAnimation::finished, page, [guard] {
        if (guard)
            guard->setGraphicsEffect(nullptr);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// The navigator above `from`, or none; a page without one is deleted.
PageNavigator *navigatorFor(QWidget *from, QWidget *page)
{
    PageNavigator *navigator = from ? PageNavigator::of(from) : nullptr;
    if (!navigator)
        delete page;
    return navigator;
}

// Set on a page the adult PIN opened, and on every page opened from it.
constexpr const char *GrantedProperty = "vylPinGranted";
// Set on every page a guarded entry made, whoever opened it.
constexpr const char *GuardedProperty = "vylGuardedPage";

QWidget *markGuarded(QWidget *page)
{
    if (page)
        page->setProperty(GuardedProperty, true);
    return page;
}

// What a guarded entry answers while a PIN would be asked: the page is made
// only once the verbs let it open.
class PendingPage : public QWidget {
public:
    PendingPage(profile_guard::PageHolds holds, std::function<QWidget *()> make)
        : holds(holds), make(std::move(make))
    {
        setObjectName(QStringLiteral("PendingPage"));
    }
    const profile_guard::PageHolds holds;
    const std::function<QWidget *()> make;
};

bool openedBehindPin(const QWidget *from)
{
    for (const QWidget *w = from; w; w = w->parentWidget())
        if (w->property(GrantedProperty).toBool())
            return true;
    return false;
}

std::optional<Profile> pinToOpen(profile_guard::PageHolds holds, bool behindPin)
{
    const ProfileManager &pm = ProfileManager::instance();
    return profile_guard::pinBeforeOpening(holds, pm.active(), pm.profiles, behindPin);
}

// The page to open from `from`: page itself, or for a stand-in the page it
// makes once the PIN (if still asked) was given; none when refused or when
// `from` went away meanwhile. The stand-in is deleted either way.
QCoro::Task<QWidget *> admitted(QPointer<QWidget> from, QWidget *page)
{
    const bool behind = from && openedBehindPin(from);
    auto *pending = dynamic_cast<PendingPage *>(page);
    if (!pending) {
        if (behind)
            page->setProperty(GrantedProperty, true);
        co_return page;
    }
    std::unique_ptr<PendingPage> owned(pending);
    const std::optional<Profile> guard = from ? pinToOpen(pending->holds, behind) : std::nullopt;
    if (guard && !co_await verifyProfilePin(from, *guard))
        co_return nullptr;
    if (!from)
        co_return nullptr;
    QWidget *made = markGuarded(pending->make());
    if (made && (guard || behind))
        made->setProperty(GrantedProperty, true);
    co_return made;
}

// Runs put with the admitted page (at once when no PIN is asked).
template <typename Put>
void whenAdmitted(QWidget *from, QWidget *page, Put put)
{
    [](QPointer<QWidget> from, QWidget *page, Put put) -> QCoro::Task<void> {
        if (QWidget *made = co_await admitted(from, page))
            put(made);
    }(QPointer<QWidget>(from), page, std::move(put));
}

} // namespace

QWidget *guarded(profile_guard::PageHolds holds, std::function<QWidget *()> make)
{
    // The stand-in only where a PIN may be asked: everywhere else the page
    // is made at once, as every other entry's page.
    if (!pinToOpen(holds, false))
        return markGuarded(make());
    return new PendingPage(holds, std::move(make));
}

bool closesWithGuard(const QWidget *page)
{
    return page && (page->property(GuardedProperty).toBool() || page->property(GrantedProperty).toBool());
}

void open(QWidget *from, QWidget *page)
{
    if (!page)
        return;
    if (!navigatorFor(from, page))
        return;
    whenAdmitted(from, page, [from = QPointer<QWidget>(from)](QWidget *admittedPage) {
        if (PageNavigator *navigator = navigatorFor(from, admittedPage))
            navigator->push(admittedPage);
    });
}

QCoro::Task<std::optional<QVariant>> openAndWait(QWidget *from, QWidget *page)
{
    if (!page)
        co_return std::nullopt;
    if (!navigatorFor(from, page))
        co_return std::nullopt;
    QPointer<QWidget> fromGuard(from);
    QWidget *made = co_await admitted(fromGuard, page);
    if (!made)
        co_return std::nullopt;
    PageNavigator *navigator = navigatorFor(fromGuard, made);
    if (!navigator)
        co_return std::nullopt;
    co_return co_await navigator->pushForResult(made);
}

void replace(QWidget *from, QWidget *page, Transition transition)
{
    if (!page)
        return;
    if (!navigatorFor(from, page))
        return;
    whenAdmitted(from, page, [from = QPointer<QWidget>(from), transition](QWidget *admittedPage) {
        PageNavigator *navigator = navigatorFor(from, admittedPage);
        if (!navigator)
            return;
        if (transition == Transition::Fade)
            fadeIn(admittedPage);
        navigator->replace(admittedPage);
    });
}

bool close(QWidget *page, std::optional<QVariant> result)
{
    PageNavigator *navigator = page ? PageNavigator::of(page) : nullptr;
    if (!navigator || navigator->top() != page)
        return false;
    return navigator->pop(std::move(result));
}

bool back(QWidget *page)
{
    PageNavigator *navigator = page ? PageNavigator::of(page) : nullptr;
    if (!navigator || !navigator->canPop())
        return false;
    navigator->maybePop();
    return true;
}

} // namespace vyl::routes
