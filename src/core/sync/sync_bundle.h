#pragma once

#include "core/sync/sync_merge.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace vyl {

// A decrypted bundle whose text is not JSON.
class SyncBundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The synchronised file set and the bundle that carries it:
// {"v": 1, "updatedAt": <ms>, "files": {<name>: <text>, ...}}.
class SyncBundle {
public:
    // Whether a file of the application-support folder belongs to the set:
    // "profiles.json", "profile_<id>.json" and every "category_order_*"
    // (their ".bak" copies included), never a ".tmp" file in the making.
    static bool isSyncedName(const QString &name);
    // Whether a name from outside may be written into the folder: a member
    // of the set named as this app names its files, "profiles.json",
    // "profile_<id>.json", "category_order_<id>.json" (and its ".bak"), the
    // id of lower-case letters and digits.
    static bool isWritableName(const QString &name);

    // The bundle text, keys and files in order.
    static QString encode(const SyncFileMap &files, qint64 updatedAtMs);
    // The entries of "files" whose value is text, in the bundle's order;
    // none when the text is no object or "files" is no object. Throws
    // SyncBundleError when the text is not JSON.
    static std::optional<SyncFileMap> filesOf(const QString &bundleText);

    // Refuses a set that no real account holds (throws SyncBundleError
    // naming the count): more files, profile entries or items of one
    // profile than below. Keeps a hostile bundle from tying up the merge.
    static void checkLimits(const SyncFileMap &files);
    static constexpr int MaxFiles = 1000;
    static constexpr int MaxProfileEntries = 1000;
    static constexpr int MaxItemsPerProfile = 200000;

    static std::optional<QString> value(const SyncFileMap &files, const QString &name);
    static void put(SyncFileMap &files, const QString &name, const QString &text);
    static void remove(SyncFileMap &files, const QString &name);

    static constexpr const char *ProfilesFile = "profiles.json";

private:
    SyncBundle() = delete;
};

} // namespace vyl
