#pragma once

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vyl {

// Turns the catalogue's pseudo-addresses ("stalker://…" of Stalker portals,
// "ard://…" of the broadcaster library) into playable stream addresses.
class PseudoAddressResolver {
public:
    virtual ~PseudoAddressResolver();
    // The address, or the argument unchanged when it cannot be resolved.
    virtual QCoro::Task<QString> resolve(QString url) = 0;
};

// Raised by resolve() for a pseudo-address that gives no playable address.
class PseudoAddressError : public std::runtime_error {
public:
    explicit PseudoAddressError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The resolvers the playing sessions use (AddressResolver), one per pseudo
// scheme: by default the Stalker portal of the settings' current source and
// the broadcaster library.
class PseudoAddresses {
public:
    static bool isStalker(const QString &url);
    static bool isArd(const QString &url);
    static bool isPseudo(const QString &url) { return isStalker(url) || isArd(url); }

    // The playable address for url; a non-pseudo url comes back unchanged.
    // Throws PseudoAddressError when the source gives no address, or one
    // whose scheme is not a network stream's (http, https, rtmp, rtsp, udp,
    // rtp): a portal's answer never makes the player open a local file or
    // another protocol.
    static QCoro::Task<QString> resolve(QString url);

    // Whether the address is a network stream the player may open.
    static bool hasStreamScheme(const QString &url);

    // Test hooks: other resolvers (nullptr restores the default one).
    static void setStalkerResolver(std::shared_ptr<PseudoAddressResolver> resolver);
    static void setArdResolver(std::shared_ptr<PseudoAddressResolver> resolver);

private:
    PseudoAddresses() = delete;
};

} // namespace vyl
