#pragma once

#include "core/storage/store_write.h"
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The active profile's order and hidden set of the categories of the
// sections "live", "vod" and "series", kept in
// "category_order_<profile id>.json".
class CategoryOrderStore {
public:
    static CategoryOrderStore &instance();

    // Loads the choices of that profile (replacing the current ones).
    QCoro::Task<void> initFor(const QString &profileId);

    // The section's hidden ids (an empty set when it has none).
    const QSet<QString> &hiddenFor(const QString &section) const;

    // The categories without the hidden ones, in the stored order. Works
    // with VodCategoryPtr lists and any record with an `id` text.
    template<typename Category>
    QList<Category> apply(const QString &section, const QList<Category> &categories) const
    {
        const QSet<QString> &hidden = hiddenFor(section);
        if (hidden.isEmpty())
            return applyOrderOnly(section, categories);
        QList<Category> visible;
        for (const Category &c : categories)
            if (!hidden.contains(idOf(c)))
                visible.append(c);
        return applyOrderOnly(section, visible);
    }

    // The categories in the stored order, hidden ones included. Categories
    // the order does not know follow in their given order.
    template<typename Category>
    QList<Category> applyOrderOnly(const QString &section, const QList<Category> &categories) const
    {
        const auto it = m_order.constFind(section);
        if (it == m_order.constEnd() || it->isEmpty())
            return categories;
        QHash<QString, int> position;
        for (int i = 0; i < it->size(); ++i)
            position.insert(it->at(i), i); // an id stored twice takes its later place
        QList<std::pair<int, int>> known; // (position, index)
        QList<Category> rest;
        for (int i = 0; i < categories.size(); ++i) {
            auto p = position.constFind(idOf(categories[i]));
            if (p != position.constEnd())
                known.append({*p, i});
            else
                rest.append(categories[i]);
        }
        std::stable_sort(known.begin(), known.end(), [](auto a, auto b) { return a.first < b.first; });
        QList<Category> out;
        out.reserve(categories.size());
        for (const auto &k : known)
            out.append(categories[k.second]);
        out.append(rest);
        return out;
    }

    // The given list becomes the section's order; then written. Says
    // whether the file was written (memory keeps the change for this run).
    [[nodiscard]] QCoro::Task<StoreWrite> saveOrder(const QString &section, const QStringList &ids);
    // Hides or shows one category of a section; then written (as saveOrder).
    [[nodiscard]] QCoro::Task<StoreWrite> setHidden(const QString &section, const QString &id, bool hidden);

    QString profileId() const { return m_profileId; }

    // Test hook: forget everything (as before the first initFor).
    void resetForTest();

    // A profile id may become part of a file name only in this form.
    static bool isSafeId(const QString &id);

private:
    CategoryOrderStore() = default;

    template<typename Category>
    static QString idOf(const Category &c)
    {
        if constexpr (requires { c->id; })
            return c->id; // shared records (VodCategoryPtr)
        else if constexpr (requires { c.id(); })
            return c.id();
        else
            return c.id;
    }

    QCoro::Task<StoreWrite> _persist();
    QString encode() const;

    QHash<QString, QStringList> m_order;
    QStringList m_orderSections;  // sections in the order first stored
    QHash<QString, QSet<QString>> m_hidden;
    QHash<QString, QStringList> m_hiddenList; // the same ids in the order they were hidden
    QStringList m_hiddenSections;
    std::optional<QString> m_file;
    QString m_profileId = QStringLiteral("default");
    quint64 m_generation = 0;
};

} // namespace vyl
