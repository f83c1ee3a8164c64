#pragma once

#include "features/shared/page_navigator.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace vyl::test {

// A window that is the page navigator of the pages put into it: it notes the
// class of every screen pushed onto it and closes that screen at once.
class RecordingNavigator : public QWidget, public PageNavigator {
public:
    QStringList pushed;
    // Runs with every screen pushed, before it is closed (empty: nothing).
    std::function<void(QWidget *)> onPush;

    // Gives the held pages back to their owner.
    ~RecordingNavigator() override
    {
        for (const QPointer<QWidget> &page : m_held)
            if (page)
                page->setParent(nullptr);
    }
    // Puts page into this window at the size it has; the caller keeps owning it.
    void hold(QWidget *page)
    {
        resize(page->size());
        page->setParent(this);
        m_held << page;
        show();
        page->show();
    }
    bool canPop() const override { return false; }
    void maybePop() override {}
    QCoro::Task<std::optional<QVariant>> pushForResult(QWidget *screen) override
    {
        pushed << QString::fromLatin1(screen->metaObject()->className());
        if (onPush)
            onPush(screen);
        screen->deleteLater();
        co_return std::nullopt;
    }

private:
    QList<QPointer<QWidget>> m_held;
};

} // namespace vyl::test
