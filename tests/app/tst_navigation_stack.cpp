#include "app/navigation_stack.h"
#include "features/shared/section_page.h"
#include "features/shared/tv_detail_navigation.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTimer>
#include <QTest>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

// A detail page as later screens build it: a section page whose content is
// a scrolling detail view with a play button.
class DetailPage : public SectionPage {
public:
    explicit DetailPage(int *backCalls = nullptr)
        : SectionPage(QStringLiteral("detail"), QStringLiteral("Detail")), m_backCalls(backCalls)
    {
        auto *area = new QScrollArea;
        auto *content = new QWidget;
        content->setFixedSize(300, 900);
        play = new QPushButton(QStringLiteral("play"), content);
        play->setObjectName(QStringLiteral("play"));
        play->setGeometry(20, 20, 100, 30);
        area->setWidget(content);
        setContent(new TvDetailNavigation(area));
    }
    // With a counter the page keeps Back for itself.
    bool handleBack() override
    {
        if (!m_backCalls)
            return false;
        ++*m_backCalls;
        return true;
    }
    QPushButton *play = nullptr;

private:
    int *m_backCalls;
};

void press(int key)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct StackWindow {
    QWidget window;
    NavigationStack *stack = new NavigationStack(&window);
    StackWindow()
    {
        window.resize(640, 480);
        stack->resize(640, 480);
        auto *first = new QPushButton(QStringLiteral("first"));
        first->setObjectName(QStringLiteral("first"));
        stack->push(first);
    }
    bool show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window, 30000);
    }
};

} // namespace

class TestNavigationStack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { resetUiServices(true); }

    // Left with nothing further left on a detail page leaves it, through the
    // application's own stack.
    void leftAtTheEdgeLeavesADetailPage()
    {
        StackWindow w;
        QVERIFY(w.show());
        QVERIFY(!w.stack->canPop());
        QPointer<DetailPage> page = new DetailPage;
        w.stack->push(page);
        QVERIFY(w.stack->canPop());
        QCOMPARE(PageNavigator::of(page->play), static_cast<PageNavigator *>(w.stack));
        page->play->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), page->play);
        press(Qt::Key_Left);
        QCOMPARE(w.stack->depth(), 1);
        settle();
        QVERIFY(!page);
    }

    // The page's own back handling applies: a page that keeps Back stays,
    // for Left at the edge as for the Back key.
    void pageThatKeepsBackStays()
    {
        StackWindow w;
        QVERIFY(w.show());
        int backCalls = 0;
        auto *page = new DetailPage(&backCalls);
        w.stack->push(page);
        page->play->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), page->play);
        press(Qt::Key_Left);
        press(Qt::Key_Escape);
        QCOMPARE(backCalls, 2);
        QCOMPARE(w.stack->depth(), 2);
        QCOMPARE(w.stack->top(), page);
    }

    // Back on a pushed page that leaves it alone closes it, and the caller
    // waiting for it gets no value; on the only page Back is left alone.
    void backClosesAPushedPage()
    {
        StackWindow w;
        QVERIFY(w.show());
        bool done = false;
        std::optional<QVariant> result = QVariant(1);
        auto waiting = [&]() -> QCoro::Task<void> {
            result = co_await w.stack->pushForResult(new DetailPage);
            done = true;
        };
        auto task = waiting();
        auto *page = static_cast<DetailPage *>(w.stack->top());
        page->play->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), page->play);
        press(Qt::Key_Escape);
        QVERIFY(done);
        QCOMPARE(result, std::nullopt);
        QCOMPARE(w.stack->depth(), 1);
        w.stack->maybePop(); // the first page stays
        QCOMPARE(w.stack->depth(), 1);
    }

    // A screen that comes back has the focus where it was when the next one
    // opened over it (not on its first control), unless the waiting caller
    // has put it elsewhere by then.
    void focusReturnsWhereItWas()
    {
        StackWindow w;
        QVERIFY(w.show());
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *first = new QPushButton(QStringLiteral("a"), page);
        auto *second = new QPushButton(QStringLiteral("b"), page);
        layout->addWidget(first);
        layout->addWidget(second);
        w.stack->push(page);
        second->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), second);
        w.stack->push(new DetailPage);
        QTRY_VERIFY(QApplication::focusWidget() != second);
        w.stack->pop();
        QCOMPARE(QApplication::focusWidget(), second);

        // A caller that puts the focus elsewhere once the page has closed
        // (after the next frame, as pages do) has the last word.
        bool done = false;
        auto waiting = [&]() -> QCoro::Task<void> {
            co_await w.stack->pushForResult(new DetailPage);
            QTimer::singleShot(0, first, [first] { first->setFocus(); });
            done = true;
        };
        auto task = waiting();
        w.stack->pop();
        QVERIFY(done);
        QTRY_COMPARE(QApplication::focusWidget(), first);
    }

    // A window torn down while pages wait for the pages they opened (the
    // application ends): no waiting caller goes on, neither the top one nor
    // those below, so no page does its return work (focus, a preview) in a
    // window that is being taken down; each wait ends with the navigator's
    // closing. A page pushed meanwhile is dropped, and a wait that begins
    // then ends the same way.
    void tearDownEndsWaitsWithoutGoingOn()
    {
        auto w = std::make_unique<StackWindow>();
        NavigationStack *stack = w->stack;
        QStringList seen;
        auto waitFrom = [&](QPointer<QWidget> page) -> QCoro::Task<void> {
            bool closed = false;
            try {
                co_await stack->pushForResult(new DetailPage);
            } catch (const PageNavigatorClosed &) {
                closed = true;
            }
            if (!closed) {
                seen << (page ? page->objectName() : QStringLiteral("page gone")) + QStringLiteral(" went on");
                co_return;
            }
            seen << QStringLiteral("closed");
            co_await stack->pushForResult(new QLabel(QStringLiteral("late")));
            seen << QStringLiteral("went on after a late push");
        };
        auto first = waitFrom(stack->top());
        stack->top()->setObjectName(QStringLiteral("detail"));
        auto second = waitFrom(stack->top());
        QCOMPARE(stack->depth(), 3);
        w.reset();
        QCOMPARE(seen, QStringList({"closed", "closed"}));
    }
};

QTEST_MAIN(TestNavigationStack)
#include "tst_navigation_stack.moc"
