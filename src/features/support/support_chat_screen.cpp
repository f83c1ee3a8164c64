/*
 * Shows the customer's side of the support chat, with the code for remote help above the
 * conversation and the input or a hint below it. The constructor builds all parts in the ready
 * state, then openChat exchanges keys, sets the real channel state and starts the first load.
 * After that a timer and each message that went out call refresh, which asks for what follows the
 * last known id and passes the answer on to be appended, scrolled to and marked as seen. The
 * channel state decides which parts are visible. Coroutines hold the page through a QPointer,
 * since it can be closed while they wait.
 */
#include "features/support/support_chat_screen.h"

#include "core/config/app_settings.h"
#include "core/support/chat_crypto.h"
#include "core/support/chat_rules.h"
#include "core/support/remote_service.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/remote_help_banner.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_text_field.h"
#include "features/support/chat_widgets.h"
#include "features/support/supporter_screens.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

// Used while the base class is still being constructed, so the texts are looked up without a
// widget. An empty name leaves the plain support title, without the separator.
QString titleFor(const QString &displayName)
{
    const QString support = L::of()->setSupport();
    return displayName.isEmpty() ? support : support + QStringLiteral(" · ") + displayName;
}

QLabel *iconLabel(const QString &icon, int size, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // Rendered for the screen's pixel ratio, while the label keeps its size in logical pixels.
    l->setPixmap(appPixmap(icon, colour, size, parent->devicePixelRatioF()));
    l->setFixedSize(size, size);
    return l;
}

// Asks for the name the support sees; empty when the user does not give one.
QCoro::Task<QString> askName(QWidget *parent)
{
    const auto tx = L::of(parent);
    auto *dialog = new AppDialog(parent);
    dialog->setObjectName(QStringLiteral("supportNameDialog"));
    dialog->setTitle(tx->supNameTitle());
    auto *intro = plainLabel(tx->supNameIntro(), dialog);
    intro->setWordWrap(true);
    dialog->addContent(intro);
    auto *field = new TvTextField(dialog);
    field->setObjectName(QStringLiteral("supportName"));
    followPageDirection(field->lineEdit());
    field->lineEdit()->setPlaceholderText(tx->supNameHint());
    field->lineEdit()->setMaxLength(40);
    dialog->addContent(field);
    dialog->setInitialFocus(field);
    // Follows the field through a shared string, so the answer can be read after run() without
    // touching the dialog's widgets.
    auto text = std::make_shared<QString>();
    QObject::connect(field, &TvTextField::textChanged, field, [text](const QString &t) { *text = t; });
    field->setOnSubmitted([dialog](const QString &) { dialog->closeWith(1); });
    dialog->addAction(tx->actionCancel(), 0);
    dialog->addAction(tx->supNameSave(), 1, true);
    const std::optional<int> answer = co_await dialog->run();
    // Cancel answers 0 and a dialog closed without an answer gives no value; both end as an empty
    // name, as does a name of blanks.
    co_return answer == 1 ? text->trimmed() : QString();
}

// Asks for a reseller's code; empty when cancelled.
QCoro::Task<QString> askAttachCode(QWidget *parent)
{
    const auto tx = L::of(parent);
    auto *dialog = new AppDialog(parent);
    dialog->setObjectName(QStringLiteral("attachDialog"));
    dialog->setTitle(tx->supAttachTitle());
    auto *intro = plainLabel(tx->supAttachIntro(), dialog);
    intro->setWordWrap(true);
    intro->setProperty("vylRole", QStringLiteral("subtle"));
    dialog->addContent(intro);
    auto *field = new TvTextField(dialog);
    field->setObjectName(QStringLiteral("attachCode"));
    field->lineEdit()->setPlaceholderText(tx->supAttachCodeHint());
    dialog->addContent(field);
    dialog->setInitialFocus(field);
    auto text = std::make_shared<QString>();
    QObject::connect(field, &TvTextField::textChanged, field, [field, text](const QString &t) {
        // Typing "ab3" sets the field to "AB3" and returns without storing. That change raises the
        // signal again, and the second pass, now equal to its upper-case form, stores the text.
        const QString upper = t.toUpper();
        if (upper != t) {
            field->setText(upper); // every letter upper-case
            return;
        }
        *text = t;
    });
    field->setOnSubmitted([dialog](const QString &) { dialog->closeWith(1); });
    dialog->addAction(tx->actionCancel(), 0);
    dialog->addAction(tx->supAttachConnect(), 1, true);
    const std::optional<int> answer = co_await dialog->run();
    // As with the name, anything but the connect action or Enter counts as cancelled.
    co_return answer == 1 ? text->trimmed() : QString();
}


// Sends one message; before the first one the user names themselves for
// the support (asked once per run, also when cancelled; never taken from the
// provider's user name). A message that went out is fetched at once.
QCoro::Task<bool> sendAndRefresh(QPointer<SupportChatScreen> self, QString text)
{
    AppSettings &settings = AppSettings::instance();
    SupportService &support = SupportService::instance();
    // The dialog opens only when no name is stored, it hasn't been asked for in this run and the
    // page still exists to be its parent.
    if (settings.supportName.trimmed().isEmpty() && !support.nameAsked() && self) {
        // Set before the dialog opens rather than after its answer, so cancelling counts as asked
        // as well.
        support.setNameAsked();
        const QString name = co_await askName(self);
        if (!name.isEmpty()) {
            try {
                co_await settings.saveSupportName(name);
            } catch (const std::exception &) {
                settings.supportName = name; // kept for this run; asked again next time
            }
        }
    }
    // Goes out with or without a name, and also when the page was closed during the dialog:
    // nothing here needs the page.
    const bool ok = co_await SupportService::instance().send(text, settings.supportName);
    if (ok && self)
        self->refresh();
    // The input bar waits for this value: true clears its field, false keeps the text and shows
    // the notice.
    co_return ok;
}

} // namespace

// The opening: the key exchange, then the first load.
QCoro::Task<void> openChat(QPointer<SupportChatScreen> self)
{
    AppSettings &settings = AppSettings::instance();
    // The page stays usable in its assumed ready state during this wait; the result then confirms
    // or corrects it.
    const SupportKanal kanal = co_await SupportService::instance().schluesselTauschen(settings.supportName);
    if (!self)
        co_return;
    // The state comes before the load, because the text for an empty conversation depends on it.
    self->setKanal(kanal);
    self->refresh();
}

SupportChatScreen::SupportChatScreen(const QString &accountKey, const QString &displayName, QWidget *parent)
    : SectionPage(QStringLiteral("support-chat"), titleFor(displayName), TitleBar::Label, parent)
    , m_key(accountKey)
{
    setObjectName(QStringLiteral("SupportChatScreen"));
    // Set before anything below talks to the service, so the key exchange and the first fetch
    // already run for this account. The destructor takes it back.
    SupportService::instance().setAccountKeyOverride(accountKey);
    buildActions();

    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // A connected supporter shows here too: the home shell is hidden below.
    m_remoteBanner = new RemoteHelpBanner(body);
    // Hiding the focused banner would leave a remote control without a focused widget, so the
    // focus moves on into the content.
    connect(m_remoteBanner, &RemoteHelpBanner::hiddenWithFocus, this, [this] { enterContent(); });
    col->addWidget(m_remoteBanner);
    col->addWidget(buildRemoteCard());
    col->addWidget(buildKeyNotice());
    col->addWidget(buildConversation(), 1);
    m_input = new ChatInputBar(
        [self = QPointer<SupportChatScreen>(this)](QString text) { return sendAndRefresh(self, std::move(text)); },
        body);
    col->addWidget(m_input);
    col->addWidget(buildHint());
    setContent(body);

    m_timer.setInterval(RefreshEveryMs);
    connect(&m_timer, &QTimer::timeout, this, &SupportChatScreen::refresh);
    m_timer.start();
    connect(&RemoteService::instance(), &RemoteService::codeChanged, this, &SupportChatScreen::updateRemoteCard);
    connect(&RemoteService::instance(), &RemoteService::endedChanged, this, &SupportChatScreen::updateRemoteCard);
    // A changed key matters only while the chat can be used; setKanal applies the same condition
    // when the channel state changes.
    connect(&SupportService::instance(), &SupportService::supporterKeyChangedSignal, this,
            [this](bool changed) { m_keyNotice->setVisible(changed && m_kanal == SupportKanal::bereit); });
    // A change made by remote help shows here too while the chat is open.
    connect(&RemoteService::instance(), &RemoteService::messageChanged, this, [this](const QString &m) {
        if (!m.isEmpty())
            SnackBar::show(this, m, 8000);
    });
    RemoteService::instance().startCodeRotation();
    // Touches the input, the hint, the notice and the remote card, so it has to come after all of
    // them are built.
    setKanal(SupportKanal::bereit);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    openChat(QPointer<SupportChatScreen>(this));
}

// The two services are shared and outlive the page, so the account override and the code rotation
// switched on by the constructor are taken back here.
SupportChatScreen::~SupportChatScreen()
{
    m_timer.stop();
    SupportService::instance().setAccountKeyOverride({});
    RemoteService::instance().stopCodeRotation();
}

void SupportChatScreen::buildActions()
{
    const auto tx = L::of(this);
    QToolButton *attach = makeAppBarAction(u"link", tx->supAttachTitle(), QStringLiteral("attachAction"));
    connect(attach, &QToolButton::clicked, this, &SupportChatScreen::openAttachDialog);
    addAppBarAction(attach);
    QToolButton *supporter =
        makeAppBarAction(u"support_agent", tx->supSupporterMode(), QStringLiteral("supporterAction"));
    connect(supporter, &QToolButton::clicked, this, [this] { routes::open(this, new SupporterLoginScreen); });
    addAppBarAction(supporter);
}

QWidget *SupportChatScreen::buildRemoteCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("remoteCodeCard"));
    card->setProperty("vylRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(14);
    row->addWidget(iconLabel(QStringLiteral("phonelink_lock"), 28, Qt::white, card));
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    m_remoteHint = plainLabel(L::of(this)->supRemoteCodeHint(), card);
    m_remoteHint->setObjectName(QStringLiteral("remoteHint"));
    m_remoteHint->setWordWrap(true);
    m_remoteHint->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255,255,255,179);"));
    col->addWidget(m_remoteHint);
    // Starts empty; updateRemoteCard fills in the code and decides whether the card shows at all.
    m_remoteCode = plainLabel({}, card);
    m_remoteCode->setObjectName(QStringLiteral("remoteCode"));
    QFont mono(QStringLiteral("monospace"));
    // Gives a fixed-width font even where no family of that name is installed, so the digits keep
    // their places when the code changes.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(26);
    mono.setWeight(QFont::ExtraBold);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_remoteCode->setFont(mono);
    col->addWidget(m_remoteCode);
    row->addLayout(col, 1);
    m_remoteCard = card;
    return card;
}

QWidget *SupportChatScreen::buildKeyNotice()
{
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("keyChangedNotice"));
    box->setProperty("vylRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(16, 8, 16, 8);
    row->addWidget(iconLabel(QStringLiteral("warning"), 22, QColor(0xFF, 0xA7, 0x26), box));
    auto *text = plainLabel(L::of(this)->supKeyChanged(), box);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *accept = new QPushButton(L::of(this)->supKeyAccept(), box);
    accept->setObjectName(QStringLiteral("acceptKey"));
    connect(accept, &QPushButton::clicked, this, [this] {
        // The notice goes away after the service has accepted the key, not at the click. The page
        // travels as a parameter, because the temporary lambda is gone when the coroutine resumes.
        [](QPointer<SupportChatScreen> self) -> QCoro::Task<void> {
            co_await SupportService::instance().acceptSupporterKey();
            if (self)
                self->m_keyNotice->hide();
        }(QPointer<SupportChatScreen>(this));
    });
    row->addWidget(accept);
    // Hidden until setKanal or the service's signal reports a changed key.
    box->hide();
    m_keyNotice = box;
    return box;
}

QWidget *SupportChatScreen::buildConversation()
{
    m_conversation = new QStackedWidget(this);
    // Has to be added first: updateEmptyText selects the loading page by index 0.
    m_conversation->addWidget(makeChatLoading(m_conversation));
    // False because the viewer here is the customer, so messages from the supporter appear as the
    // other side's.
    m_model = new ChatMessageModel(false, this);
    m_list = makeChatList(m_model, m_conversation);
    m_conversation->addWidget(m_list);
    // The constructor creates m_input after the conversation, so the pointer is read at each move
    // and not captured now.
    passChatListDownwards(m_list, [this]() -> QWidget * { return m_input ? m_input->field() : nullptr; });
    m_empty = plainLabel({}, m_conversation);
    m_empty->setObjectName(QStringLiteral("chatEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(24, 24, 24, 24);
    m_empty->setStyleSheet(QStringLiteral("color: rgba(255,255,255,138);"));
    m_conversation->addWidget(m_empty);
    return m_conversation;
}

// Built without icon and text; setKanal fills both in to suit the reason why the chat can't be
// used.
QWidget *SupportChatScreen::buildHint()
{
    const auto tx = L::of(this);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("chatHint"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(16, 10, 16, 16);
    col->setSpacing(10);
    auto *row = new QHBoxLayout;
    m_hintIcon = new QLabel(box);
    m_hintIcon->setFixedSize(22, 22);
    row->addWidget(m_hintIcon, 0, Qt::AlignTop);
    m_hintText = plainLabel({}, box);
    m_hintText->setObjectName(QStringLiteral("chatHintText"));
    m_hintText->setWordWrap(true);
    m_hintText->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255,255,255,153);"));
    row->addWidget(m_hintText, 1);
    col->addLayout(row);
    auto *attach = new QPushButton(appIcon(QStringLiteral("link"), Qt::white, 20), tx->supAttachTitle(), box);
    attach->setObjectName(QStringLiteral("hintAttach"));
    connect(attach, &QPushButton::clicked, this, &SupportChatScreen::openAttachDialog);
    // The member holds the ring around the button, so showing or hiding it covers both.
    // enterContent relies on this type when it reaches for the button inside.
    m_hintAttach = new FocusRing(attach, 20, box);
    col->addWidget(m_hintAttach, 0, Qt::AlignLeft);
    m_hintAbout = plainLabel(tx->supAboutAppItself(), box);
    m_hintAbout->setWordWrap(true);
    m_hintAbout->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255,255,255,153);"));
    col->addWidget(m_hintAbout);
    m_hint = box;
    return box;
}

// Applies a channel state to the whole page. The input bar and the hint exclude each other: one
// shows when the channel is ready, the other when it is not. It can be called again at any later
// change, since it sets each part anew.
void SupportChatScreen::setKanal(SupportKanal kanal)
{
    m_kanal = kanal;
    const bool ready = kanal == SupportKanal::bereit;
    m_input->setVisible(ready);
    m_hint->setVisible(!ready);
    m_keyNotice->setVisible(ready && SupportService::instance().supporterKeyChanged());
    const auto tx = L::of(this);
    const bool noSupport = kanal == SupportKanal::keinAnbieter;
    // An unreadable key is named as the cause only together with keinNetz; in other states the
    // check has no effect.
    const bool keyLocked = kanal == SupportKanal::keinNetz && ChatCrypto::instance().keyUnreadable();
    m_hintIcon->setPixmap(appPixmap(noSupport ? QStringLiteral("person_off") : QStringLiteral("cloud_off"),
                                    QColor(255, 255, 255, 153), 22, devicePixelRatioF()));
    // Three cases: keinAnbieter shows the text on missing support, with the attach button and the
    // note below it; a locked key has its own text; what remains gets the text on no server or
    // key. The last two share the cloud icon and offer no button.
    m_hintText->setText(noSupport ? tx->supNoSupportForPlaylist()
                                  : keyLocked ? tx->supKeyUnreadable() : tx->supNoServerNoKey());
    m_hintAttach->setVisible(noSupport);
    m_hintAbout->setVisible(noSupport);
    // Both read m_kanal, so they have to follow its assignment above.
    updateRemoteCard();
    updateEmptyText();
}

// The code while remote help runs; once the customer has ended it, the
// line that it has ended and how to get a new code.
void SupportChatScreen::updateRemoteCard()
{
    const RemoteService &remote = RemoteService::instance();
    const QString code = remote.code();
    const bool ended = remote.ended();
    const auto tx = L::of(this);
    setPlainText(m_remoteHint, ended ? tx->supRemoteEnded() : tx->supRemoteCodeHint());
    m_remoteCode->setText(chat_rules::groupedCode(code));
    m_remoteCode->setVisible(!ended);
    // Before the first code arrives, ended is false and the code empty, so the card stays hidden.
    // After the end it shows even without a code, with the hint line alone, as the code label is
    // hidden above.
    m_remoteCard->setVisible(m_kanal == SupportKanal::bereit && (ended || !code.isEmpty()));
}

// Picks one of three views in a fixed order: the spinner until the first fetch has answered, then
// the list if there are messages, else the centred text. Must run after each change of the
// messages, the loading flag or the channel state.
void SupportChatScreen::updateEmptyText()
{
    if (m_loading) {
        m_conversation->setCurrentIndex(0);
        return;
    }
    if (m_model->rowCount() > 0) {
        m_conversation->setCurrentWidget(m_list);
        return;
    }
    // Left blank when the channel isn't ready; the hint below then gives the reason.
    m_empty->setText(m_kanal == SupportKanal::bereit ? L::of(this)->supEmpty() : QString());
    m_conversation->setCurrentWidget(m_empty);
}

// The last known id is read before the request starts, so the answer needs to hold only newer
// messages. An error leaves the list of new messages empty, and onRefreshed still runs: a failed
// first load also ends the spinner.
void SupportChatScreen::refresh()
{
    [](QPointer<SupportChatScreen> self, int since) -> QCoro::Task<void> {
        QList<ChatMessage> fresh;
        try {
            fresh = co_await SupportService::instance().fetch(since);
        } catch (const std::exception &) {
            // The list stays; the timer tries again.
        }
        if (self)
            self->onRefreshed(fresh);
    }(QPointer<SupportChatScreen>(this), chat_rules::lastId(m_model->messages()));
}

void SupportChatScreen::onRefreshed(const QList<ChatMessage> &messages)
{
    const bool wasLoading = m_loading;
    m_loading = false;
    if (!messages.isEmpty()) {
        // A fetch that adds no rows doesn't scroll, so the timer can't pull a reader away from
        // older messages. The first load goes to the end in any case.
        if (m_model->appendNewer(messages) > 0 || wasLoading)
            scrollChatToEnd(m_list);
        // Reached only with messages in the answer, so an empty or failed fetch marks nothing as
        // seen.
        SupportService::instance().markSeen();
    }
    updateEmptyText();
}

void SupportChatScreen::openAttachDialog()
{
    [](QPointer<SupportChatScreen> self) -> QCoro::Task<void> {
        const QString code = co_await askAttachCode(self);
        if (!self || code.isEmpty())
            co_return;
        const std::optional<QString> name = co_await SupportService::instance().attachToReseller(code);
        if (!self)
            co_return;
        const auto tx = L::of(self);
        // Three outcomes: no value means that the code is unknown, an empty name that the
        // connection was made without a name to show, and any other value is put into the message.
        SnackBar::show(self, !name ? tx->supAttachUnknown() : name->isEmpty() ? tx->supAttached()
                                                                             : tx->supAttachedWith(l10n::isolated(*tx, *name)));
    }(QPointer<SupportChatScreen>(this));
}

bool SupportChatScreen::enterContent()
{
    // isVisible() is also false while the page itself isn't shown; both checks then fail and the
    // base class decides.
    if (m_input->isVisible()) {
        m_input->field()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (m_hintAttach->isVisible()) {
        // Focus goes to the button inside, not to the ring around it. The cast holds because
        // buildHint stores a FocusRing in this member.
        static_cast<FocusRing *>(m_hintAttach)->child()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return SectionPage::enterContent();
}

} // namespace vyl
