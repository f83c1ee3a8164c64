#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace vyl {

// Where the parts of each section or page are, for moving focus between
// them with the remote control: the first app-bar control, the search
// field, the first category entry, and the entry functions of the category
// list and of the content area. Keys are the section and page keys ("live",
// "vod", "series", "radio", "search", "settings", ...).
//
// Pages register when they are created and unregister when they go away,
// with the same widget or the same owner. An unregistration only removes
// the entry while it still holds that widget or owner, so a page rebuilt
// under the same key (new one created before the old one is gone) keeps
// the newer registration. An entry function counts as the same function
// when it is bound to the same owner object. Widgets and owners that are
// destroyed count as not registered.
class TvFocusRegistry {
public:
    using EnterFn = std::function<bool()>;

    static QWidget *registerAppBar(const QString &key, QWidget *node);
    static QWidget *registerSearch(const QString &key, QWidget *node);
    static QWidget *registerCategory(const QString &key, QWidget *node);
    static EnterFn registerCategoryEnter(const QString &key, const QObject *owner, EnterFn fn);
    static EnterFn registerContentEnter(const QString &key, const QObject *owner, EnterFn fn);

    static void unregisterAppBar(const QString &key, const QWidget *node);
    static void unregisterSearch(const QString &key, const QWidget *node);
    static void unregisterCategory(const QString &key, const QWidget *node);
    static void unregisterCategoryEnter(const QString &key, const QObject *owner);
    static void unregisterContentEnter(const QString &key, const QObject *owner);

    // The registered widget, or nullptr.
    static QWidget *appBarFor(const QString &key);
    static QWidget *searchFor(const QString &key);
    static QWidget *categoryFor(const QString &key);

    // The category list's entry function when it succeeds, else the first
    // category widget when it is shown and can take focus.
    static bool enterCategory(const QString &key);
    // The content area's entry function; false when none is registered.
    static bool enterContentArea(const QString &key);
    // Whether a content entry function is registered under the key.
    static bool hasContentEnter(const QString &key);

    // Test hook: forgets every registration.
    static void resetForTest();

private:
    TvFocusRegistry() = delete;
};

} // namespace vyl
