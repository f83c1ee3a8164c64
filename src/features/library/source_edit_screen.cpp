/*
 * Shows the sources of one library category as cards and lets the user add, test and remove them,
 * with a dialog that asks for a network source. The store in PrivateLibrary holds the truth:
 * changes go there, and its categoriesChanged signal leads back to rebuild(), which copies the
 * sources and refills the cards. Work that waits runs in coroutines that hold a QPointer to the
 * screen and look at it again after the wait. A test sets m_testing and its deadline, ticks once a
 * second through showMessage() and ends in testDone().
 */
#include "features/library/source_edit_screen.h"

#include "core/library/library_card_model.h"
#include "core/library/library_scanner.h"
#include "core/library/private_library.h"
#include "features/library/library_card_view.h"
#include "features/library/library_widgets.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr int SourceRowHeight = 96;
constexpr int NoticeMs = 5000;

// The switch has no default, so a compiler can warn when a SourceType is added without a label.
// The return after it serves values outside the listed ones, which get the local label.
QString typeLabel(SourceType type)
{
    const auto tx = L::of();
    switch (type) {
    case SourceType::Local:
        return tx->libsrcTypeLocal();
    case SourceType::Http:
        return tx->libsrcTypeHttp();
    case SourceType::Ftp:
        return tx->libsrcTypeFtp();
    case SourceType::Smb:
        return tx->libsrcTypeSmb();
    }
    return tx->libsrcTypeLocal();
}

// Replaces just the WindowText role in a copy of the label's palette, so its other colours stay as
// they were.
void setColour(QLabel *label, const QColor &colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

// The id is taken by value because the coroutine goes on after its caller has returned; a
// reference could outlive the string.
QCoro::Task<void> runAddFolder(QPointer<SourceEditScreen> self, QString id)
{
    const std::optional<QVariant> picked =
        co_await routes::openAndWait(self, routes::folderPicker(L::of()->libchooseFolder()));
    // The screen may be gone once the picker answers, so self is tested before anything uses it.
    // No answer and an empty path both end here without a change to the store.
    if (!self || !picked || picked->toString().isEmpty())
        co_return;
    co_await libraryChangeStored(self, PrivateLibrary::instance().addLocalFolder(id, picked->toString()));
}

// Same pattern as runAddFolder(): the dialog waits first, and the store is changed only with a
// choice in hand and a living screen.
QCoro::Task<void> runAddNetwork(QPointer<SourceEditScreen> self, QString id)
{
    auto *dialog = new NetworkDialog(self);
    const std::optional<libview::NetworkChoice> choice = co_await dialog->ask();
    if (!self || !choice)
        co_return;
    co_await libraryChangeStored(
        self, PrivateLibrary::instance().addNetworkSource(id, choice->address, choice->user, choice->password));
}

} // namespace

// The test of one source: the answer goes to the screen while it is shown.
struct SourceTestRun {
    // The source is passed by value: testSource() hands over an element of a local category, which
    // is destroyed while the test still waits.
    static QCoro::Task<void> run(QPointer<SourceEditScreen> self, LibrarySource source, PrivateKind kind)
    {
        // Empty means that the source answered well; a text is the reason why it did not.
        std::optional<QString> failure;
        try {
            failure = co_await LibraryScanner::instance().testSource(source, kind);
        } catch (...) {
            // A thrown error becomes a failure with a bare "?", so testDone() still runs. Without
            // it m_testing would stay set, and the card would stay busy with the countdown
            // running.
            failure = QStringLiteral("?");
        }
        if (self)
            self->testDone(source.id, failure);
    }
};

// ---------------------------------------------------------------------------
// NetworkDialog

NetworkDialog::NetworkDialog(QWidget *parent) : AppDialog(parent)
{
    const auto tx = L::of();
    setObjectName(QStringLiteral("networkDialog"));
    setTitle(tx->libnetworkNas());
    auto *form = new QWidget(this);
    form->setFixedWidth(480);
    auto *v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto *intro = plainLabel(tx->libnetworkDialogIntro(), form);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: #d0d0d0; font-size: 13px;"));
    v->addWidget(intro);
    v->addSpacing(6);
    v->addWidget(libraryFieldLabel(tx->libaddress(), form));
    m_address = new TvTextField(form);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->lineEdit()->setPlaceholderText(
        QStringLiteral("http://192.168.1.10/filme/  ·  ftp://192.168.1.10/filme/"));
    // Without the second hint an on-screen keyboard may capitalise the first letter, which would
    // alter a case-sensitive address.
    m_address->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    m_address->setTextInputAction(TvTextField::InputAction::Next);
    v->addWidget(m_address);
    v->addWidget(libraryFieldLabel(tx->libusernameOptional(), form));
    m_user = new TvTextField(form);
    m_user->setObjectName(QStringLiteral("user"));
    m_user->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase);
    m_user->setTextInputAction(TvTextField::InputAction::Next);
    v->addWidget(m_user);
    v->addWidget(libraryFieldLabel(tx->libpasswordOptional(), form));
    m_password = new TvTextField(form);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->lineEdit()->setEchoMode(QLineEdit::Password);
    // Beyond the masked echo, these hints ask the input method not to predict from the password or
    // keep it in its own word store.
    m_password->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_password->setTextInputAction(TvTextField::InputAction::Next);
    v->addWidget(m_password);
    v->addSpacing(6);
    auto *tip = plainLabel(tx->libnasTip(), form);
    tip->setWordWrap(true);
    tip->setStyleSheet(QStringLiteral("color: rgba(255,255,255,140); font-size: 12px;"));
    v->addWidget(tip);
    addContent(form);

    // Cancel answers 0; ask() accepts nothing but 1.
    addAction(tx->actionCancel(), 0)->setObjectName(QStringLiteral("cancel"));
    m_add = addCustomAction(
        tx->libadd(),
        [this] {
            // The choice is stored before closeWith(1), because ask() reads m_choice as soon as
            // the dialog has answered. With no valid choice the dialog simply stays open.
            m_choice = libview::networkChoice(m_address->text(), m_user->text(), m_password->text());
            if (m_choice)
                closeWith(1);
        },
        true);
    m_add->setObjectName(QStringLiteral("add"));
    setInitialFocus(m_address);
}

QCoro::Task<std::optional<libview::NetworkChoice>> NetworkDialog::ask()
{
    // The dialog can be deleted while run() waits, and then m_choice must not be read any more.
    QPointer<NetworkDialog> self(this);
    const std::optional<int> answer = co_await run();
    // An empty optional also compares unequal to 1, so a dialog that closed without an answer
    // gives no choice, just like Cancel.
    if (!self || answer != 1)
        co_return std::nullopt;
    std::optional<libview::NetworkChoice> choice = m_choice;
    co_return choice;
}

// ---------------------------------------------------------------------------
// SourceEditScreen

SourceEditScreen::SourceEditScreen(QString categoryId, QWidget *parent)
    : SectionPage(QStringLiteral("library-sources"), QString(), TitleBar::Label, parent), m_id(std::move(categoryId))
{
    setObjectName(QStringLiteral("SourceEditScreen"));
    DirectionalFocus::installDefaultTraversal();
    auto *stack = new QStackedWidget;
    m_missing = plainLabel(L::of()->libcategoryNotFound(), stack);
    m_missing->setObjectName(QStringLiteral("sources-missing"));
    m_missing->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_missing);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 12, 0, 12);
    v->setSpacing(8);
    v->addWidget(buildAddCard(body));
    m_model = new LibraryCardModel(this);
    m_list = new LibraryCardView(m_model, SourceRowHeight, true, body);
    m_list->setObjectName(QStringLiteral("sources-list"));
    v->addWidget(m_list);
    m_none = plainLabel(L::of()->libnoSourceYet(), body);
    m_none->setObjectName(QStringLiteral("sources-none"));
    m_none->setAlignment(Qt::AlignCenter);
    m_none->setContentsMargins(24, 24, 24, 24);
    setColour(m_none, QColor(255, 255, 255, 150));
    v->addWidget(m_none);
    m_messageLabel = plainLabel(QString(), body);
    m_messageLabel->setObjectName(QStringLiteral("sources-message"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setContentsMargins(12, 12, 12, 12);
    setColour(m_messageLabel, QColor(255, 255, 255, 150));
    v->addWidget(m_messageLabel);
    v->addStretch(1);
    scroll->setWidget(body);
    // rebuild() finds the stack as the parent of m_page, so this has to be the widget that is
    // added to the stack itself.
    m_page = scroll;
    stack->addWidget(scroll);
    setContent(stack);

    // Action numbers follow the order of card.actions in rebuild(): 0 is the test, 1 the removal.
    // Changing that order means changing this handler too.
    connect(m_list, &LibraryCardView::triggered, this, [this](int row, int action) {
        // Rows index m_sources, which rebuild() replaces together with the cards; a row outside
        // the list is dropped.
        if (row < 0 || row >= m_sources.size())
            return;
        // The id is copied, not referenced: testSource() calls rebuild(), which overwrites
        // m_sources while the id is still in use.
        const QString id = m_sources.at(row).id;
        if (action == 1)
            removeSource(id);
        else
            testSource(id); // the row itself tests too
    });
    // The add and remove paths do not call rebuild() themselves; they count on this signal, which
    // also brings in changes made elsewhere.
    connect(&PrivateLibrary::instance(), &PrivateLibrary::categoriesChanged, this, &SourceEditScreen::rebuild);
    m_waitTick = new QTimer(this);
    // Runs only during a test, to count the seconds down; testSource() starts it and testDone()
    // stops it.
    m_waitTick->setInterval(1000);
    connect(m_waitTick, &QTimer::timeout, this, &SourceEditScreen::showMessage);
    // Comes last because it touches the list, the model and the labels created above.
    rebuild();
}

QWidget *SourceEditScreen::buildAddCard(QWidget *parent)
{
    const auto tx = L::of();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("sources-add-card"));
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(12, 0, 12, 0);
    auto *inner = new QFrame(card);
    // The selector names the frame, so the background and radius do not spread to the labels,
    // which are frames as well.
    inner->setStyleSheet(QStringLiteral("QFrame#sources-add-inner{background: rgba(255,255,255,18); border-radius: 10px;}"));
    inner->setObjectName(QStringLiteral("sources-add-inner"));
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(14, 14, 14, 14);
    v->setSpacing(8);
    auto *heading = plainLabel(tx->libaddContent(), inner);
    QFont f = heading->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    v->addWidget(heading);
    auto *hint = plainLabel(tx->libreadOnlyHint(), inner);
    hint->setWordWrap(true);
    QFont hf = hint->font();
    hf.setPixelSize(12);
    hint->setFont(hf);
    setColour(hint, QColor(255, 255, 255, 150));
    v->addWidget(hint);
    m_folder = new QPushButton(appIcon(u"folder", QColor(255, 255, 255), 20), tx->libfolderOnDevice(), inner);
    m_folder->setObjectName(QStringLiteral("sources-add-folder"));
    m_folder->setProperty("vylRole", QStringLiteral("filled"));
    m_folder->setAutoDefault(false);
    connect(m_folder, &QPushButton::clicked, this, &SourceEditScreen::addFolder);
    v->addWidget(new FocusRing(m_folder, 12, inner));
    m_network = new QPushButton(appIcon(u"lan", QColor(255, 255, 255), 20), tx->libaddNetworkNas(), inner);
    m_network->setObjectName(QStringLiteral("sources-add-network"));
    m_network->setProperty("vylRole", QStringLiteral("outlined"));
    m_network->setAutoDefault(false);
    connect(m_network, &QPushButton::clicked, this, &SourceEditScreen::addNetwork);
    v->addWidget(new FocusRing(m_network, 12, inner));
    outer->addWidget(inner);
    return card;
}

bool SourceEditScreen::showsMissing() const
{
    // isVisibleTo() leaves the screen's own visibility aside, so the answer is right even before
    // the screen is shown.
    return m_missing->isVisibleTo(this) && !m_page->isVisibleTo(this);
}

void SourceEditScreen::rebuild()
{
    const auto tx = L::of();
    // The cast holds because the constructor adds m_page directly to a QStackedWidget, which
    // becomes its parent.
    auto *stack = static_cast<QStackedWidget *>(m_page->parentWidget());
    const auto category = PrivateLibrary::instance().category(m_id);
    // The category may have been removed while its screen is open. The old cards stay in the
    // model, hidden behind the not-found page.
    if (!category) {
        if (topBar())
            topBar()->hide();
        stack->setCurrentWidget(m_missing);
        return;
    }
    if (topBar())
        topBar()->show();
    if (titleLabel())
        titleLabel()->setText(tx->libsourcesOf(category->name));
    stack->setCurrentWidget(m_page);
    // Row and focus are read before the cards are replaced, since new cards may reset both.
    const int keepRow = m_list->currentIndex().row();
    const bool hadFocus = m_list->hasFocus();
    m_sources = category->sources;
    QList<LibraryCard> cards;
    for (const LibrarySource &s : m_sources) {
        LibraryCard card;
        card.id = s.id;
        card.icon = libview::sourceIcon(s.type);
        card.title = s.label();
        card.subtitle = typeLabel(s.type);
        card.detail = s.path;
        card.actions = {QStringLiteral("network_check"), QStringLiteral("delete")};
        card.tooltips = {tx->libtestConnection(), tx->libremoveSource()};
        // 0 marks the test button as busy and -1 marks none. An empty m_testing equals no id.
        card.busyAction = m_testing == s.id ? 0 : -1;
        cards.append(card);
    }
    m_model->setCards(cards);
    // The selection stays at its row or moves to the new last one. With row 2 of three cards
    // selected and one removed, qMin(2, 1) gives row 1. With no cards left the result is -1, an
    // invalid index that clears the selection.
    if (keepRow >= 0)
        m_list->setCurrentIndex(m_model->index(qMin(keepRow, m_model->rowCount() - 1)));
    m_list->setVisible(!cards.isEmpty());
    m_none->setVisible(cards.isEmpty());
    // The list has just been hidden and cannot hold the focus, so it goes to a button that is
    // still on the page.
    if (hadFocus && cards.isEmpty())
        m_network->setFocus(Qt::OtherFocusReason);
    showMessage();
}

void SourceEditScreen::showMessage()
{
    // A running test takes precedence over a stored message.
    if (m_testing) {
        // The test waits for its server: say how long it may still wait.
        const int left = int((m_testEnds.remainingTime() + 999) / 1000);
        // Milliseconds were rounded up to whole seconds: 4200 left gives (4200 + 999) / 1000 = 5,
        // and 1 left still gives 1. So 0 appears only when the time is up.
        m_messageLabel->setText(L::of()->libtestWaiting(std::max(0, left)));
        m_messageLabel->setVisible(true);
        return;
    }
    m_messageLabel->setText(m_message.value_or(QString()));
    m_messageLabel->setVisible(m_message.has_value());
}

bool SourceEditScreen::enterContent()
{
    m_folder->setFocus(Qt::OtherFocusReason);
    // Tells whether the focus really arrived; on the not-found page the button is hidden and
    // cannot take it.
    return m_folder->hasFocus();
}

void SourceEditScreen::addFolder()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    runAddFolder(QPointer<SourceEditScreen>(this), m_id);
}

void SourceEditScreen::addNetwork()
{
    runAddNetwork(QPointer<SourceEditScreen>(this), m_id);
}

void SourceEditScreen::testSource(const QString &sourceId)
{
    // Read from the store again, since the test needs the category's kind as well as a source that
    // still exists.
    const auto category = PrivateLibrary::instance().category(m_id);
    if (!category)
        return;
    for (const LibrarySource &s : category->sources) {
        if (s.id != sourceId)
            continue;
        // The state is complete before rebuild(), which draws the busy button and the waiting text
        // from it.
        m_testing = sourceId;
        m_message.reset();
        m_testEnds = QDeadlineTimer(LibraryScanner::instance().testWaitSecs() * 1000);
        m_waitTick->start();
        rebuild();
        // Started last: the coroutine runs at once and could finish before returning. Its
        // testDone() must then find the state already set, or the screen would go on waiting for
        // an ended test.
        SourceTestRun::run(QPointer<SourceEditScreen>(this), s, category->kind);
        return;
    }
}

void SourceEditScreen::testDone(const QString &sourceId, const std::optional<QString> &failure)
{
    const auto tx = L::of();
    // Cleared before rebuild(), otherwise the card would be drawn busy and showMessage() would
    // show the countdown in place of the result.
    m_testing.reset();
    m_waitTick->stop();
    m_message = failure.value_or(tx->libsourceOkDetail());
    // Remembered so that removeSource() can drop the message along with its source.
    m_messageSource = sourceId;
    rebuild();
    if (failure)
        SnackBar::showError(this, *failure, NoticeMs);
    else
        SnackBar::show(this, tx->libsourceReachable(), NoticeMs);
}

void SourceEditScreen::removeSource(const QString &sourceId)
{
    // A finished test's message goes with its source (one still running
    // tells its result when it ends).
    if (m_message && m_messageSource == sourceId) {
        m_message.reset();
        m_messageSource.clear();
    }
    // The card is not taken away here; it goes when categoriesChanged brings rebuild() the shorter
    // list.
    libraryChangeStored(this, PrivateLibrary::instance().removeSource(m_id, sourceId));
}

} // namespace vyl
