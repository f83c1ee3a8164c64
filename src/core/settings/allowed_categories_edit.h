#pragma once

#include "core/models/vod_category.h"
#include "core/storage/store_write.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace vyl {

// The categories of one section that a kids profile may open, edited tick
// by tick (the kids categories page). Every change is applied to the stored
// profile at once and written; the sections rebuild (the settings' revision
// counter rises) once, when the editing ends after a change.
class AllowedCategoriesEdit {
public:
    AllowedCategoriesEdit(QString profileId, QString section);

    // The ticked category ids as the store holds them now (empty when the
    // profile is gone).
    QSet<QString> ticked() const;
    // Ticks or unticks one category. A change that is not written is taken
    // back (the ticks show what is stored).
    [[nodiscard]] QCoro::Task<StoreWrite> toggle(QString categoryId, bool on);
    // Adds the shown categories whose names look like children's content.
    [[nodiscard]] QCoro::Task<StoreWrite> suggest(VodCategoryList shown);
    bool changed() const { return m_changed; }
    // The editor closes: after a change the sections rebuild.
    void finish();

private:
    QCoro::Task<StoreWrite> store(QStringList allowed);

    QString m_profileId;
    QString m_section;
    bool m_changed = false;
};

} // namespace vyl
