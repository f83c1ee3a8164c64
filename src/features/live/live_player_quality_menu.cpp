// The live player's quality menu: one row per variant of the channel.
#include "core/live/live_player_rules.h"
#include "core/live/live_player_session.h"
#include "core/metadata/metadata_caches.h"
#include "core/search/quality_variants.h"
#include "features/live/live_player_screen.h"
#include "features/shared/app_dialog.h"
#include "l10n/app_localizations.h"

#include <QListView>
#include <QStandardItemModel>

namespace vyl {

namespace {

// The row of one variant: label, name and measurement, a check mark on the
// current one.
QString rowText(const LiveChannelPtr &variant, bool current, const QString &notMeasured)
{
    QString measured = liveplayer::measurementText(StreamQualityCache::instance().forStream(variant->id));
    // No measurement text for this stream yet: the row shows the caller's placeholder, so its
    // second line is never blank.
    if (measured.isEmpty())
        measured = notMeasured;
    // One arg() call with all four strings fills the places in a single pass, so a channel name
    // containing "%4" stays as written; chained calls would replace it.
    return QStringLiteral("%1   %2%3\n%4")
        .arg(QualityVariants::labelFor(variant->name), variant->name,
             current ? QStringLiteral("  \u2713") : QString(), measured);
}

} // namespace

void LivePlayerScreen::_showVariantPicker()
{
    _showOverlay();
    const auto tx = L::of(this);
    const LiveChannelList variants = m_session->_variants();
    const LiveChannelPtr current = m_session->_channel();
    auto *dialog = new AppDialog(this);
    // Closing frees the dialog and, through parentage, the list and its model.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("liveQualityMenu"));
    dialog->setTitle(tx->liveChooseQuality());
    auto *list = new QListView(dialog);
    list->setObjectName(QStringLiteral("liveQualityList"));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *model = new QStandardItemModel(list);
    // Stays 0 when there is no current channel or none of the variants has its id, so the first
    // row is preselected.
    int currentRow = 0;
    for (int i = 0; i < variants.size(); ++i) {
        const bool isCurrent = current && variants.at(i)->id == current->id;
        auto *item = new QStandardItem(rowText(variants.at(i), isCurrent, tx->liveNotMeasuredYet()));
        QFont f = item->font();
        f.setBold(isCurrent);
        item->setFont(f);
        model->appendRow(item);
        if (isCurrent)
            currentRow = i;
    }
    list->setModel(model);
    list->setMinimumWidth(420);
    // 56 px per row plus 8, capped at 360: two variants give 120, six give 344, seven (400) stop
    // at 360.
    list->setMinimumHeight(std::min(360, 56 * int(variants.size()) + 8));
    // Must follow setModel(), which gives the view a fresh selection.
    list->setCurrentIndex(model->index(currentRow, 0));
    dialog->addContent(list);
    dialog->setInitialFocus(list);
    QPointer<LivePlayerScreen> self = this;
    // The list is captured by value, so row numbers keep matching the rows shown even if the
    // session's variants change meanwhile.
    auto choose = [self, dialog, variants](const QModelIndex &index) {
        if (!self || !index.isValid() || index.row() >= variants.size())
            return;
        self->m_session->chooseVariant(variants.at(index.row()));
        dialog->closeWith(index.row());
    };
    // With the dialog as context, both connections end when it is destroyed.
    connect(list, &QListView::activated, dialog, choose);
    connect(list, &QListView::clicked, dialog, choose);
    dialog->run();
}

} // namespace vyl
