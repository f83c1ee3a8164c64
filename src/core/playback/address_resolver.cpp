/*
 * Resolves pseudo addresses and lets only the newest request have a result. Each call to playable
 * takes a ticket; one overtaken while waiting returns none.
 */
#include "core/playback/address_resolver.h"

#include "core/playback/pseudo_address.h"

namespace vyl {

AddressResolver::AddressResolver(Resolve resolve) : m_resolve(std::move(resolve))
{
    if (!m_resolve)
        m_resolve = [](QString url) { return PseudoAddresses::resolve(std::move(url)); };
}

QCoro::Task<std::optional<QString>> AddressResolver::playable(QString url)
{
    // Ordinary addresses take a ticket too, so they overtake a pending resolution.
    const quint64 ticket = ++*m_latest;
    if (!PseudoAddresses::isPseudo(url))
        co_return url;
    // Local copies stay valid if the resolver is destroyed during the wait.
    const std::shared_ptr<quint64> latest = m_latest;
    const Resolve resolve = m_resolve;
    QString target;
    try {
        target = co_await resolve(std::move(url));
    } catch (...) {
        if (*latest != ticket)
            co_return std::nullopt; // the viewer moved on: nobody waits for this failure
        throw;
    }
    if (*latest != ticket)
        co_return std::nullopt;
    co_return target;
}

} // namespace vyl
