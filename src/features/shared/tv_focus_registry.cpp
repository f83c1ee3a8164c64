/*
 * Keeps widgets and entry functions in process-wide hash tables, one table per kind of target, and
 * uses them to move focus into a page. Registering replaces whatever the key held. An entry whose
 * widget or owner has died stays in its table until it is replaced or removed, but lookups treat
 * it as absent. Nothing here locks, so calls belong on the GUI thread.
 */
#include "features/shared/tv_focus_registry.h"

#include "features/shared/directional_focus.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace vyl {

namespace {

struct NodeEntry {
    QPointer<QWidget> node;
    // Only ever compared, never dereferenced, as it may outlive the widget.
    const QWidget *id = nullptr; // identity, also while the widget is being destroyed
};

struct FnEntry {
    QPointer<QObject> owner;
    const QObject *id = nullptr;
    TvFocusRegistry::EnterFn fn;
};

// The five maps; created at first use, kept until the process ends.
struct Maps {
    QHash<QString, NodeEntry> appBarFirst;
    QHash<QString, NodeEntry> searchField;
    QHash<QString, NodeEntry> categoryFirst;
    QHash<QString, FnEntry> categoryEnter;
    QHash<QString, FnEntry> contentEnter;
};

Maps &maps()
{
    static Maps m;
    return m;
}

QWidget *put(QHash<QString, NodeEntry> &map, const QString &key, QWidget *node)
{
    // A null node also replaces the earlier entry, after which the key reads as unregistered.
    map.insert(key, NodeEntry{node, node});
    return node;
}

void drop(QHash<QString, NodeEntry> &map, const QString &key, const QWidget *node)
{
    auto it = map.find(key);
    // Compares id rather than the guarded pointer, which may already be null when a widget
    // unregisters during its destruction.
    if (it != map.end() && it->id == node)
        map.erase(it);
}

QWidget *get(const QHash<QString, NodeEntry> &map, const QString &key)
{
    auto it = map.constFind(key);
    return it == map.constEnd() ? nullptr : it->node.data();
}

TvFocusRegistry::EnterFn putFn(QHash<QString, FnEntry> &map, const QString &key, const QObject *owner,
                               TvFocusRegistry::EnterFn fn)
{
    // QPointer needs a non-const object, hence the cast; the owner is not modified. fn is copied
    // into the entry so that it can still be returned below.
    map.insert(key, FnEntry{const_cast<QObject *>(owner), owner, fn});
    return fn;
}

void dropFn(QHash<QString, FnEntry> &map, const QString &key, const QObject *owner)
{
    auto it = map.find(key);
    if (it != map.end() && it->id == owner)
        map.erase(it);
}

// The registered function, or an empty one when its owner is gone.
TvFocusRegistry::EnterFn getFn(const QHash<QString, FnEntry> &map, const QString &key)
{
    auto it = map.constFind(key);
    // A null id means the function was registered without an owner, so it stays valid until
    // replaced or removed. With an id, a null owner means the object has died and its function
    // must not run.
    if (it == map.constEnd() || (it->id && !it->owner))
        return {};
    // Returned as a copy, so a function that unregisters itself while running does not destroy the
    // callable being executed.
    return it->fn;
}

} // namespace

QWidget *TvFocusRegistry::registerAppBar(const QString &key, QWidget *node) { return put(maps().appBarFirst, key, node); }
QWidget *TvFocusRegistry::registerSearch(const QString &key, QWidget *node) { return put(maps().searchField, key, node); }
QWidget *TvFocusRegistry::registerCategory(const QString &key, QWidget *node) { return put(maps().categoryFirst, key, node); }

TvFocusRegistry::EnterFn TvFocusRegistry::registerCategoryEnter(const QString &key, const QObject *owner, EnterFn fn)
{
    return putFn(maps().categoryEnter, key, owner, std::move(fn));
}

TvFocusRegistry::EnterFn TvFocusRegistry::registerContentEnter(const QString &key, const QObject *owner, EnterFn fn)
{
    return putFn(maps().contentEnter, key, owner, std::move(fn));
}

void TvFocusRegistry::unregisterAppBar(const QString &key, const QWidget *node) { drop(maps().appBarFirst, key, node); }
void TvFocusRegistry::unregisterSearch(const QString &key, const QWidget *node) { drop(maps().searchField, key, node); }
void TvFocusRegistry::unregisterCategory(const QString &key, const QWidget *node) { drop(maps().categoryFirst, key, node); }

void TvFocusRegistry::unregisterCategoryEnter(const QString &key, const QObject *owner)
{
    dropFn(maps().categoryEnter, key, owner);
}

void TvFocusRegistry::unregisterContentEnter(const QString &key, const QObject *owner)
{
    dropFn(maps().contentEnter, key, owner);
}

QWidget *TvFocusRegistry::appBarFor(const QString &key) { return get(maps().appBarFirst, key); }
QWidget *TvFocusRegistry::searchFor(const QString &key) { return get(maps().searchField, key); }
QWidget *TvFocusRegistry::categoryFor(const QString &key) { return get(maps().categoryFirst, key); }

bool TvFocusRegistry::enterCategory(const QString &key)
{
    if (const EnterFn fn = getFn(maps().categoryEnter, key); fn && fn())
        return true;
    QWidget *node = categoryFor(key);
    // A hidden widget (a page that is not shown) is not in the tree for focus.
    if (!node || !node->isVisible() || !DirectionalFocus::canTakeFocus(node))
        return false;
    // True from here on means focus was requested; the result is not checked.
    node->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TvFocusRegistry::enterContentArea(const QString &key)
{
    const EnterFn fn = getFn(maps().contentEnter, key);
    // Calling an empty std::function would throw, hence the test first.
    return fn ? fn() : false;
}

bool TvFocusRegistry::hasContentEnter(const QString &key)
{
    return bool(getFn(maps().contentEnter, key));
}

void TvFocusRegistry::resetForTest()
{
    // Also destroys the stored functions and whatever they captured.
    maps() = Maps{};
}

} // namespace vyl
