/*
 * Shows the process memory and the fill of the image cache as one line of text, and frees memory
 * on request. The constructor fills the line once and then starts a timer that rewrites it and
 * arms itself again. A manual clean-up goes through the same refresh, so the line is written in
 * one place.
 */
#include "features/settings/memory_tile.h"

#include "core/perf/memory_janitor.h"
#include "core/diagnostics/resident_memory.h"
#include "core/images/image_cache.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyl {

MemoryTile::MemoryTile(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("memoryTile"));
    setProperty("vylRole", QStringLiteral("card"));
    const auto tx = L::of(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 14, 10);
    row->setSpacing(16);
    auto *icon = new QLabel(this);
    icon->setPixmap(appIcon(QStringLiteral("memory"), palette().color(QPalette::WindowText), 30).pixmap(30, 30));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = plainLabel(tx->setMemoryTitle(), this);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    m_line = plainLabel(QString(), this);
    m_line->setObjectName(QStringLiteral("memoryLine"));
    m_line->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(m_line);
    row->addLayout(texts, 1);
    m_cleanUp = new QPushButton(tx->setMemoryCleanUp());
    m_cleanUp->setObjectName(QStringLiteral("memoryCleanUp"));
    m_cleanUp->setFlat(true);
    m_cleanUp->setAutoDefault(false);
    m_cleanUp->setFocusPolicy(Qt::StrongFocus);
    connect(m_cleanUp, &QPushButton::clicked, this, &MemoryTile::cleanUp);
    row->addWidget(new FocusRing(m_cleanUp, this));
    setMinimumHeight(64);
    // Filled before the timer starts, or the line would stay empty for the first 5 s.
    refresh();
    schedule();
}

// Bytes are divided by 1048576, with one decimal for the used size and none for the limit:
// 55050240 of 209715200 bytes print as 52.5 and 200. Any negative residentMb counts as unknown.
QString MemoryTile::lineFor(int residentMb, int images, int maxImages, qint64 bytes, qint64 maxBytes)
{
    return L::of()->setMemoryLine(residentMb >= 0 ? QString::number(residentMb) : QStringLiteral("?"),
                                  QString::number(images), QString::number(maxImages),
                                  QString::number(double(bytes) / 1048576.0, 'f', 1),
                                  QString::number(double(maxBytes) / 1048576.0, 'f', 0));
}

QString MemoryTile::line() const { return m_line->text(); }

void MemoryTile::refresh()
{
    const ImageCache &c = ImageCache::instance();
    m_line->setText(lineFor(ResidentMemory::mb(), c.count(), c.maxImages(), c.currentBytes(), c.maxBytes()));
}

void MemoryTile::schedule()
{
    // Each tick arms the next after its refresh. The timer is a member, so its callback uses this
    // tile directly.
    m_timer.start(RefreshMs, [this] {
        refresh();
        schedule();
    });
}

void MemoryTile::cleanUp()
{
    MemoryJanitor::entlaste(QStringLiteral("von Hand"), true, true);
    // Read again after the clean-up, so the new figures show without waiting for the next tick.
    refresh();
    // An older notice is cleared first, so repeated presses do not leave it in the way of the new
    // one.
    SnackBar::clear(this);
    SnackBar::show(this, L::of(this)->setMemoryFreed(), 2000);
}

} // namespace vyl
