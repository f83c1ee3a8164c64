#include "core/playback/pseudo_address.h"

namespace vyl {

PseudoAddressResolver::~PseudoAddressResolver() = default;

namespace {

std::shared_ptr<PseudoAddressResolver> &stalker()
{
    static std::shared_ptr<PseudoAddressResolver> r =
        std::make_shared<CatalogueResolverPlaceholder>(QStringLiteral("Stalker-Portal"));
    return r;
}

std::shared_ptr<PseudoAddressResolver> &ard()
{
    static std::shared_ptr<PseudoAddressResolver> r =
        std::make_shared<CatalogueResolverPlaceholder>(QStringLiteral("ARD Mediathek"));
    return r;
}

} // namespace

bool PseudoAddresses::isStalker(const QString &url) { return url.startsWith(QLatin1String("stalker://")); }

bool PseudoAddresses::isArd(const QString &url) { return url.startsWith(QLatin1String("ard://")); }

QCoro::Task<QString> PseudoAddresses::resolve(QString url)
{
    std::shared_ptr<PseudoAddressResolver> r;
    if (isStalker(url))
        r = stalker();
    else if (isArd(url))
        r = ard();
    else
        co_return url;
    if (!r)
        throw PseudoAddressError(QStringLiteral("Keine Auflösung für diese Adresse verfügbar."));
    co_return co_await r->resolve(url);
}

void PseudoAddresses::setStalkerResolver(std::shared_ptr<PseudoAddressResolver> resolver) { stalker() = std::move(resolver); }

void PseudoAddresses::setArdResolver(std::shared_ptr<PseudoAddressResolver> resolver) { ard() = std::move(resolver); }

QCoro::Task<QString> CatalogueResolverPlaceholder::resolve(QString url)
{
    Q_UNUSED(url);
    throw PseudoAddressError(QStringLiteral("Streams der Quelle „%1“ können noch nicht abgespielt werden.").arg(m_source));
    co_return QString();
}

} // namespace vyl
