#include "core/sync/sync_bundle.h"

#include "core/text/json_dom.h"
#include "core/utils/json_map.h"

#include <QRegularExpression>

namespace vyl {

bool SyncBundle::isSyncedName(const QString &name)
{
    if (name.endsWith(QLatin1String(".tmp")))
        return false;
    if (name == QLatin1String(ProfilesFile))
        return true;
    if (name.startsWith(QLatin1String("profile_")) && name.endsWith(QLatin1String(".json")))
        return true;
    return name.startsWith(QLatin1String("category_order_"));
}

bool SyncBundle::isWritableName(const QString &name)
{
    // Only names of the form this app gives its files: profile ids are
    // base-36 times (the first profile's with a letter in front), so a name
    // from outside with "..", a separator or a control or direction
    // character is never written.
    static const QRegularExpression own(QRegularExpression::anchoredPattern(QStringLiteral(
        "profiles\\.json|profile_[0-9a-z]{1,32}\\.json|category_order_[0-9a-z]{1,32}\\.json(?:\\.bak)?")));
    return isSyncedName(name) && own.match(name).hasMatch();
}

QString SyncBundle::encode(const SyncFileMap &files, qint64 updatedAtMs)
{
    JsonMap fileMap;
    for (const auto &[name, text] : files)
        fileMap.insert(name, QJsonValue(text));
    JsonMap bundle;
    bundle.insert(QStringLiteral("v"), 1);
    bundle.insert(QStringLiteral("updatedAt"), QJsonValue(updatedAtMs));
    bundle.insert(QStringLiteral("files"), fileMap);
    return bundle.toText();
}

std::optional<SyncFileMap> SyncBundle::filesOf(const QString &bundleText)
{
    std::optional<jsondom::Document> doc;
    try {
        doc.emplace(bundleText.toUtf8());
    } catch (const jsondom::JsonError &e) {
        throw SyncBundleError(e.what());
    }
    simdjson::dom::object root;
    if (doc->root().get_object().get(root) != simdjson::SUCCESS)
        return std::nullopt;
    simdjson::dom::object files;
    if (root.at_key("files").get_object().get(files) != simdjson::SUCCESS)
        return std::nullopt;
    SyncFileMap out;
    for (const auto field : files) {
        std::string_view text;
        if (field.value.get_string().get(text) != simdjson::SUCCESS)
            continue;
        put(out, QString::fromUtf8(field.key.data(), qsizetype(field.key.size())),
            QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    return out;
}

std::optional<QString> SyncBundle::value(const SyncFileMap &files, const QString &name)
{
    for (const auto &[n, text] : files)
        if (n == name)
            return text;
    return std::nullopt;
}

void SyncBundle::put(SyncFileMap &files, const QString &name, const QString &text)
{
    for (auto &entry : files)
        if (entry.first == name) {
            entry.second = text;
            return;
        }
    files.append({name, text});
}

void SyncBundle::remove(SyncFileMap &files, const QString &name)
{
    files.removeIf([&name](const QPair<QString, QString> &e) { return e.first == name; });
}

} // namespace vyl
