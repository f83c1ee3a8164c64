#pragma once

#include <QList>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QJsonValue>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/storage/store_write.h"

namespace vyl {

class SecretBox;

// Where a VPN profile's server is: from the first "remote " line of its
// configuration.
struct VpnEndpoint {
    QString host;
    int port = 1194;
    bool operator==(const VpnEndpoint &) const = default;
};

// One OpenVPN account. The password is kept in the clear in memory only;
// the file holds it sealed.
struct VpnProfile {
    QString id;
    QString name = QStringLiteral("VPN");
    QString ovpn;
    QString username;
    QString password;

    static constexpr int DefaultPort = 1194;

    // Derived from ovpn at every call; none without a "remote " line.
    std::optional<VpnEndpoint> endpoint() const;
    static std::optional<VpnEndpoint> endpointOf(const QString &ovpn);

    // The stored members without the password: "id", "name", "ovpn",
    // "username".
    QJsonObject toJson() const;
    // A profile of a decoded entry; none when it is not an object with
    // string "id" and "ovpn", or when "name", "username" or "password" is
    // neither a string nor null. The password is taken as stored.
    static std::optional<VpnProfile> fromJson(const QJsonValue &value);

    // A new id: microseconds since the epoch in base 36.
    static QString newId();

    bool operator==(const VpnProfile &) const = default;
};

// How the candidates are chosen; stored as these words.
enum class VpnMode { fastest, fixed, priority };
QString vpnModeWord(VpnMode mode);
VpnMode vpnModeFromWord(const QString &word); // anything else: fastest

// The stored VPN profiles and switches ("vpn.json" in the support folder).
// At most three profiles are added; passwords are sealed in the file.
class VpnStore : public QObject {
    Q_OBJECT
public:
    static VpnStore &instance();
    // Restores every default in place (no file known, changes 0).
    static void resetForTest();

    static constexpr const char *FileName = "vpn.json";
    static constexpr int MaxProfiles = 3;

    // Reads vpn.json (falling back to its ".bak") and narrows it and its
    // companions to the owner. A malformed entry is skipped on its own;
    // damage is noted in the crash log; a password found in the clear is
    // sealed and the file rewritten at once, unless the key lasts only for
    // this run. Never throws.
    QCoro::Task<void> load();

    // The changing operations below say whether the file was written. A
    // write fails also while the key lasts only for this run and a password
    // would have to be sealed with it (SessionKey). A change that was not
    // written is taken back: the store holds what the file holds.
    //
    // Replaces the profile with the same id in place, else appends it while
    // fewer than three are stored; writes the file in every case.
    [[nodiscard]] QCoro::Task<StoreWrite> upsert(VpnProfile profile);
    // Removes every profile with id, takes id out of the priority order and
    // clears the fixed id when it is id; writes the file.
    [[nodiscard]] QCoro::Task<StoreWrite> remove(QString id);
    // Sets the given values (a fixed id cannot be cleared here); writes.
    [[nodiscard]] QCoro::Task<StoreWrite> saveSettings(std::optional<bool> enabled = std::nullopt,
                                                       std::optional<bool> autoConnect = std::nullopt,
                                                       std::optional<VpnMode> mode = std::nullopt,
                                                       std::optional<QString> fixedId = std::nullopt);

    // The profiles to try, in the order of the mode (fastest: stored order,
    // the service sorts by measured time).
    QList<VpnProfile> orderedCandidates() const;

    const QList<VpnProfile> &profiles() const { return m_profiles; }
    bool enabled() const { return m_enabled; }
    bool autoConnect() const { return m_autoConnect; }
    VpnMode mode() const { return m_mode; }
    std::optional<QString> fixedId() const { return m_fixedId; }
    QStringList priorityOrder() const { return m_priorityOrder; }
    // Raised by one after every completed write.
    int changes() const { return m_changes; }
    std::optional<QString> file() const { return m_file; }

Q_SIGNALS:
    void changed(int changes);

private:
    VpnStore() = default;
    void resetState();
    // Registers the passwords in memory with Redact (and forgets the slots
    // of those that are gone).
    void registerSecrets();
    // The values a change may take back.
    struct Values {
        QList<VpnProfile> profiles;
        bool enabled = false;
        bool autoConnect = false;
        VpnMode mode = VpnMode::fastest;
        std::optional<QString> fixedId;
        QStringList priorityOrder;
        QHash<QString, QString> keptSealed;
    };
    Values values() const;
    void restore(const Values &v);
    // Writes the file; a failed write puts back before.
    QCoro::Task<StoreWrite> write(Values before);
    QCoro::Task<void> writeOrThrow();
    // The file's text; passwords sealed by box (a value the key could not
    // open is written back as it was stored).
    QString encode(const SecretBox &box) const;
    void decode(const QJsonObject &o, const SecretBox &box, bool *hadPlain);

    QList<VpnProfile> m_profiles;
    bool m_enabled = false;
    bool m_autoConnect = false;
    VpnMode m_mode = VpnMode::fastest;
    std::optional<QString> m_fixedId;
    QStringList m_priorityOrder;
    int m_changes = 0;
    std::optional<QString> m_file;
    // Sealed passwords this key could not open, by profile id; kept until
    // the profile's password is set anew.
    QHash<QString, QString> m_keptSealed;
    QSet<QString> m_redactIds;
};

} // namespace vyl
