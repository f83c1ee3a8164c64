/*
 * Builds a section page from a title button above an empty content area, both tied to the same
 * section key. The button stays registered as the app bar from the constructor to the destructor,
 * and Escape or Back pops the page when it is on top of a navigation stack.
 */
#include "features/shared/placeholder_page.h"

#include "app/navigation_stack.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_focus_registry.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyl {

PlaceholderPage::PlaceholderPage(const QString &sectionKey, const QString &title, QWidget *parent)
    : QWidget(parent), m_key(sectionKey)
{
    setObjectName(QStringLiteral("page-") + sectionKey);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_appBar = new QPushButton(title, this);
    m_appBar->setObjectName(QStringLiteral("appbar-") + sectionKey);
    m_appBar->setProperty("vylRole", QStringLiteral("text"));
    m_appBar->setFocusPolicy(Qt::StrongFocus);
    m_appBar->setAutoDefault(false);
    QFont f = m_appBar->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    m_appBar->setFont(f);
    auto *bar = new QWidget(this);
    bar->setProperty("vylRole", QStringLiteral("topbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(m_appBar);
    row->addStretch(1);
    col->addWidget(bar);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("content-") + sectionKey);
    col->addWidget(new TvContentArea(sectionKey, content, {}, this), 1);
    TvFocusRegistry::registerAppBar(sectionKey, m_appBar);
}

PlaceholderPage::~PlaceholderPage()
{
    // Runs before QWidget's destructor deletes the children, so m_appBar still points to a living
    // button here.
    TvFocusRegistry::unregisterAppBar(m_key, m_appBar);
}

void PlaceholderPage::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is left out so that holding Back does not pop one page after another. If pop()
    // returns false, the key goes to QWidget's handler and on to the parent.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && !event->isAutoRepeat()) {
        NavigationStack *stack = NavigationStack::of(this);
        if (stack && stack->top() == this && stack->pop()) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace vyl
