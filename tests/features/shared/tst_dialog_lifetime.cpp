#include "core/profiles/profile.h"
#include "core/update/update_service.h"
#include "features/shared/app_dialog.h"
#include "features/shared/update_prompt.h"
#include "features/shared/pin_dialog.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

// Watches a running coroutine: whether it completed and with what.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
};

template <typename T>
QCoro::Task<void> watch(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    outcome->value = co_await std::move(task);
    outcome->done = true;
}

AppDialog *openDialog(const QString &name)
{
    for (AppDialog *d : AppDialog::openDialogs())
        if (d->objectName() == name)
            return d;
    return nullptr;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// A dialog that waits for the user must let its caller go on when the
// screen or the window that opened it is destroyed first; otherwise the
// caller's coroutine waits for ever.
class TestDialogLifetime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { resetUiServices(); }
    void cleanup() { closeOpenDialogs(); }

    // The dialogs' owner: the window itself, or a screen inside a window that
    // stays (the dialog then closes with its screen).
    void pinPromptEndsWithItsOwner_data()
    {
        QTest::addColumn<bool>("screenInsideWindow");
        QTest::newRow("window destroyed") << false;
        QTest::newRow("screen destroyed") << true;
    }
    void pinPromptEndsWithItsOwner()
    {
        QFETCH(bool, screenInsideWindow);
        auto window = std::make_unique<QWidget>();
        QWidget *owner = window.get();
        if (screenInsideWindow)
            owner = new QWidget(window.get());
        window->show();
        auto outcome = std::make_shared<Outcome<std::optional<QString>>>();
        auto task = watch(promptPin(owner, false, QStringLiteral("PIN")), outcome);
        settle();
        QPointer<AppDialog> dialog = openDialog(QStringLiteral("pinDialog"));
        QVERIFY(dialog);
        QVERIFY(!outcome->done);
        if (screenInsideWindow)
            delete owner;
        else
            window.reset();
        settle();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->value && !*outcome->value); // no PIN
        QTRY_VERIFY(!dialog);
    }

    void profilePinCheckEndsFalse()
    {
        Profile profile(QStringLiteral("p1"), QStringLiteral("Anna"));
        profile.setPin(QStringLiteral("1234"));
        auto window = std::make_unique<QWidget>();
        window->show();
        auto outcome = std::make_shared<Outcome<bool>>();
        auto task = watch(verifyProfilePin(window.get(), profile), outcome);
        settle();
        QVERIFY(openDialog(QStringLiteral("pinDialog")));
        window.reset();
        settle();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<bool>(false));
    }

    // A dialog is drawn inside the window that opens it: no window of its
    // own, a scrim over the whole window that takes the pointer and keeps the
    // focus inside the dialog, and Escape closes it with the focus back
    // where it was.
    void dialogStaysInsideItsWindow()
    {
        QWidget window;
        window.resize(800, 600);
        auto *behind = new QPushButton(QStringLiteral("behind"), &window);
        behind->setObjectName(QStringLiteral("behind"));
        behind->setGeometry(10, 10, 100, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window, 30000));
        behind->setFocus();
        auto *dialog = new AppDialog(behind);
        dialog->setObjectName(QStringLiteral("probe"));
        dialog->addAction(QStringLiteral("No"), 0)->setObjectName(QStringLiteral("no"));
        dialog->addAction(QStringLiteral("Yes"), 1, true, true)->setObjectName(QStringLiteral("yes"));
        auto outcome = std::make_shared<Outcome<std::optional<int>>>();
        auto task = watch(dialog->run(), outcome);
        settle();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isWindow());
        QCOMPARE(dialog->window(), &window);
        QWidget *scrim = dialog->parentWidget();
        QCOMPARE(scrim->geometry(), window.rect());
        QCOMPARE(window.childAt(behind->geometry().center()), scrim);
        QVERIFY(qAbs(dialog->geometry().center().x() - window.rect().center().x()) <= 1);
        window.resize(1000, 700);
        settle();
        QCOMPARE(scrim->geometry(), window.rect());

        const auto focusName = [] {
            QWidget *f = QApplication::focusWidget();
            return f ? f->objectName() : QStringLiteral("<none>");
        };
        const auto press = [](int k) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(k)); };
        QCOMPARE(focusName(), QStringLiteral("yes"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("no"));
        press(Qt::Key_Backtab);
        QCOMPARE(focusName(), QStringLiteral("yes"));
        press(Qt::Key_Left);
        QCOMPARE(focusName(), QStringLiteral("no"));
        press(Qt::Key_Left); // nothing further left inside the dialog
        press(Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("no"));
        // A screen beneath that places its focus late loses it to the dialog.
        behind->setFocus();
        QTRY_COMPARE(focusName(), QStringLiteral("no"));

        press(Qt::Key_Escape);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<std::optional<int>>(std::optional<int>()));
        QCOMPARE(focusName(), QStringLiteral("behind"));
        QTRY_VERIFY(!window.findChild<QWidget *>(QStringLiteral("vylDialogScrim")));
    }

    // A caller that goes on at once when the dialog closes (its own work
    // needs no wait) and puts the focus on what the dialog made keeps that
    // place: the dialog gives the focus back before its close is heard, never
    // after the caller has chosen.
    void callerChoosesTheFocusAfterTheClose_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Enter on the action") << true;
        QTest::newRow("closed by the program") << false;
    }
    void callerChoosesTheFocusAfterTheClose()
    {
        QFETCH(bool, byKey);
        QWidget window;
        window.resize(800, 600);
        auto *behind = new QPushButton(QStringLiteral("behind"), &window);
        behind->setObjectName(QStringLiteral("behind"));
        behind->setGeometry(10, 10, 100, 40);
        auto *made = new QPushButton(QStringLiteral("made"), &window);
        made->setObjectName(QStringLiteral("made"));
        made->setGeometry(10, 300, 100, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window, 30000));
        behind->setFocus();
        auto *dialog = new AppDialog(behind);
        dialog->addAction(QStringLiteral("No"), 0);
        dialog->addAction(QStringLiteral("Save"), 1, true, true);
        auto outcome = std::make_shared<Outcome<std::optional<int>>>();
        auto task = [](AppDialog *dialog, QWidget *made, std::shared_ptr<Outcome<std::optional<int>>> out)
            -> QCoro::Task<void> {
            out->value = co_await dialog->run();
            out->done = true;
            made->setFocus(Qt::OtherFocusReason);
        }(dialog, made, outcome);
        settle();
        QVERIFY(dialog->isVisible());
        if (byKey)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            dialog->closeWith(1);
        QVERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<std::optional<int>>(1));
        settle();
        QWidget *f = QApplication::focusWidget();
        QVERIFY2(f == made, qPrintable(QStringLiteral("the focus went to %1, not where the caller put it")
                                           .arg(f ? f->objectName() : QStringLiteral("nothing"))));
    }

    // Every action's label fits: actions too wide for one row stand one
    // above the other across the dialog, short ones stay side by side.
    void actionLabelsFit_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("short") << QStringList{"No", "Yes"} << true;
        QTest::newRow("four long") << QStringList{"Continue watching", "Play from the start",
                                                  "Remove from Continue watching", "Remember for later"}
                                   << false;
    }
    void actionLabelsFit()
    {
        QFETCH(QStringList, labels);
        QFETCH(bool, oneRow);
        QWidget window;
        window.resize(1280, 720);
        QFont big = window.font();
        big.setPixelSize(22); // the TV scale's body text
        window.setFont(big);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 30000));
        auto *dialog = new AppDialog(&window);
        QList<QPushButton *> buttons;
        for (int i = 0; i < labels.size(); ++i)
            buttons << dialog->addAction(labels.at(i), i, i == 0);
        dialog->run();
        settle();
        QVERIFY(dialog->isVisible());
        for (QPushButton *b : buttons) {
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text() + " is cut"));
            QVERIFY(dialog->rect().contains(QRect(b->mapTo(dialog, QPoint(0, 0)), b->size())));
            QCOMPARE(b->y() == buttons.first()->y(), oneRow || b == buttons.first());
        }
        dialog->closeWith(std::nullopt);
    }

    // The offer, and the permission dialog that follows an accepted offer on
    // a device that may not install.
    void updatePromptEndsFalse_data()
    {
        QTest::addColumn<bool>("acceptOffer");
        QTest::newRow("offer waiting") << false;
        QTest::newRow("permission waiting") << true;
    }
    void updatePromptEndsFalse()
    {
        QFETCH(bool, acceptOffer);
        TempAppFolder folder;
        UpdateService::instance().setCanInstallForTest(false);
        UpdateInfo info;
        info.version = QStringLiteral("1.20.0");
        info.versionCode = 1200;
        auto window = std::make_unique<QWidget>();
        window->show();
        auto outcome = std::make_shared<Outcome<bool>>();
        auto task = watch(promptUpdateInstall(window.get(), info), outcome);
        settle();
        AppDialog *offer = openDialog(QStringLiteral("updateOffer"));
        QVERIFY(offer);
        if (acceptOffer) {
            offer->closeWith(1);
            QTRY_VERIFY(openDialog(QStringLiteral("updatePermission")));
        }
        QVERIFY(!outcome->done);
        window.reset();
        settle();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<bool>(false));
    }
};

QTEST_MAIN(TestDialogLifetime)
#include "tst_dialog_lifetime.moc"
