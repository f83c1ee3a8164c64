#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Turns what a session is about to play into the address its player opens:
// the catalogue's pseudo-addresses are resolved here (PseudoAddresses), so a
// player only ever plays real addresses. A later request makes an earlier
// one that is still resolving come back empty: a slow portal answer never
// opens a stream the viewer has already left.
class AddressResolver {
public:
    using Resolve = std::function<QCoro::Task<QString>(QString)>;

    // resolve: how a pseudo-address is resolved (default:
    // PseudoAddresses::resolve).
    explicit AddressResolver(Resolve resolve = {});

    // The address to open for url (a real address comes back unchanged at
    // once), or none when a later request or drop() came meanwhile. Throws
    // PseudoAddressError when a pseudo-address gives nothing playable.
    QCoro::Task<std::optional<QString>> playable(QString url);
    // Makes every request still resolving come back empty.
    void drop() { ++*m_latest; }

private:
    Resolve m_resolve;
    // Shared with the requests in flight, which may outlive the owner.
    std::shared_ptr<quint64> m_latest = std::make_shared<quint64>(0);
};

} // namespace vyl
