#pragma once

#include "core/config/category_order_store.h"
#include "core/profiles/profile_manager.h"
#include "core/sections/catalogue_section.h"
#include "features/shared/app_dialog.h"
#include "features/shared/catalogue_grid_page.h"
#include "l10n/app_localizations.h"

#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <memory>

namespace vyl {

// Where a title of the continue-watching row stands.
struct ResumeMark {
    qint64 at = 0;       // last change, ms since the epoch
    double progress = 0; // 0..1
    QString subtitle;    // a series' episode ("S01E05"), else empty
};

// The movie and the series section: one grid screen over the catalogue
// section model, configured by the kind of title it lists. Kind gives the
// title type and its rules:
//
//   struct Kind {
//       using Item = VodItem;
//       static SectionKind section();
//       static int idOf(const Item &);
//       static QString posterOf(const Item &);
//       static QList<ItemPtr> filter(list, filter, facts, lc);
//       static int countNew(list, kids, facts);
//       static QList<ItemPtr> resumeRow(list, resumeAt, kids, facts);
//   };
//
// The screen of a kind adds what only it has (its loads, facts, texts,
// the resume marks and the detail page it opens).
template <typename Kind>
class CatalogueListScreen : public CatalogueGridPage {
public:
    using Item = typename Kind::Item;
    using ItemPtr = std::shared_ptr<const Item>;
    using List = QList<ItemPtr>;

    // State, for tests.
    const List &items() const { return m_items; }
    const List &visibleItems() const { return m_memo; }
    int workerRevision() const { return m_workerRevision; }
    int filterPasses() const { return m_filterPasses; }

    void openResume() override { openModeList(ListMode::Resume); }
    void openGemerkt() override { openModeList(ListMode::Gemerkt); }

    // The item actions (also what taps and the menus call).
    virtual void openDetail(const ItemPtr &item, bool resume) = 0;
    void showMerkenMenu(const ItemPtr &item)
    {
        if (item)
            CatalogueGridPage::showMerkenMenu(item->name, Kind::idOf(*item));
    }
    void showResumeMenu(const ItemPtr &item)
    {
        if (item)
            runResumeMenu(item);
    }

protected:
    // The start-over entry of the resume menu.
    struct StartOver {
        QString label;
        QString tooltip;    // none when empty
        bool plays = false; // opens the page with playback
    };

    CatalogueListScreen(Setup setup, int sortIndex, bool grid, QString menuName, QWidget *parent)
        : CatalogueGridPage(std::move(setup), sortIndex, grid, parent),
          m_section(std::make_shared<CatalogueSection>(Kind::section())), m_menuName(std::move(menuName))
    {
    }

    virtual ListFacts facts() const = 0;
    // The titles with a resume point of the active profile.
    virtual QHash<qint64, ResumeMark> resumeMarks() const = 0;
    virtual void clearResume(const ItemPtr &item) = 0;
    virtual StartOver startOver() const = 0;
    // Every title of the source (for the resume and watch-list entries).
    virtual QCoro::Task<List> loadAll() = 0;
    // The titles of a category (none: all).
    virtual QCoro::Task<List> loadItems(const std::optional<QString> &category) = 0;

    std::shared_ptr<CatalogueSection> section() const { return m_section; }
    const QString &sectionKey() const { return setup().key; }

    // A finished load of the section: categories, choice and titles.
    void applySection(SectionCategories categories, List items)
    {
        setKids(std::move(categories.kids));
        setCategories(std::move(categories.categories), categories.selected);
        setItems(std::move(items));
        rebuild();
    }
    void setItems(List items)
    {
        m_items = std::move(items);
        m_lc.clear();
    }
    // The background work changed what the list shows.
    void workerMoved()
    {
        ++m_workerRevision;
        rebuildWhenVisible();
    }
    // Marks the list as stale after a resume change and rebuilds.
    void resumeChanged()
    {
        invalidateView();
        rebuild();
    }

    FilterResult runFilter() override
    {
        const QString key = listMemoKey(m_items.constData(), m_items.size(), filter(), m_workerRevision);
        const bool dirty = takeMemoDirty();
        if (!dirty && key == m_memoKey)
            return {int(m_memo.size()), false};
        m_memoKey = key;
        m_countBase = m_items;
        m_memo = Kind::filter(m_items, filter(), facts(), m_lc);
        ++m_filterPasses;
        return {int(m_memo.size()), true};
    }

    QList<CatalogueTile> resumeTiles() override
    {
        m_resumeItems.clear();
        const QHash<qint64, ResumeMark> marks = resumeMarks();
        if (marks.isEmpty())
            return {};
        QHash<qint64, qint64> at;
        for (auto it = marks.cbegin(); it != marks.cend(); ++it)
            at.insert(it.key(), it->at);
        QList<CatalogueTile> tiles;
        for (const ItemPtr &item : Kind::resumeRow(m_items, at, filter().kids, facts())) {
            const qint64 id = Kind::idOf(*item);
            const ResumeMark mark = marks.value(id);
            CatalogueTile t;
            t.id = id;
            t.title = item->name;
            t.subtitle = mark.subtitle;
            t.poster = Kind::posterOf(*item);
            t.progress = std::clamp(mark.progress, 0.0, 1.0);
            tiles.append(t);
            m_resumeItems.append(item);
        }
        return tiles;
    }

    void tapRow(int row) override
    {
        if (row < 0 || row >= m_memo.size())
            return;
        if (filter().mode == ListMode::Resume)
            showResumeMenu(m_memo.at(row));
        else
            openDetail(m_memo.at(row), false);
    }

    void menuRow(int row) override
    {
        if (row < 0 || row >= m_memo.size())
            return;
        if (filter().mode == ListMode::Resume)
            showResumeMenu(m_memo.at(row));
        else
            showMerkenMenu(m_memo.at(row));
    }

    void tapResume(int index) override
    {
        if (index >= 0 && index < m_resumeItems.size())
            openDetail(m_resumeItems.at(index), true);
    }

    void menuResume(int index) override
    {
        if (index >= 0 && index < m_resumeItems.size())
            showResumeMenu(m_resumeItems.at(index));
    }

    void loadCategory(const std::optional<QString> &id, int generation) override
    {
        m_section->choose(id);
        runGuarded<List>(generation, loadItems(id), [this](List list) { setItems(std::move(list)); });
    }

    int newCount() override
    {
        const QSet<QString> &hidden = CategoryOrderStore::instance().hiddenFor(sectionKey());
        const QString key = newCountKey(m_countBase.constData(), m_countBase.size(), filter().kids, int(hidden.size()));
        if (key != m_newCountKey) {
            m_newCountKey = key;
            m_newCountValue = Kind::countNew(m_countBase, filter().kids, facts());
        }
        return m_newCountValue;
    }

    int resumeCount() override { return int(resumeMarks().size()); }
    int gemerktCount() override { return int(ProfileManager::instance().gemerkteFor(sectionKey()).size()); }

    const List &shownItems() const { return m_memo; }

private:
    // The resume or watch-list entry: every title of the source with a
    // resume point or on the watch list.
    void openModeList(ListMode mode)
    {
        const int generation = beginModeLoad(mode);
        runGuarded<List>(generation, loadAll(), [this, mode](List all) {
            if (filter().mode != mode)
                return;
            const QHash<qint64, ResumeMark> marks = resumeMarks();
            const IdSet &marked = ProfileManager::instance().gemerkteFor(sectionKey());
            List out;
            for (const ItemPtr &item : std::as_const(all)) {
                const qint64 id = Kind::idOf(*item);
                if (mode == ListMode::Resume ? marks.contains(id) : marked.contains(id))
                    out.append(item);
            }
            setItems(std::move(out));
        });
    }

    void runResumeMenu(const ItemPtr &item)
    {
        const auto texts = L::of();
        auto *dialog = new AppDialog(this);
        dialog->setObjectName(m_menuName);
        dialog->setTitle(item->name);
        QPointer<CatalogueListScreen> self(this);
        dialog->addCustomAction(
            texts->continueWatching(),
            [dialog, self, item] {
                dialog->closeWith(0);
                if (self)
                    self->openDetail(item, true);
            },
            true, true);
        const StartOver over = startOver();
        QPushButton *overButton = dialog->addCustomAction(over.label, [dialog, self, item, plays = over.plays] {
            dialog->closeWith(1);
            if (!self)
                return;
            self->clearResume(item);
            self->openDetail(item, plays);
        });
        if (!over.tooltip.isEmpty())
            overButton->setToolTip(over.tooltip);
        dialog->addCustomAction(texts->vsRemoveFromContinue(), [dialog, self, item] {
            dialog->closeWith(2);
            if (self)
                self->clearResume(item);
        });
        const int id = Kind::idOf(*item);
        const bool marked = ProfileManager::instance().isGemerkt(sectionKey(), id);
        dialog->addCustomAction(marked ? texts->gemNichtMehrMerken() : texts->gemMerken(), [dialog, self, id] {
            dialog->closeWith(3);
            if (self)
                self->toggleMerken(id);
        });
        dialog->run();
    }

    std::shared_ptr<CatalogueSection> m_section;
    QString m_menuName;
    List m_items;
    int m_workerRevision = 0;
    QString m_memoKey;
    List m_memo;
    List m_countBase;
    QString m_newCountKey;
    int m_newCountValue = 0;
    TitleCase m_lc;
    List m_resumeItems;
    int m_filterPasses = 0;
};

} // namespace vyl
