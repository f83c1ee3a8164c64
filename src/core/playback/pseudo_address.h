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

// Raised by open() for a pseudo-address whose source cannot be played yet.
class PseudoAddressError : public std::runtime_error {
public:
    explicit PseudoAddressError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The resolvers the player uses, one per pseudo scheme.
class PseudoAddresses {
public:
    static bool isStalker(const QString &url);
    static bool isArd(const QString &url);
    static bool isPseudo(const QString &url) { return isStalker(url) || isArd(url); }

    // The playable address for url; a non-pseudo url comes back unchanged.
    // Throws PseudoAddressError when the scheme has no resolver.
    static QCoro::Task<QString> resolve(QString url);

    // Installed by the catalogue once its sources exist (nullptr removes).
    static void setStalkerResolver(std::shared_ptr<PseudoAddressResolver> resolver);
    static void setArdResolver(std::shared_ptr<PseudoAddressResolver> resolver);

private:
    PseudoAddresses() = delete;
};

// Stands in until the catalogue's Stalker and broadcaster sources provide
// their resolvers: every pseudo-address fails with a clear message.
class CatalogueResolverPlaceholder final : public PseudoAddressResolver {
public:
    explicit CatalogueResolverPlaceholder(QString sourceName) : m_source(std::move(sourceName)) {}
    QCoro::Task<QString> resolve(QString url) override;

private:
    QString m_source;
};

} // namespace vyl
