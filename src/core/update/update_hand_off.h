#pragma once

#include "core/update/update_info.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// What happens to a downloaded and verified update package. It lies in a
// private folder inside the downloads folder when take() is called.
class UpdateHandOff {
public:
    struct Result {
        std::optional<QString> error;    // none: handed off
        std::optional<QString> keptFile; // where the package now lies for the user
    };
    virtual ~UpdateHandOff() = default;
    // The file name the package is downloaded under.
    virtual QString fileName(const UpdateInfo &info) const = 0;
    virtual QCoro::Task<Result> take(QString verifiedFile, UpdateInfo info) = 0;
    // True when take() runs the installer; false where the package is only
    // downloaded, checked and left for the user.
    virtual bool runsInstaller() const { return false; }

    // The step of this platform: on Windows the installer runs silently
    // after the application's normal end steps and the application ends;
    // elsewhere nothing downloaded is ever run: the package moves into the
    // downloads folder and the user is shown where it is.
    static std::unique_ptr<UpdateHandOff> forThisPlatform();
};

// Keeps the verified package in the downloads folder (replacing an older
// file of the same name).
class KeepInDownloadsHandOff : public UpdateHandOff {
public:
    QString fileName(const UpdateInfo &info) const override;
    QCoro::Task<Result> take(QString verifiedFile, UpdateInfo info) override;
};

} // namespace vyl
