#pragma once

#include "core/models/vod_category.h"
#include "core/ui_rules/sidebar_rules.h"
#include "core/utils/clock.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListView;
class QModelIndex;

namespace vyl {

class CategorySidebarModel;
class CategorySidebarList;
class CategorySidebarStrip;

// What a page gives its category column. Absent callbacks leave their
// entries out; an absent count counts as 0.
struct CategorySidebarConfig {
    // Size of the section's content; focus previews only up to 1,000.
    std::optional<int> itemCount;
    VodCategoryList categories;
    // The category whose content is shown; none for all items or a pseudo view.
    std::optional<QString> selectedId;
    std::function<void(std::optional<QString> id)> onSelect;
    std::function<void()> onNew;
    std::function<int()> newCount;
    bool newActive = false;
    std::function<void()> onResume;
    std::function<int()> resumeCount;
    bool resumeActive = false;
    std::function<void()> onGemerkt;
    std::function<int()> gemerktCount;
    bool gemerktActive = false;
    std::function<void()> onGuide;
    // The page's focus registry key ("live", "vod", "series", "radio", "radio-add").
    QString sectionKey;
    // The expanded width; only with one does the column shrink to a strip
    // while it has no focus.
    std::optional<int> width;
};

// The category column of the live, movie, series and radio pages: the
// pseudo entries (guide, continue watching, watch list, all, new) above the
// provider's categories, in one list view with uniform 56 px rows, so even
// thousands of categories cost one widget. The page owns the content; the
// column reports choices through the callbacks.
//
// By remote: Up/Down step (a held key moves three entries at most every
// 200 ms; only a fresh press wraps around the ends), a focused category
// switches the content after 400 ms of rest in sections of at most 1,000
// items (TV mode), Right goes into the content (choosing the focused entry
// first when it is not the one shown), Left hands the focus to the rail.
// The page reaches the column through TvFocusRegistry::enterCategory.
class CategorySidebar : public QWidget {
    Q_OBJECT
public:
    explicit CategorySidebar(CategorySidebarConfig config, QWidget *parent = nullptr);
    ~CategorySidebar() override;

    // The parent's rebuild with new values (the section key stays that of
    // the construction). The focused entry is kept by its key.
    void setConfig(CategorySidebarConfig config);
    const CategorySidebarConfig &config() const { return m_config; }

    // For pages and tests: the entry keys in order, the key of the entry
    // that last took the focus, and the view state.
    QStringList entryKeys() const;
    std::optional<QString> currentKey() const { return m_currentKey; }
    bool isCollapsed() const { return m_collapsed; }
    bool previewPending() const { return m_preview.isActive(); }
    QListView *listView() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    friend class CategorySidebarList;
    friend class CategorySidebarStrip;

    bool handleKey(int key, bool isRepeat);
    void listFocusIn(Qt::FocusReason reason);
    void currentChanged(const QModelIndex &current);
    void rowFocused(int row);
    void activate(int row);
    void preview(std::optional<QString> id);
    void choose(std::optional<QString> id);
    void intoContent();
    void move(int direction, int step, bool wrap);
    void timeSteps();
    std::optional<int> position() const;
    void jumpTo(int row);
    bool toTheRight();
    bool enter();
    // A saved category is chosen but the categories have not arrived yet.
    bool savedCategoryPending() const;
    bool firstFocus();
    void focusChanged(QWidget *now);
    void applyCollapsed();
    void noteEmptiness();

    CategorySidebarConfig m_config;
    QString m_sectionKey;
    CategorySidebarModel *m_model = nullptr;
    CategorySidebarList *m_list = nullptr;
    CategorySidebarStrip *m_strip = nullptr;
    QWidget *m_panel = nullptr;
    QLabel *m_heading = nullptr;
    QMetaObject::Connection m_focusListener;
    QMetaObject::Connection m_newListener;
    sidebar::RepeatGate m_repeat;
    ClockTimer m_preview;
    // Steps whose time to the next frame is still to be taken.
    struct StepTiming {
        QElapsedTimer started;
        int direction = 0;
        int count = 0;
    };
    std::vector<StepTiming> m_stepsToTime;
    std::optional<QString> m_currentKey;
    bool m_collapsed = false;
    bool m_skipNextPreview = false;
    bool m_emptyNoted = false;
};

} // namespace vyl
