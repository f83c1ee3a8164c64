#pragma once

#include "core/library/library_types.h"

#include <QList>
#include <QString>
#include <optional>

namespace vyl {

// The rules of the library screens, free of widgets.
namespace libview {

// What a category screen shows.
enum class Body { Videos, Folders, Photos };
// A series category without a folder lists its folders; an image category
// its photos; everything else (also a series folder) its videos.
Body bodyFor(PrivateKind kind, const std::optional<QString> &folder);

// The icon names of a kind and of a source type.
QString kindIcon(PrivateKind kind);
QString sourceIcon(SourceType type);

// The title of a video entry: its cleaned title, and for an episode (a
// name with "S01E02" in it) the episode code " S01E02" after it, so the
// episodes of a series do not all read as the series.
QString entryTitle(const QString &name);

// The subtitle of a video entry: the size when known and above 0, the
// folder when not empty, networkLabel for an entry with an address, joined
// by "  •  ".
QString entrySubtitle(const MediaEntry &entry, const QString &networkLabel);

// The entries of one folder (all of them without a folder).
QList<MediaEntry> inFolder(const QList<MediaEntry> &entries, const std::optional<QString> &folder);

// What the category dialog gives back: nothing while the trimmed name is
// empty.
struct CategoryChoice {
    bool adult = false;
    PrivateKind kind = PrivateKind::Video;
    QString name;
};
std::optional<CategoryChoice> categoryChoice(bool adult, PrivateKind kind, const QString &name);

// What the network dialog gives back: nothing while the trimmed address is
// empty; the address and user trimmed, the password as typed.
struct NetworkChoice {
    QString address;
    QString user;
    QString password;
};
std::optional<NetworkChoice> networkChoice(const QString &address, const QString &user, const QString &password);

// The image viewer's state: the shown image, the slideshow interval and
// whether the controls show. Timers are the screen's; this decides what
// each step does.
class ViewerState {
public:
    static constexpr int DefaultInterval = 5;
    static constexpr int Intervals[] = {0, 3, 5, 10, 20};
    static constexpr int HideAfterMs = 4000;

    ViewerState(int count, int startIndex);

    int count() const { return m_count; }
    int index() const { return m_index; }
    // index limited to the list's bounds (0 without images).
    int shownIndex() const;
    int interval() const { return m_interval; }
    bool controlsVisible() const { return m_controls; }

    bool canGoBack() const { return m_count > 0 && m_index > 0; }
    bool canGoOn() const { return m_count > 0 && m_index < m_count - 1; }

    // Each returns whether the index changed.
    bool next(bool wrap);
    bool previous();
    bool setIndex(int index);

    void setInterval(int seconds) { m_interval = seconds < 0 ? 0 : seconds; }
    // 5 s when off, off otherwise.
    void toggleSlideshow() { setInterval(m_interval == 0 ? DefaultInterval : 0); }
    void setControlsVisible(bool on) { m_controls = on; }

    // "3 / 12".
    QString position() const;

private:
    int m_count;
    int m_index;
    int m_interval = 0;
    bool m_controls = true;
};

// What a key does in the image viewer.
enum class ViewerKey { None, Next, Previous, ToggleSlideshow };
ViewerKey viewerKey(int qtKey);

} // namespace libview

} // namespace vyl
