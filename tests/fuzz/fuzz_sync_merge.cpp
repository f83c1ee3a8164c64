// The merge of this device's synchronised files with those a pull brought,
// on texts of any shape. The input is this device's side, a NUL byte and
// the incoming side (without one, a side merged with itself). No merge
// throws; an unreadable side never turns into an empty or broken file; the
// merged set holds the names of both sides, less the data files of
// tombstoned profiles.

#include "core/sync/sync_bundle.h"
#include "core/sync/sync_merge.h"
#include "fuzz_check.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <cstddef>
#include <cstdint>

using namespace vyl;

namespace {

bool isObjectText(const QString &text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    return err.error == QJsonParseError::NoError && doc.isObject();
}

// A merge of one file: unreadable local data stays as it was; two readable
// sides give a readable file.
void checkFileMerge(const QString &merged, const QString &local, const QString &incoming)
{
    if (!isObjectText(local) || !isObjectText(incoming))
        FUZZ_CHECK(merged == local);
    else
        FUZZ_CHECK(isObjectText(merged));
}

std::optional<SyncFileMap> setOf(const QString &text)
{
    try {
        return SyncBundle::filesOf(text);
    } catch (const SyncBundleError &) {
        return std::nullopt;
    }
}

QSet<QString> namesOf(const SyncFileMap &files)
{
    QSet<QString> names;
    for (const auto &entry : files)
        names.insert(entry.first);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QString local = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString incoming = cut < 0 ? local : QString::fromUtf8(bytes.mid(cut + 1));

    checkFileMerge(SyncMerge::_mergeProfiles(local, incoming), local, incoming);
    checkFileMerge(SyncMerge::_mergeProfileData(local, incoming), local, incoming);
    const QString newer = SyncMerge::_newerOf(local, incoming);
    FUZZ_CHECK(newer == local || newer == incoming);
    (void)SyncMerge::_tombstonedIds(local);
    (void)SyncMerge::_tombstonedIds(incoming);

    // Both sides as whole bundles.
    const std::optional<SyncFileMap> mine = setOf(local);
    const std::optional<SyncFileMap> theirs = setOf(incoming);
    if (mine && theirs) {
        const SyncFileMap merged = SyncMerge::_mergeAll(*mine, *theirs);
        const QSet<QString> kept = namesOf(merged);
        FUZZ_CHECK(merged.size() == kept.size());
        // Only the data files of profiles the merged list tombstones go.
        const QSet<QString> dead = SyncMerge::_tombstonedIds(SyncBundle::value(merged, QStringLiteral("profiles.json")));
        for (const QString &name : namesOf(*mine) | namesOf(*theirs)) {
            if (kept.contains(name))
                continue;
            FUZZ_CHECK(name.startsWith(QLatin1String("profile_")) && name.endsWith(QLatin1String(".json")));
            FUZZ_CHECK(dead.contains(name.mid(8, name.size() - 13)));
        }
        FUZZ_CHECK((kept - (namesOf(*mine) | namesOf(*theirs))).isEmpty());
    }
    return 0;
}
