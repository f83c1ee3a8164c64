#pragma once

#include "core/update/update_info.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vyl {

// What the backend's version file says for this build, read from its bytes
// without touching anything of the application (so it can run on a worker
// thread). Whether the download address is safe depends on the service
// configuration and is left to the caller.
struct VersionFileVerdict {
    enum class Kind {
        NotAnObject, // the answer is no JSON object
        NoEntry,     // no section of this build (nor a newer beta twin)
        Unusable,    // a key of the wrong type, no version code, no web address
        NoDigest,    // the entry has no usable SHA-256
        NotNewer,    // the entry is no newer than this build
        Update,      // info holds a newer version
    };
    Kind kind = Kind::NotAnObject;
    // Whether the entry came from the beta twin; none when the answer was
    // no object (the published flag then stays as it was).
    std::optional<bool> beta;
    UpdateInfo info; // version code and address from NoDigest on, everything for Update
    qint64 rolloutStart = 0;
    qint64 rolloutHours = 0;
};

namespace version_file {

// section: this build's section; betaOn: the beta-updates setting;
// ownCode: this build's version code.
VersionFileVerdict read(const QByteArray &body, const QString &section, bool betaOn, int ownCode);
// 64 lower-case hexadecimal digits.
bool looksLikeSha256(const QString &text);

} // namespace version_file

} // namespace vyl
