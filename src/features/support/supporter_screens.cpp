/*
 * Takes a supporter from login through the inbox of customer threads to the chat with one
 * customer. A successful login replaces its page by the inbox; picking a thread opens a chat, and
 * the inbox waits for that chat to close before it reloads or goes back to the login. Inbox and
 * chat load once when built and then on their own timers, and both listen for the service's
 * supporterLoginExpired signal. The requests are coroutines, so a page may be gone when an answer
 * arrives; the coroutines written here hold it by QPointer and test it before touching it again. A
 * reply cut off by an expired login waits in a static map that outlives the pages.
 */
#include "features/support/supporter_screens.h"

#include "core/support/chat_rules.h"
#include "core/support/support_service.h"
#include "core/utils/clock.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_text_field.h"
#include "features/support/chat_widgets.h"
#include "l10n/app_localizations.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

// The label serves as both placeholder and accessible name, so a screen reader can still name the
// field once typed text has hidden the placeholder.
TvTextField *loginField(QWidget *parent, const QString &name, const QString &label)
{
    auto *f = new TvTextField(parent);
    f->setObjectName(name);
    f->lineEdit()->setPlaceholderText(label);
    f->lineEdit()->setAccessibleName(label);
    return f;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    l->setProperty("vylRole", QStringLiteral("subtle"));
    return l;
}

} // namespace

// ---- login --------------------------------------------------------------------

SupporterLoginScreen::SupporterLoginScreen(QWidget *parent)
    : SectionPage(QStringLiteral("supporter-login"), L::of()->supSupporterMode(), TitleBar::Label, parent)
{
    setObjectName(QStringLiteral("SupporterLoginScreen"));
    const auto tx = L::of(this);
    auto *form = new QWidget(this);
    form->setMaximumWidth(380);
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(12);
    auto *icon = new QLabel(form);
    icon->setPixmap(appPixmap(QStringLiteral("support_agent"), Qt::white, 56, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    col->addWidget(icon);
    col->addSpacing(4);
    col->addWidget(fieldLabel(tx->supUsername(), form));
    m_user = loginField(form, QStringLiteral("supporterUser"), tx->supUsername());
    m_user->setTextInputAction(TvTextField::InputAction::Next);
    col->addWidget(m_user);
    col->addWidget(fieldLabel(tx->shPassword(), form));
    m_pass = loginField(form, QStringLiteral("supporterPassword"), tx->shPassword());
    m_pass->lineEdit()->setEchoMode(QLineEdit::Password);
    // Submitting the password field takes the same path as the button. Disabling the button does
    // not stop this route, which is why login() tests m_busy itself.
    m_pass->setOnSubmitted([this](const QString &) { login(); });
    col->addWidget(m_pass);

    // The box for the one-time code is laid out here but starts hidden, so when runLogin() shows
    // it, it opens between the password and the lifetime without a rebuild of the form.
    col->addWidget(buildOtpBox(form));

    col->addWidget(fieldLabel(tx->supStayLoggedIn(), form));
    col->addWidget(buildLifetime(form));
    m_error = plainLabel({}, form);
    m_error->setObjectName(QStringLiteral("supporterError"));
    m_error->setAlignment(Qt::AlignHCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #FF5252;"));
    m_error->hide();
    col->addWidget(m_error);
    col->addSpacing(4);
    m_login = new QPushButton(tx->supLogin(), form);
    m_login->setObjectName(QStringLiteral("supporterLogin"));
    m_login->setProperty("vylRole", QStringLiteral("filled"));
    connect(m_login, &QPushButton::clicked, this, &SupporterLoginScreen::login);
    col->addWidget(m_login);
    // The spinner belongs to the login button: setBusy() empties the button's text while it is
    // visible, so the two do not overlap.
    m_spinner = addButtonSpinner(m_login, 20);
    col->addStretch(1);

    auto *scroll = new QScrollArea(this);
    // A resizable scroll widget lets the centre widget fill the viewport, which gives the row
    // layout the spare width it needs to centre the form of at most 380 px. A low window scrolls
    // instead of squeezing the fields.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *centre = new QWidget(scroll);
    auto *row = new QHBoxLayout(centre);
    row->addWidget(form, 0, Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(centre);
    setContent(scroll);
    setFocusProxy(m_user);
}

// Builds the one-time code field and leaves it hidden until the service reports that a second
// factor was asked for. runLogin() reads the field on each attempt, so a first attempt with the
// box untouched sends an empty code.
QWidget *SupporterLoginScreen::buildOtpBox(QWidget *form)
{
    const auto tx = L::of(this);
    m_otpBox = new QWidget(form);
    auto *otpCol = new QVBoxLayout(m_otpBox);
    otpCol->setContentsMargins(0, 0, 0, 0);
    otpCol->addWidget(fieldLabel(tx->supOtpLabel(), m_otpBox));
    m_otp = loginField(m_otpBox, QStringLiteral("supporterOtp"), QStringLiteral("000000"));
    m_otp->lineEdit()->setMaxLength(6);
    m_otp->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The pattern also matches the empty string and a half-typed code, so the validator filters
    // characters but does not hold back a submit. Whether the code is complete and right is left
    // to the login request.
    m_otp->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]{0,6}")), m_otp));
    m_otp->setOnSubmitted([this](const QString &) { login(); });
    otpCol->addWidget(m_otp);
    m_otpBox->hide();
    return m_otpBox;
}

QWidget *SupporterLoginScreen::buildLifetime(QWidget *form)
{
    // The second argument of addItem is the value runLogin() passes to the service as the
    // lifetime; the translated text is for display and can change freely. A combo box selects the
    // first item added to it, so "session" is the default.
    const auto tx = L::of(this);
    m_ttl = new QComboBox(form);
    m_ttl->setObjectName(QStringLiteral("supporterTtl"));
    m_ttl->addItem(tx->supTtlSession(), QStringLiteral("session"));
    m_ttl->addItem(tx->supTtl1h(), QStringLiteral("1h"));
    m_ttl->addItem(tx->supTtl6h(), QStringLiteral("6h"));
    m_ttl->addItem(tx->supTtl12h(), QStringLiteral("12h"));
    m_ttl->addItem(tx->supTtl1d(), QStringLiteral("1d"));
    return m_ttl;
}

// Keeps flag, button and spinner in step. runLogin() must call it with false after the answer, on
// failure too, or login() would go on ignoring further attempts.
void SupporterLoginScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_login->setEnabled(!busy);
    m_login->setText(busy ? QString() : L::of(this)->supLogin());
    m_spinner->setVisible(busy);
}

// Runs one login attempt. The page may be destroyed while the request is under way, hence the
// QPointer instead of a plain pointer. The pointer is used unchecked up to the first co_await,
// because login() calls this from the living page and the task runs straight on to that point.
QCoro::Task<void> runLogin(QPointer<SupporterLoginScreen> self)
{
    self->setBusy(true);
    self->m_error->hide();
    // The inputs are copied before the wait, so edits made meanwhile do not affect this attempt.
    // User name and code are trimmed, but the password is not, since spaces at its ends may belong
    // to it.
    const QString user = self->m_user->text().trimmed();
    const QString pass = self->m_pass->text();
    const QString otp = self->m_otp->text().trimmed();
    const QString ttl = self->m_ttl->currentData().toString();
    auto &support = SupportService::instance();
    const std::optional<QString> error = co_await support.supporterLogin(user, pass, otp, ttl);
    // Nothing of the page may be read before this test. The service reference stays usable because
    // it does not come from the page.
    if (!self)
        co_return;
    self->setBusy(false);
    // An empty optional means success, so the label gets empty text and stays hidden; otherwise it
    // shows the returned message.
    self->m_error->setText(error.value_or(QString()));
    self->m_error->setVisible(error.has_value());
    // isHidden() asks whether the box itself was hidden, whereas isVisible() would also be false
    // while a parent is off screen. The test makes the focus jump to the code field happen on the
    // first request for it; a later wrong code leaves the focus where it was.
    if (support.secondFactorAsked() && self->m_otpBox->isHidden()) {
        self->m_otpBox->show();
        self->m_otp->setFocus(Qt::OtherFocusReason);
    }
    if (!error)
        routes::replace(self, new SupporterInboxScreen);
}

void SupporterLoginScreen::login()
{
    // One attempt at a time: a second click or submit during a running request is dropped, not
    // queued.
    if (m_busy)
        return;
    runLogin(QPointer<SupporterLoginScreen>(this));
}

bool SupporterLoginScreen::enterContent()
{
    m_user->setFocus(Qt::OtherFocusReason);
    return true;
}

// ---- inbox --------------------------------------------------------------------

int ChatThreadModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_threads.size()); }

// Serves the list view, screen readers and ChatThreadDelegate from one thread record. An invalid
// index or a row past the end gives an empty QVariant.
QVariant ChatThreadModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_threads.size())
        return {};
    const ChatThread &t = m_threads.at(index.row());
    const auto tx = L::of();
    // Worked out against the clock at each call and not stored, so a line can start to show its
    // warning on a repaint without a new inbox having arrived.
    const bool soon = t.expiringSoon(Clock::instance().nowMs());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        // threadTitle() gets the translated fallback as a callback, which keeps the translations
        // out of the chat rules.
        return chat_rules::threadTitle(t, [&tx](const QString &prefix) { return tx->supCustomerFallback(prefix); });
    case SubtitleRole:
        return soon ? tx->supExpirySubtitle(chat_rules::expiryDate(t.expiresAt), t.lastBody) : t.lastBody;
    case UnreadRole:
        return t.unread;
    case ExpiringRole:
        return soon;
    case ExpiryTipRole:
    case Qt::ToolTipRole:
        // An empty QVariant means no tooltip, so rows that do not expire soon show none.
        return soon ? QVariant(tx->supLineExpires(chat_rules::expiryDate(t.expiresAt))) : QVariant();
    default:
        return {};
    }
}

// Replaces the whole list by a model reset. A reset also clears the view's current index, so a
// caller that wants to keep the selection has to save and restore it, as refresh() does.
void ChatThreadModel::setThreads(QList<ChatThread> threads)
{
    beginResetModel();
    m_threads = std::move(threads);
    endResetModel();
}

QSize ChatThreadDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), RowHeight};
}

// Paints one row by hand, from fixed offsets. For a row at 0,0 with a height of 72 the centre is y
// 35, so the avatar covers x 16 to 55 and y 15 to 54, the unread badge starts at 43,11 and the
// texts start at x 71. A change to RowHeight or the avatar size moves these together.
void ChatThreadDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view uses the same painter for its other rows, so pen, brush, font and render hints must
    // be put back by the restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & (QStyle::State_HasFocus | QStyle::State_Selected)) {
        painter->fillRect(r, QColor(255, 255, 255, 30));
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        // The pen is 2 px wide and centred on the outline; the inset of 1 px keeps the frame
        // inside the row, away from its neighbours.
        painter->drawRect(r.adjusted(1, 1, -1, -1));
    }
    const QRect avatar(r.left() + 16, r.center().y() - 20, 40, 40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, 40));
    painter->drawEllipse(avatar);
    paintAppIcon(painter, QStringLiteral("person"), avatar.adjusted(8, 8, -8, -8), Qt::white);
    const int unread = index.data(ChatThreadModel::UnreadRole).toInt();
    if (unread > 0) {
        const QRect badge(avatar.right() - 12, avatar.top() - 4, 20, 20);
        painter->setBrush(option.palette.color(QPalette::Highlight));
        painter->drawEllipse(badge);
        painter->setPen(Qt::white);
        QFont small = option.font;
        small.setPixelSize(11);
        painter->setFont(small);
        drawOwnDirectionText(*painter, badge, Qt::AlignCenter, QString::number(unread));
    }
    const int textLeft = avatar.right() + 16;
    QFont title = option.font;
    title.setWeight(QFont::DemiBold);
    painter->setFont(title);
    const QFontMetrics tm(painter->font());
    const QString name = index.data(ChatThreadModel::TitleRole).toString();
    // The 48 px are kept free for the warning icon: a gap of 8, the icon of 20 and 20 to the edge.
    // In a row 400 px wide the name gets 399 - 71 - 48 = 280 px, so the icon ends at x 379 at the
    // latest.
    const int available = r.right() - textLeft - 48;
    const QString shown = tm.elidedText(name, Qt::ElideRight, available);
    // Measured on the shortened text, so the icon follows what is really drawn. The text rectangle
    // is just 4 px wider than the name, which leaves a right-to-left name no room to drift away
    // from the icon.
    const int nameWidth = tm.horizontalAdvance(shown);
    painter->setPen(option.palette.color(QPalette::WindowText));
    drawOwnDirectionText(*painter, QRect(textLeft, r.top() + 12, nameWidth + 4, tm.height()), Qt::AlignLeft, shown);
    if (index.data(ChatThreadModel::ExpiringRole).toBool())
        paintAppIcon(painter, QStringLiteral("warning"), QRectF(textLeft + nameWidth + 8, r.top() + 12, 20, 20),
                     QColor(0xFF, 0x98, 0x00));
    const QFontMetrics fm(option.font);
    // Goes back from the semi-bold title font to the row's own font, which is also the one fm
    // measured for the shortening below.
    painter->setFont(option.font);
    painter->setPen(QColor(255, 255, 255, 170));
    const int subWidth = r.right() - textLeft - 16;
    drawOwnDirectionText(*painter, QRect(textLeft, r.top() + 16 + tm.height(), subWidth, fm.height()), Qt::AlignLeft,
                         fm.elidedText(index.data(ChatThreadModel::SubtitleRole).toString(), Qt::ElideRight, subWidth));
    painter->setPen(QColor(255, 255, 255, 30));
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter->restore();
}

SupporterInboxScreen::SupporterInboxScreen(QWidget *parent)
    : SectionPage(QStringLiteral("supporter-inbox"), L::of()->supInboxTitle(), TitleBar::Label, parent)
{
    setObjectName(QStringLiteral("SupporterInboxScreen"));
    QToolButton *reload = makeAppBarAction(u"refresh", QString(), QStringLiteral("inboxRefresh"));
    reload->setAccessibleName(QStringLiteral("refresh"));
    connect(reload, &QToolButton::clicked, this, &SupporterInboxScreen::refresh);
    addAppBarAction(reload);

    // The order in which pages are added here fixes the indexes showState() uses: 0 loading, 1 the
    // list, 2 the empty text. Both places must change together.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(makeChatLoading(m_stack));
    m_model = new ChatThreadModel(this);
    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("threadList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ChatThreadDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &i) { openThread(i.row()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &i) { openThread(i.row()); });
    m_stack->addWidget(m_list);
    auto *empty = plainLabel(L::of(this)->supInboxEmpty(), m_stack);
    empty->setObjectName(QStringLiteral("inboxEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: rgba(255,255,255,138);"));
    m_stack->addWidget(empty);
    // Beneath the list: how many older threads the inbox leaves out.
    m_leftOut = plainLabel({}, this);
    m_leftOut->setObjectName(QStringLiteral("inboxLeftOut"));
    m_leftOut->setAlignment(Qt::AlignCenter);
    m_leftOut->setStyleSheet(QStringLiteral("color: rgba(255,255,255,138);"));
    m_leftOut->hide();
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack, 1);
    column->addWidget(m_leftOut);
    setContent(content);

    m_timer.setInterval(RefreshEveryMs);
    connect(&m_timer, &QTimer::timeout, this, &SupporterInboxScreen::refresh);
    connect(&SupportService::instance(), &SupportService::supporterLoginExpired, this,
            &SupporterInboxScreen::backToLogin);
    m_timer.start();
    // The timer first fires after a full interval, so the first load is started by hand.
    refresh();
}

// Reached from the expiry signal and from openThread(). While a chat is open it does nothing,
// because that chat may still hold an unsent reply; openThread() calls it again once the chat has
// closed.
void SupporterInboxScreen::backToLogin()
{
    if (m_chatOpen)
        return;
    m_timer.stop();
    auto *login = new SupporterLoginScreen;
    routes::replace(this, login);
    // The message goes on the new login page, since this page has just been replaced. From the
    // replace on, no member of this page is used.
    SnackBar::show(login, L::of(login)->supSupporterLoginExpired());
}

void SupporterInboxScreen::showState()
{
    // Loading wins over the row count, so an inbox that has not been answered yet is not shown as
    // empty.
    m_stack->setCurrentIndex(m_loading ? 0 : m_model->rowCount() > 0 ? 1 : 2);
}

// The first callback makes the request, the second applies its result to the page. An exception is
// turned into an empty optional, so a failed refresh leaves the rows and the left-out line as they
// were, and the timer tries again later.
void SupporterInboxScreen::refresh()
{
    runPageAction<std::optional<ChatInbox>>(
        [](QObject *) -> QCoro::Task<std::optional<ChatInbox>> {
            try {
                co_return co_await SupportService::instance().supporterInbox();
            } catch (const std::exception &) {
                co_return std::nullopt; // what is shown stays
            }
        },
        [this](const std::optional<ChatInbox> &inbox) {
            if (inbox) {
                // Read before setThreads(), whose reset clears the current index. It is put back
                // by row number: with row 5 current and a new list of 4 threads, nothing is
                // selected.
                const int row = m_list->currentIndex().row();
                m_model->setThreads(inbox->threads);
                m_leftOut->setText(L::of(this)->supInboxLeftOut(inbox->leftOut));
                m_leftOut->setVisible(inbox->leftOut > 0);
                if (row >= 0 && row < m_model->rowCount())
                    m_list->setCurrentIndex(m_model->index(row, 0));
            }
            m_loading = false;
            showState();
        });
}

void SupporterInboxScreen::openThread(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const ChatThread t = m_model->threads().at(row);
    const QString title = m_model->data(m_model->index(row, 0), ChatThreadModel::TitleRole).toString();
    // Set before the page opens, so that a login expiring during the chat does not make
    // backToLogin() replace the inbox beneath it.
    m_chatOpen = true;
    // Page and pointer are passed as parameters and not captured: the lambda object is gone at the
    // end of this statement, while parameters live on in the coroutine's frame until the chat
    // closes.
    [](QPointer<SupporterInboxScreen> self, QWidget *page) -> QCoro::Task<void> {
        co_await routes::openAndWait(self, page);
        if (!self)
            co_return;
        // Must be cleared before the branch below, because backToLogin() returns at once while it
        // is set.
        self->m_chatOpen = false;
        if (SupportService::instance().supporterLoggedIn())
            self->refresh();
        else
            self->backToLogin();
    }(QPointer<SupporterInboxScreen>(this), new SupporterChatScreen(t.accountKey, title));
}

// An empty list has nothing to focus, so the base page decides. Otherwise the list gets the focus
// and, if no row is current, the first one, which gives the arrow keys a starting point.
bool SupporterInboxScreen::enterContent()
{
    if (m_model->rowCount() == 0)
        return SectionPage::enterContent();
    m_list->setFocus(Qt::OtherFocusReason);
    if (!m_list->currentIndex().isValid())
        m_list->setCurrentIndex(m_model->index(0, 0));
    return true;
}

// ---- supporter chat -----------------------------------------------------------

// Replies not sent because the supporter login expired, by customer key:
// kept for this run, so the next login finds them in the chat's field.
QHash<QString, QString> &SupporterChatScreen::unsentReplies()
{
    // A function-local static is shared by all chat pages and outlives them. followLoginExpiry()
    // fills it, and makeInput() takes an entry out again when a chat with the same key is built.
    static QHash<QString, QString> replies;
    return replies;
}

SupporterChatScreen::SupporterChatScreen(const QString &accountKey, const QString &displayName, QWidget *parent)
    : SectionPage(QStringLiteral("supporter-chat"), displayName, TitleBar::Label, parent)
    , m_key(accountKey)
{
    setObjectName(QStringLiteral("SupporterChatScreen"));
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_stack = new QStackedWidget(body);
    m_stack->addWidget(makeChatLoading(m_stack));
    m_model = new ChatMessageModel(true, this);
    m_list = makeChatList(m_model, m_stack);
    m_stack->addWidget(m_list);
    // The input bar is created further down, so the lambda looks m_input up when it is called and
    // copes with it still being null.
    passChatListDownwards(m_list, [this]() -> QWidget * { return m_input ? m_input->field() : nullptr; });
    col->addWidget(m_stack, 1);
    auto *plain = plainLabel(L::of(this)->supSupporterPlain(), body);
    plain->setObjectName(QStringLiteral("supporterPlainNotice"));
    plain->setWordWrap(true);
    plain->setContentsMargins(16, 4, 16, 0);
    plain->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255,255,255,153);"));
    col->addWidget(plain);
    m_input = makeInput(body);
    col->addWidget(m_input);
    setContent(body);

    m_timer.setInterval(RefreshEveryMs);
    connect(&m_timer, &QTimer::timeout, this, &SupporterChatScreen::refresh);
    // Needs m_input, which it dereferences at once, so it must come after makeInput().
    followLoginExpiry();
    m_timer.start();
    refresh();
}

// Builds the input bar with a send callback whose result says whether the reply went out. Key and
// text are held by value and the page by QPointer, so a send can finish after the page has closed;
// it then just skips the refresh that would fetch the new reply.
ChatInputBar *SupporterChatScreen::makeInput(QWidget *body)
{
    auto *input = new ChatInputBar(
        [self = QPointer<SupporterChatScreen>(this), key = m_key](QString text) {
            return [](QPointer<SupporterChatScreen> self, QString key, QString text) -> QCoro::Task<bool> {
                const bool ok = co_await SupportService::instance().supporterSend(key, text);
                if (ok && self)
                    self->refresh();
                // Not sent, also when the login expired: the text stays.
                co_return ok;
            }(self, key, std::move(text));
        },
        body);
    // Evaluated when a failure is to be shown, so it reflects the login state at that moment: a
    // lost login gets its own message instead of the general one.
    input->setFailureText([this] {
        return SupportService::instance().supporterLoggedIn() ? L::of(this)->supSendFailed()
                                                              : L::of(this)->supSupporterLoginExpired();
    });
    // A reply the expired login kept from being sent waits here for the next
    // login.
    if (const QString unsent = unsentReplies().take(m_key); !unsent.isEmpty())
        input->field()->setText(unsent);
    return input;
}

void SupporterChatScreen::followLoginExpiry()
{
    // An expired login leads back to the login page (through the inbox);
    // a reply typed meanwhile stays on the page, and is kept for the chat
    // with this customer after the next login.
    connect(&SupportService::instance(), &SupportService::supporterLoginExpired, this, [this] {
        // Further refreshes would run without a valid login, so they stop, whether the page closes
        // now or stays open for the typed reply.
        m_timer.stop();
        const QString typed = m_input->field()->text().trimmed();
        if (typed.isEmpty()) {
            // Closing ends the wait in the inbox's openThread(), which then finds the login gone
            // and moves on to the login page.
            routes::close(this);
            return;
        }
        unsentReplies().insert(m_key, typed);
        SnackBar::show(this, L::of(this)->supSupporterLoginExpired());
    });
    connect(m_input->field()->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        // The key is present once an expiry has stored a reply here, so this copies later edits
        // into the map and ignores typing before that. Clearing the field stores an empty text,
        // which makeInput() does not restore.
        if (unsentReplies().contains(m_key))
            unsentReplies().insert(m_key, text.trimmed());
    });
}

// Asks for messages after the last id the model holds, read at the time of the call, so a refresh
// fetches what is new and not the whole conversation. A failure comes back as an empty optional
// and is handed on as an empty list.
void SupporterChatScreen::refresh()
{
    runPageAction<std::optional<QList<ChatMessage>>>(
        [key = m_key, since = chat_rules::lastId(m_model->messages())](
            QObject *) -> QCoro::Task<std::optional<QList<ChatMessage>>> {
            try {
                co_return co_await SupportService::instance().supporterMessages(key, since);
            } catch (const std::exception &) {
                co_return std::nullopt;
            }
        },
        [this](const std::optional<QList<ChatMessage>> &fresh) {
            onRefreshed(fresh.value_or(QList<ChatMessage>{}), !fresh);
        });
}

void SupporterChatScreen::onRefreshed(const QList<ChatMessage> &messages, bool)
{
    m_loading = false;
    // Scrolls when something was really added. A refresh without news leaves the position alone,
    // so a supporter reading further up is not pulled down every 10 s.
    if (m_model->appendNewer(messages) > 0)
        scrollChatToEnd(m_list);
    // Index 1 is the message list, added after the loading page. The first answer ends the loading
    // state even if it failed, and later refreshes then fill the list.
    m_stack->setCurrentIndex(1);
}

bool SupporterChatScreen::enterContent()
{
    m_input->field()->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace vyl
