/*
 * Sends a catalogue address to the resolver of its scheme and checks the answer before a player
 * gets it. An address of neither pseudo scheme passes through untouched and unchecked. The two
 * resolvers sit in process-wide slots, which the setters replace and each resolve() call reads
 * anew. A failed lookup is recognised by an answer that is still a pseudo-address, and it ends in
 * an exception.
 */
#include "core/playback/pseudo_address.h"

#include "core/config/app_settings.h"
#include "core/source/ard_source.h"
#include "core/source/stalker_source.h"
#include "core/utils/redact.h"

#include <QUrl>

namespace vyl {

PseudoAddressResolver::~PseudoAddressResolver() = default;

namespace {

// The portal of the settings' current source.
class StalkerResolver final : public PseudoAddressResolver {
public:
    QCoro::Task<QString> resolve(QString url) override
    {
        StalkerSource source(AppSettings::instance().xtreamConfig());
        // Awaiting here, rather than handing on the inner task, keeps the local source alive in
        // this coroutine's frame until the answer is in. The source is built per call, so a
        // changed setting counts from the next request on.
        co_return co_await source.resolve(std::move(url));
    }
};

class ArdResolver final : public PseudoAddressResolver {
public:
    QCoro::Task<QString> resolve(QString url) override
    {
        ArdSource source;
        co_return co_await source.resolve(std::move(url));
    }
};

// Returns a reference to the slot itself, so that assigning through it swaps the resolver for
// later calls.
std::shared_ptr<PseudoAddressResolver> &stalker()
{
    static std::shared_ptr<PseudoAddressResolver> r = std::make_shared<StalkerResolver>();
    return r;
}

std::shared_ptr<PseudoAddressResolver> &ard()
{
    static std::shared_ptr<PseudoAddressResolver> r = std::make_shared<ArdResolver>();
    return r;
}

} // namespace

bool PseudoAddresses::isStalker(const QString &url)
{
    return StalkerSource::isWrapped(url);
}

bool PseudoAddresses::isArd(const QString &url)
{
    return ArdSource::isWrapped(url);
}

bool PseudoAddresses::hasStreamScheme(const QString &url)
{
    const QUrl u(url);
    // An address without a host is refused whatever its scheme, as with "http:/x" or a plain file
    // path.
    if (!u.isValid() || u.host().isEmpty())
        return false;
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtmp"),
                                     QStringLiteral("rtsp"), QStringLiteral("udp"),   QStringLiteral("rtp")};
    return schemes.contains(u.scheme().toLower());
}

QCoro::Task<QString> PseudoAddresses::resolve(QString url)
{
    // A copy of the shared pointer, not a reference to the slot: a setter may swap the resolver
    // while this call is suspended, and the copy keeps the running one alive.
    std::shared_ptr<PseudoAddressResolver> r;
    QString source;
    if (isStalker(url)) {
        r = stalker();
        source = QStringLiteral("Das Stalker-Portal");
    } else if (isArd(url)) {
        r = ard();
        source = QStringLiteral("Die ARD Mediathek");
    } else {
        co_return url;
    }
    const QString target = co_await r->resolve(url);
    // Tested before the scheme, because a resolver that fails gives its argument back and the
    // viewer should then read "no address" rather than "wrong kind of address".
    if (isPseudo(target))
        throw PseudoAddressError(source + QStringLiteral(" hat für diesen Stream keine Adresse geliefert."));
    if (!hasStreamScheme(target))
        throw PseudoAddressError(source + QStringLiteral(" hat eine Adresse geliefert, die nicht abgespielt wird: ") +
                                 Redact::text(target));
    co_return target;
}

void PseudoAddresses::setStalkerResolver(std::shared_ptr<PseudoAddressResolver> resolver)
{
    stalker() = resolver ? std::move(resolver) : std::make_shared<StalkerResolver>();
}

void PseudoAddresses::setArdResolver(std::shared_ptr<PseudoAddressResolver> resolver)
{
    ard() = resolver ? std::move(resolver) : std::make_shared<ArdResolver>();
}

} // namespace vyl
