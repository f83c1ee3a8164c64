#pragma once

#include "core/vpn/vpn_store.h"

#include <QHash>
#include <QString>
#include <optional>

namespace vyl::vpn_rules {

// The subtitle of a profile's card: "host:port", the latency ("<ms> ms" or
// unavailableText for -1) when one was measured, and activeText for the
// fixed profile, joined by " · ".
QString cardSubtitle(const VpnProfile &profile, const QHash<QString, int> &latencies, bool fixedSelected,
                     const QString &unavailableText, const QString &activeText);

// Why the add/edit dialog cannot save a configuration: it is blank, or it
// names no server (no "remote" line: nothing to connect to, as in a text
// file that is no VPN configuration). None when it can be saved.
enum class ConfigProblem { Missing, NoServer };
std::optional<ConfigProblem> configProblem(const QString &config);

// The profile the add/edit dialog saves, or none when the configuration has
// a problem (above). The name and user are trimmed ("VPN" for a blank name); the
// password is kept exactly as typed.
std::optional<VpnProfile> profileFromDialog(const std::optional<QString> &editedId, const QString &name,
                                            const QString &config, const QString &user, const QString &password);

// The largest configuration file that is loaded (configurations with
// inline certificates and keys stay far below).
constexpr qint64 MaxConfigFileBytes = 512 * 1024;

// The text of a configuration file: none when it cannot be read, is larger
// than MaxConfigFileBytes or is not UTF-8.
std::optional<QString> readConfigFile(const QString &path);

// The name field after loading the configuration file at path: a blank name
// becomes the file name without a final ".ovpn" (any case); a typed name
// stays.
QString nameAfterLoading(const QString &currentName, const QString &path);

} // namespace vyl::vpn_rules
