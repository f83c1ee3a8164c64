/*
 * Keeps one profile's category order and hidden categories in memory and mirrors them to a JSON
 * file. initFor() switches the profile: it clears the old choices, picks the file and fills the
 * maps from it. saveOrder() and setHidden() change memory first and then write the whole state
 * through _persist(), which reports a failure as a result and leaves the change in memory. A
 * generation counter keeps a slow load from filling the store after a later switch.
 */
#include "core/config/category_order_store.h"

#include "core/storage/safe_file.h"
#include "core/sync/sync_requests.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/json_map.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vyl {

namespace {

// Puts the id into the name unchecked, so callers must have passed it through isSafeId() first.
QString fileFor(const QString &profileId)
{
    return AppPaths::supportFile(QStringLiteral("category_order_%1.json").arg(profileId));
}

// Given to readSafe() as the test for a usable text: broken JSON and a top-level array both fail,
// while "{}" passes and simply yields no choices.
bool isObjectJson(const QString &text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    return err.error == QJsonParseError::NoError && doc.isObject();
}

// Skips entries that are not texts: ["a", 5, "b"] gives a, b.
QStringList texts(const QJsonArray &a)
{
    QStringList out;
    for (const QJsonValue &v : a)
        if (v.isString())
            out << v.toString();
    return out;
}

} // namespace

CategoryOrderStore &CategoryOrderStore::instance()
{
    static CategoryOrderStore *s = new CategoryOrderStore();
    return *s;
}

bool CategoryOrderStore::isSafeId(const QString &id)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return safe.match(id).hasMatch();
}

void CategoryOrderStore::resetForTest()
{
    m_order.clear();
    m_orderSections.clear();
    m_hidden.clear();
    m_hiddenList.clear();
    m_hiddenSections.clear();
    m_file.reset();
    m_profileId = QStringLiteral("default");
    // Counting up, not back to zero, makes a load still waiting for its file see a changed number
    // and drop its result.
    ++m_generation;
}

QCoro::Task<void> CategoryOrderStore::initFor(const QString &profileId)
{
    // Remembered before the first suspension and compared after it. If a second call raises the
    // counter from 1 to 2 while the first is reading, the first finds 1 != 2 and leaves the second
    // profile's maps alone.
    const quint64 generation = ++m_generation;
    m_profileId = profileId;
    m_order.clear();
    m_orderSections.clear();
    m_hidden.clear();
    m_hiddenList.clear();
    m_hiddenSections.clear();
    m_file.reset();

    // Ids arrive from other devices: only a plain id may name a file.
    if (!isSafeId(profileId))
        co_return;
    const QString file = fileFor(profileId);
    m_file = file;

    // The file without a profile id is taken over for the default profile only, and only while
    // that profile has neither a file nor a backup, so newer choices are not replaced by old ones.
    if (profileId == QLatin1String("default") && !QFile::exists(file) && !QFile::exists(file + QStringLiteral(".bak"))) {
        const QString legacy = AppPaths::supportFile(QStringLiteral("category_order.json"));
        if (QFile::exists(legacy))
            QFile::copy(legacy, file);
        safefile::restrictToOwner(legacy);
    }
    // Choices of a person: readable by the owner only, also in files of
    // earlier versions.
    safefile::restrictToOwner(file);
    safefile::restrictToOwner(file + QStringLiteral(".bak"));

    // The backup copy rescues the order from a torn write.
    const SafeRead read = co_await readSafe(file, isObjectJson);
    if (generation != m_generation || !read.text)
        co_return;

    const QJsonObject root = QJsonDocument::fromJson(read.text->toUtf8()).object();
    // Two layouts are accepted: sections nested under "sections", or sections directly at the
    // root. In the second case the walk meets the root's own keys, so "at" and "sections" are
    // skipped below.
    const QJsonObject walk = root.value(QStringLiteral("sections")).isObject()
                                 ? root.value(QStringLiteral("sections")).toObject()
                                 : root;
    for (auto it = walk.begin(); it != walk.end(); ++it) {
        const QString section = it.key();
        if (section == QLatin1String("at") || section == QLatin1String("sections"))
            continue;
        // A bare array is an order without hidden ids: "live": ["b", "a"] sets the order b, a and
        // leaves the hidden set of "live" empty.
        if (it.value().isArray()) {
            m_order.insert(section, texts(it.value().toArray()));
            m_orderSections << section;
        } else if (it.value().isObject()) {
            const QJsonObject entry = it.value().toObject();
            if (entry.value(QStringLiteral("order")).isArray()) {
                m_order.insert(section, texts(entry.value(QStringLiteral("order")).toArray()));
                m_orderSections << section;
            }
            if (entry.value(QStringLiteral("hidden")).isArray()) {
                const QStringList ids = texts(entry.value(QStringLiteral("hidden")).toArray());
                // Repeated ids are dropped so that list and set hold the same ids: a, b, a becomes
                // a, b. The set answers lookups, the list keeps the sequence for writing, which a
                // QSet does not.
                QStringList unique;
                for (const QString &id : ids)
                    if (!unique.contains(id))
                        unique << id;
                m_hiddenList.insert(section, unique);
                m_hidden.insert(section, QSet<QString>(unique.begin(), unique.end()));
                m_hiddenSections << section;
            }
        }
    }
}

const QSet<QString> &CategoryOrderStore::hiddenFor(const QString &section) const
{
    // The result is a reference, so a section without an entry needs an empty set that outlives
    // the call. Otherwise it points into m_hidden, so do not keep it across changes to the store.
    static const QSet<QString> none;
    auto it = m_hidden.constFind(section);
    return it == m_hidden.constEnd() ? none : *it;
}

QCoro::Task<StoreWrite> CategoryOrderStore::saveOrder(const QString &section, const QStringList &ids)
{
    // Checked before the insert, which would make the section look known and leave it out of
    // encode().
    if (!m_order.contains(section))
        m_orderSections << section;
    m_order.insert(section, ids);
    co_return co_await _persist();
}

QCoro::Task<StoreWrite> CategoryOrderStore::setHidden(const QString &section, const QString &id, bool hidden)
{
    if (hidden) {
        // Must come before operator[] below, which creates the missing entry itself.
        if (!m_hidden.contains(section))
            m_hiddenSections << section;
        QSet<QString> &set = m_hidden[section];
        if (!set.contains(id)) {
            set.insert(id);
            m_hiddenList[section] << id;
        }
    } else if (m_hidden.contains(section)) {
        // The section stays listed even when its last id goes, and is then written with an empty
        // "hidden" array.
        m_hidden[section].remove(id);
        m_hiddenList[section].removeAll(id);
    }
    co_return co_await _persist();
}

QString CategoryOrderStore::encode() const
{
    JsonMap sections;
    auto entry = [this](const QString &section) {
        JsonMap e;
        e.insert(QStringLiteral("order"), QJsonArray::fromStringList(m_order.value(section)));
        e.insert(QStringLiteral("hidden"), QJsonArray::fromStringList(m_hiddenList.value(section)));
        return e;
    };
    for (const QString &s : m_orderSections)
        sections.insert(s, entry(s));
    // Sections that have hidden ids but no order come second. They are written with an empty
    // "order", which applyOrderOnly() treats like no order at all after the next load.
    for (const QString &s : m_hiddenSections)
        if (!sections.contains(s))
            sections.insert(s, entry(s));
    JsonMap root;
    root.insert(QStringLiteral("at"), QJsonValue(Clock::instance().nowMs()));
    root.insert(QStringLiteral("sections"), sections);
    return root.toText();
}

QCoro::Task<StoreWrite> CategoryOrderStore::_persist()
{
    // Without a file from initFor(), the name is derived from the current profile id, so saving
    // also works before the first load. An unusable id or a missing support folder ends in a
    // failed result.
    if (!m_file) {
        if (!isSafeId(m_profileId) || AppPaths::supportDir().isEmpty()) {
            qDebug().noquote() << "CategoryOrderStore: keine Ablage, Reihenfolge nicht gespeichert";
            co_return StoreWrite::failed(WriteProblem::Other, QStringLiteral("keine Ablage fuer die Reihenfolge"));
        }
        m_file = fileFor(m_profileId);
    }
    // The text is taken now: a later profile switch must not reach this file.
    const QString file = *m_file;
    const QString text = encode();
    try {
        co_await writeSafe(file, text);
        // Reached only when writeSafe() did not throw, so a failed write schedules no upload.
        SyncRequests::scheduleUpload();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("CategoryOrderStore: Speichern fehlgeschlagen: ") + QString::fromUtf8(e.what());
        co_return StoreWrite::failedBy(e);
    }
    co_return StoreWrite::written();
}

} // namespace vyl
