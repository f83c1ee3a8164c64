/*
 * Packs the synced files into one JSON text and takes such a text apart again. encode() writes
 * each file's content as a string under its name, and filesOf() brings it back as an ordered list
 * of name and text. The name tests decide which files take part and which names may be written to
 * disk, and checkLimits() throws when a bundle is too large. These steps do not call one another,
 * so a caller handling a foreign bundle has to run the checks itself.
 */
#include "core/sync/sync_bundle.h"

#include "core/text/json_dom.h"
#include "core/utils/json_map.h"

#include <QHash>
#include <QRegularExpression>

namespace vyl {

bool SyncBundle::isSyncedName(const QString &name)
{
    // Comes first because the prefix test at the end would let a name such as
    // "category_order_a.tmp" through.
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
    // "category_order_../x" passes the first test by its prefix and fails the pattern. A ".bak"
    // ending is accepted for category orders only.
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

// Text that is not JSON throws, JSON without a "files" object gives none, and an empty "files"
// object gives an empty list. "v" and "updatedAt" are not looked at.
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
    QHash<QString, qsizetype> index;
    for (const auto field : files) {
        std::string_view text;
        // An entry whose value is not a string is skipped and the rest of the bundle still counts.
        if (field.value.get_string().get(text) != simdjson::SUCCESS)
            continue;
        const QString name = QString::fromUtf8(field.key.data(), qsizetype(field.key.size()));
        const QString value = QString::fromUtf8(text.data(), qsizetype(text.size()));
        // A name that occurs twice keeps its first place and takes the last text: a=1, b=2, a=3
        // becomes a=3, b=2. The index spares a search through the list for every entry.
        const auto it = index.constFind(name);
        if (it != index.constEnd()) {
            out[*it].second = value;
            continue;
        }
        index.insert(name, out.size());
        out.append({name, value});
    }
    return out;
}

namespace {

// Members of the object under key (elements of a list), 0 when it is none.
size_t countOf(simdjson::dom::object o, std::string_view key)
{
    simdjson::dom::element e;
    if (o.at_key(key).get(e) != simdjson::SUCCESS)
        return 0;
    // value_unsafe() does not check for an error, which is allowed here because the type was
    // tested just before.
    if (e.is_array())
        return e.get_array().value_unsafe().size();
    if (e.is_object())
        return e.get_object().value_unsafe().size();
    return 0;
}

// Progress entries, list ids and list changes of one profile's data.
size_t itemsOf(simdjson::dom::object data)
{
    size_t n = 0;
    for (const char *map : SyncMerge::ProgressMaps)
        n += countOf(data, map);
    for (const char *list : {"favorites", "gemerkt", "favoritesChanges", "gemerktChanges"}) {
        simdjson::dom::object sections;
        if (data.at_key(list).get_object().get(sections) != simdjson::SUCCESS)
            continue;
        // These lists are split into sections, so the entries inside are counted and not the
        // sections: one with 3 ids and one with 2 make 5.
        for (const auto section : sections) {
            if (section.value.is_array())
                n += section.value.get_array().value_unsafe().size();
            else if (section.value.is_object())
                n += section.value.get_object().value_unsafe().size();
        }
    }
    return n;
}

// Carries the measured count and the limit in the message, so that a refused bundle can be told
// from an unreadable one.
[[noreturn]] void refuse(const QString &what, size_t count, int most)
{
    throw SyncBundleError(QStringLiteral("Sync-Bündel abgelehnt: %1 (%2, höchstens %3)")
                              .arg(what)
                              .arg(count)
                              .arg(most)
                              .toStdString());
}

} // namespace

// Checks the number of files before anything is parsed, then the entries of the profile list and
// of each profile. A count equal to its limit passes. Category orders count as files, but their
// content is not examined.
void SyncBundle::checkLimits(const SyncFileMap &files)
{
    if (files.size() > MaxFiles)
        refuse(QStringLiteral("zu viele Dateien"), size_t(files.size()), MaxFiles);
    // One parser serves all files. Each parse invalidates the elements of the one before, so root
    // must not be used beyond its round of the loop.
    simdjson::dom::parser parser;
    for (const auto &[name, text] : files) {
        const bool list = name == QLatin1String(ProfilesFile);
        if (!list && !(name.startsWith(QLatin1String("profile_")) && name.endsWith(QLatin1String(".json"))))
            continue;
        const QByteArray bytes = text.toUtf8();
        simdjson::dom::object root;
        if (parser.parse(bytes.constData(), size_t(bytes.size())).get_object().get(root) != simdjson::SUCCESS)
            continue; // the merge keeps the local side of what it cannot read
        if (list && countOf(root, "profiles") > size_t(MaxProfileEntries))
            refuse(QStringLiteral("zu viele Profileinträge"), countOf(root, "profiles"), MaxProfileEntries);
        if (!list && itemsOf(root) > size_t(MaxItemsPerProfile))
            refuse(QStringLiteral("zu viele Einträge in %1").arg(name), itemsOf(root), MaxItemsPerProfile);
    }
}

std::optional<QString> SyncBundle::value(const SyncFileMap &files, const QString &name)
{
    for (const auto &[n, text] : files)
        if (n == name)
            return text;
    return std::nullopt;
}

// Replaces the text in place or appends, so that a name stays unique and the order of the others
// is kept.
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
    // Takes out every entry of that name; an unknown name changes nothing.
    files.removeIf([&name](const QPair<QString, QString> &e) { return e.first == name; });
}

} // namespace vyl
