/*
 * Shows and edits the access data of the active playlist, and lets the user switch, add, rename
 * and delete stored playlists. AppSettings is the source of truth: after a successful change
 * fillFromActive() copies it back into the fields, adapts the shown kind, rebuilds the playlist
 * rows and asks for the account again. Controls for the different source kinds are built up front
 * and then shown or hidden by kind. Work that waits runs through runPageAction() or through small
 * coroutines that hold the page in a QPointer and check it after each wait. The account card has
 * its own state and a request counter, because answers may come late.
 */
#include "features/settings/access_settings_screen.h"

#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/settings/settings_rules.h"
#include "core/online/access_setup.h"
#include "core/utils/clock.h"
#include "core/xtream/account_status.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"
#include "features/shared/online_gate.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vyl {

namespace {

// Turns a validation result into the text for the user. The switch has no default, so a compiler
// can point out a new message kind that is not handled; the empty string after it covers values
// outside the enum.
QString messageText(SetupMessage m, const L &tx)
{
    switch (m) {
    case SetupMessage::M3uUrlMissing:
        return tx.setM3uUrlMissing();
    case SetupMessage::UrlScheme:
        return tx.setServerUrlScheme();
    case SetupMessage::ServerUrlMissing:
        return tx.setServerUrlMissing();
    case SetupMessage::MacFormat:
        return QString::fromUtf8(MacFormatText);
    case SetupMessage::UsernameMissing:
        return tx.setUsernameMissing();
    case SetupMessage::PasswordMissing:
        return tx.setPasswordMissing();
    }
    return {};
}

// Starts empty and hidden, so it takes no room in the layout until a message is set and the label
// shown.
QLabel *errorLabel(QWidget *parent)
{
    auto *l = plainLabel(QString(), parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:#FF8A80;"));
    l->hide();
    return l;
}

TvTextField *makeField(QWidget *parent, const QString &name, const QString &text, const QString &hint,
                       TvTextField::InputAction action = TvTextField::InputAction::Done)
{
    auto *f = new TvTextField(parent);
    f->setObjectName(name);
    f->setText(text);
    f->lineEdit()->setPlaceholderText(hint);
    f->lineEdit()->setAccessibleName(name);
    f->setTextInputAction(action);
    // Submitting a field triggers nothing by itself; storing goes through the Save button or the
    // dialog's add action.
    f->setOnSubmitted([](const QString &) {});
    return f;
}

// A labelled field with its message below (message may be null).
QWidget *fieldBox(QWidget *parent, const QString &label, QWidget *field, QLabel *message, QWidget *trailing = nullptr)
{
    // The layout order is a contract with relabelledBox(): the label is item 0, the field (or its
    // row) item 1, the message comes last.
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(4);
    col->addWidget(plainLabel(label, box));
    if (trailing) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(field, 1);
        row->addWidget(trailing);
        col->addLayout(row);
    } else {
        col->addWidget(field);
    }
    if (message) {
        // The message becomes a child of the box, so hiding the box for another source kind hides
        // its message too.
        message->setParent(box);
        col->addWidget(message);
    }
    return box;
}

QFrame *cardFrame(QWidget *parent, const QString &name)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    // The name doubles as the id in the style rule, which limits the background to the card itself
    // and keeps it off the labels and buttons inside. It must therefore be usable as a style sheet
    // id.
    card->setStyleSheet(QStringLiteral("#%1{background:rgba(255,255,255,0.06);border-radius:12px;}").arg(name));
    return card;
}

QPushButton *iconButton(const QString &icon, const QString &tooltip, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("vylRole", QStringLiteral("text"));
    b->setIcon(appIcon(icon, parent->palette().color(QPalette::WindowText), 22));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    // The button carries no text, so the tooltip also serves as the name that screen readers
    // announce.
    b->setAccessibleName(tooltip);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// What the dialog that adds a playlist keeps until it closes.
struct AddPlaylistState {
    // Starts with the kind whose button kindSelector() checks, so the state and the first view
    // agree. The object is shared by the dialog's handlers and the coroutine that waits for the
    // answer, which lets it outlive the fields.
    SetupKind kind = SetupKind::xtream;
    QString name, host, user, pass, url;
};

// The controls of the dialog that adds a playlist.
struct AddPlaylistForm {
    // The handlers copy this struct, but the pointers in it refer to widgets the dialog owns. It
    // may be used only while the dialog exists.
    QList<QPushButton *> kinds;
    TvTextField *name = nullptr;
    TvTextField *url = nullptr;
    TvTextField *host = nullptr;
    TvTextField *user = nullptr;
    TvTextField *pass = nullptr;
    QLabel *ardNote = nullptr;
    QWidget *urlBox = nullptr;
    QWidget *hostBox = nullptr;
    QLabel *hostLabel = nullptr;
    QWidget *userBox = nullptr;
    QLabel *userLabel = nullptr;
    QWidget *passBox = nullptr;
    QLabel *error = nullptr;
};

// The segmented choice of the source kind (Xtream chosen).
QWidget *kindSelector(QWidget *parent, QList<QPushButton *> *buttons)
{
    auto *kinds = new QWidget(parent);
    kinds->setObjectName(QStringLiteral("kindSelector"));
    auto *kindRow = new QHBoxLayout(kinds);
    kindRow->setContentsMargins(0, 0, 0, 0);
    for (const auto &[kind, label] : {std::pair(SetupKind::xtream, "Xtream"), std::pair(SetupKind::m3u, "M3U"),
                                      std::pair(SetupKind::stalker, "MAC"), std::pair(SetupKind::ard, "ARD")}) {
        auto *b = new QPushButton(QString::fromLatin1(label), kinds);
        b->setObjectName(QStringLiteral("kind-") + QString::fromLatin1(label));
        b->setProperty("vylRole", QStringLiteral("segment"));
        b->setCheckable(true);
        b->setChecked(kind == SetupKind::xtream);
        // Inside a dialog an auto-default button could be pressed by Enter in a text field, which
        // would change the kind while the user types.
        b->setAutoDefault(false);
        // The kind travels as a number on the button: showKind() compares it to find the button to
        // check, and the click handler in addDialog() casts it back.
        b->setProperty("vylKind", int(kind));
        keepRoomForChosenLabel(b);
        kindRow->addWidget(b, 1);
        buttons->append(b);
    }
    return kinds;
}

// A field box whose label changes with the kind (the label is *label).
QWidget *relabelledBox(QWidget *parent, const QString &text, QWidget *field, QLabel **label,
                       QLabel *message = nullptr)
{
    *label = plainLabel(text, parent);
    auto *box = fieldBox(parent, QString(), field, message);
    // After this insert the box holds the new label at 0, the empty one at 1 and the field at 2.
    // That is why the next line may hide item 1; before the insert, item 1 would be the field. The
    // cast holds because fieldBox() creates a QVBoxLayout.
    static_cast<QVBoxLayout *>(box->layout())->insertWidget(0, *label);
    box->layout()->itemAt(1)->widget()->hide(); // the empty label of fieldBox
    return box;
}

AddPlaylistForm buildAddForm(AppDialog *dialog, const L &tx)
{
    // The fields of the different kinds are created together and later only shown or hidden, so
    // text typed for one kind is still there when the user switches away and back. The order of
    // the addContent() calls is the order on screen.
    AddPlaylistForm f;
    dialog->addContent(kindSelector(dialog, &f.kinds));
    const auto next = TvTextField::InputAction::Next;
    f.name = makeField(dialog, QStringLiteral("name"), QString(), QString(), next);
    dialog->addContent(fieldBox(dialog, tx.libname(), f.name, nullptr));
    f.ardNote = plainLabel(tx.setArdNoCredentials(), dialog);
    f.ardNote->setWordWrap(true);
    dialog->addContent(f.ardNote);
    f.url = makeField(dialog, QStringLiteral("m3uUrl"), QString(), QStringLiteral("http://example.com/playlist.m3u"),
                      next);
    f.urlBox = fieldBox(dialog, tx.setM3uUrlLabel(), f.url, nullptr);
    dialog->addContent(f.urlBox);
    f.host = makeField(dialog, QStringLiteral("server"), QString(), QStringLiteral("http://example.com:80"), next);
    f.hostBox = relabelledBox(dialog, tx.shServerUrl(), f.host, &f.hostLabel);
    dialog->addContent(f.hostBox);
    f.user = makeField(dialog, QStringLiteral("user"), QString(), QString(), next);
    f.userBox = relabelledBox(dialog, tx.supUsername(), f.user, &f.userLabel);
    dialog->addContent(f.userBox);
    // The password is the last field and keeps the default Done action, while the fields before it
    // offer Next.
    f.pass = makeField(dialog, QStringLiteral("pass"), QString(), QString());
    f.pass->lineEdit()->setEchoMode(QLineEdit::Password);
    f.passBox = fieldBox(dialog, tx.shPassword(), f.pass, nullptr);
    dialog->addContent(f.passBox);
    f.error = errorLabel(dialog);
    f.error->setObjectName(QStringLiteral("addError"));
    dialog->addContent(f.error);
    return f;
}

// Shows the fields of a kind (and marks its button).
void showKind(const AddPlaylistForm &f, SetupKind k, const L &tx)
{
    const settings_rules::AddPlaylistFields shown = settings_rules::addPlaylistFieldsFor(k);
    // The buttons are checkable but not exclusive, so this loop keeps exactly the chosen one
    // checked. Clicking "M3U" while it is chosen first unchecks it; the loop then checks it again.
    for (QPushButton *b : f.kinds)
        b->setChecked(b->property("vylKind").toInt() == int(k));
    f.ardNote->setVisible(shown.ardNote);
    f.urlBox->setVisible(shown.url);
    f.hostBox->setVisible(shown.host);
    f.hostLabel->setText(shown.portal ? QStringLiteral("Portal-Adresse") : tx.shServerUrl());
    f.userBox->setVisible(shown.user);
    // One field serves two purposes: it takes the user name, or for a portal the MAC. Label and
    // placeholder have to change together, and the placeholder is emptied again for the other
    // kinds.
    f.userLabel->setText(shown.portal ? QString::fromUtf8(MacLabel) : tx.supUsername());
    f.user->lineEdit()->setPlaceholderText(shown.portal ? QString::fromLatin1(MacHint) : QString());
    f.passBox->setVisible(shown.pass);
    // An old message may concern a field that has just been hidden, so it goes away with the
    // change of kind.
    f.error->hide();
}

} // namespace

AccessSettingsScreen::AccessSettingsScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("zugangsdaten"), &L::setAccessGroup, parent)
{
    setObjectName(QStringLiteral("AccessSettingsScreen"));
    const Branding &brand = Branding::instance();
    // The lock has to be known before the page is built: build() and the functions it calls read
    // it to decide whether playlists, server field and pairing appear.
    m_lock = SetupLock::from(brand.lockDomain, brand.hiddenDomain);
    rebuild();
    // The last known account answer shows until the page's own request
    // answers.
    loadAccount();
    // This has to follow loadAccount(), which empties the card and puts a progress bar there. The
    // remembered account then replaces the bar, while the state stays Loading until the request
    // has answered.
    if (AppSettings::instance().sourceKind == SourceKind::xtream && AccountStatus::instance().account() &&
        !AppSettings::instance().xtreamHost.isEmpty())
        showAccount(AccountStatus::instance().account());
}

void AccessSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    // 1: playlists.
    if (!m_lock.locked) {
        // The card comes first because it creates the row layout that buildPlaylists() fills. With
        // a domain lock neither is called.
        list->addWidget(buildPlaylistsCard(list->body()));
        buildPlaylists();
    }
    // 2: account card.
    auto *account = cardFrame(list->body(), QStringLiteral("accountCard"));
    m_accountCard = account;
    m_accountColumn = new QVBoxLayout(account);
    m_accountColumn->setContentsMargins(14, 10, 14, 10);
    m_accountColumn->setSpacing(4);
    // The card keeps its place in the page but stays hidden until showAccount() has something to
    // put in it.
    account->hide();
    list->addWidget(account);
    // 3-7: the access fields and Save.
    buildAccessFields(list);
    // 8: pairing.
    if (!m_lock.locked)
        buildPairing(list);
    // 9: the note.
    list->addNote(tx->setAccessLocalHint());
}

// The card of the stored playlists: its head, the rows and "New playlist".
QWidget *AccessSettingsScreen::buildPlaylistsCard(QWidget *body)
{
    const auto tx = L::of(this);
    auto *card = cardFrame(body, QStringLiteral("playlistsCard"));
    m_playlistsCard = card;
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(6);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(
        appPixmap(QStringLiteral("queue_music"), palette().color(QPalette::WindowText), 24, devicePixelRatioF()));
    head->addWidget(icon);
    auto *title = plainLabel(tx->setPlaylists(), card);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    head->addWidget(title, 1);
    col->addLayout(head);
    // The rows get a layout of their own, so buildPlaylists() can empty and refill it without
    // touching the head above or the button below.
    m_playlistRows = new QVBoxLayout;
    m_playlistRows->setSpacing(4);
    col->addLayout(m_playlistRows);
    auto *add = new QPushButton(tx->setPlaylistNew(), card);
    add->setObjectName(QStringLiteral("addPlaylist"));
    add->setProperty("vylRole", QStringLiteral("text"));
    add->setIcon(appIcon(QStringLiteral("add"), palette().color(QPalette::Link), 20));
    add->setAutoDefault(false);
    add->setFocusPolicy(Qt::StrongFocus);
    connect(add, &QPushButton::clicked, this, &AccessSettingsScreen::addDialog);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch(1);
    col->addLayout(addRow);
    return card;
}

// The access fields of every kind (only the active playlist's kind shows;
// the server only without the domain lock) and Save.
void AccessSettingsScreen::buildAccessFields(SettingsList *list)
{
    const auto tx = L::of(this);
    const AppSettings &s = AppSettings::instance();
    QWidget *body = list->body();
    m_kind = settings_rules::accessKindFor(s.sourceKind, m_lock);
    m_heading = list->addHeading(tx->setXtreamAccess());
    // The message labels are made before the boxes, because each box takes its label in and
    // becomes its parent.
    m_serverMsg = errorLabel(body);
    m_userMsg = errorLabel(body);
    m_passMsg = errorLabel(body);
    m_urlMsg = errorLabel(body);
    m_server = makeField(body, QStringLiteral("server"), s.xtreamHost, QStringLiteral("http://example.com:80"));
    m_user = makeField(body, QStringLiteral("user"), s.xtreamUsername, QString());
    m_pass = makeField(body, QStringLiteral("pass"), s.xtreamPassword, QString());
    m_pass->lineEdit()->setEchoMode(QLineEdit::Password);
    m_url = makeField(body, QStringLiteral("m3uUrl"), s.m3uUrl, QStringLiteral("http://example.com/playlist.m3u"));
    // The address carries the access data: shown as the playlist card shows
    // it, in clear only while it is edited.
    m_url->setShownForm(&settings_rules::displayAddress);
    m_eye = iconButton(QStringLiteral("visibility"), tx->shPassword(), QStringLiteral("showPassword"), body);
    connect(m_eye, &QPushButton::clicked, this, [this] {
        // The flag, the echo mode and the icon change together. The icon shows what the next click
        // does: the crossed-out eye stands there while the password is readable.
        m_showPassword = !m_showPassword;
        m_pass->lineEdit()->setEchoMode(m_showPassword ? QLineEdit::Normal : QLineEdit::Password);
        m_eye->setIcon(appIcon(m_showPassword ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                               palette().color(QPalette::WindowText), 22));
    });
    m_urlBox = fieldBox(body, tx->setM3uUrlLabel(), m_url, m_urlMsg);
    list->addWidget(m_urlBox);
    // The label pointers of the server and user boxes are kept, because showKindFields() renames
    // both for a portal.
    m_serverBox = relabelledBox(body, tx->shServerUrl(), m_server, &m_serverLabel, m_serverMsg);
    list->addWidget(m_serverBox);
    m_userBox = relabelledBox(body, tx->supUsername(), m_user, &m_userLabel, m_userMsg);
    list->addWidget(m_userBox);
    m_passBox = fieldBox(body, tx->shPassword(), m_pass, m_passMsg, m_eye);
    list->addWidget(m_passBox);
    m_ardNote = plainLabel(tx->setArdNoCredentials(), body);
    m_ardNote->setObjectName(QStringLiteral("ardNote"));
    m_ardNote->setWordWrap(true);
    list->addWidget(m_ardNote);

    m_save = new QPushButton(tx->actionSave(), body);
    m_saveSpinner = new BusySpinner(m_save); // stands where the icon is while saving
    m_saveSpinner->setObjectName(QStringLiteral("saveSpinner"));
    m_saveSpinner->setFixedSize(16, 16);
    // The spinner lies on top of the button; mouse events pass through it, so it does not cut a
    // dead spot into the button.
    m_saveSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_saveSpinner->hide();
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setProperty("vylRole", QStringLiteral("filled"));
    m_save->setAutoDefault(false);
    m_save->setMinimumHeight(44);
    m_save->setIcon(appIcon(QStringLiteral("save"), palette().color(QPalette::HighlightedText), 20));
    connect(m_save, &QPushButton::clicked, this, &AccessSettingsScreen::save);
    list->addWidget(m_save);
    // Comes last, since it sets the visibility or text of the heading, boxes, labels, messages and
    // Save button created above.
    showKindFields();
}

// Shows the fields of the shown kind under its heading; the broadcaster
// library has no access data and nothing to save.
void AccessSettingsScreen::showKindFields()
{
    const auto tx = L::of(this);
    const settings_rules::AddPlaylistFields shown = settings_rules::addPlaylistFieldsFor(m_kind);
    m_heading->setText(settings_rules::accessHeading(m_kind, *tx));
    m_urlBox->setVisible(shown.url);
    // Two conditions must hold: the kind has a server address, and no domain lock fixes it. Under
    // a lock the field stays hidden even for a kind that uses a server.
    m_serverBox->setVisible(shown.host && !m_lock.locked);
    m_serverLabel->setText(shown.portal ? QStringLiteral("Portal-Adresse") : tx->shServerUrl());
    m_userBox->setVisible(shown.user);
    m_userLabel->setText(shown.portal ? QString::fromUtf8(MacLabel) : tx->supUsername());
    m_user->lineEdit()->setPlaceholderText(shown.portal ? QString::fromLatin1(MacHint) : QString());
    m_passBox->setVisible(shown.pass);
    m_ardNote->setVisible(shown.ardNote);
    m_save->setVisible(!shown.ardNote);
    // An empty set of errors hides the four messages, so none from the previous kind is left under
    // a field that now means something else.
    showErrors({});
}

// Below a line: receive access data from a phone, send them to one.
void AccessSettingsScreen::buildPairing(SettingsList *list)
{
    // Both go through the service backend: without one they are not offered.
    if (!onlineServiceConfigured())
        return;
    const auto tx = L::of(this);
    QWidget *body = list->body();
    auto *line = new QFrame(body);
    line->setFrameShape(QFrame::HLine);
    list->addWidget(line);
    auto *receive = new QPushButton(tx->setPairReceive(), body);
    receive->setObjectName(QStringLiteral("pairReceive"));
    receive->setIcon(appIcon(AppIcon::QrCode, palette().color(QPalette::Link), 20));
    receive->setAutoDefault(false);
    connect(receive, &QPushButton::clicked, this, [this] {
        // The page is a parameter and not a capture on purpose: parameters are copied into the
        // coroutine's frame, while captures live in the lambda object, which is gone once this
        // call returns and the coroutine is still waiting.
        [](QPointer<AccessSettingsScreen> self) -> QCoro::Task<void> {
            const auto result = co_await openSettingsPage(self, routes::pairReceive());
            // The page may have been closed while the other one was open, and only a result of
            // true means that there is new access data. The refill is queued, so it runs from the
            // event loop after this coroutine step has finished; Qt drops the queued call if the
            // page is destroyed first.
            if (self && result && result->toBool())
                QMetaObject::invokeMethod(
                    self, [self] { self->fillFromActive(); }, Qt::QueuedConnection);
        }(QPointer<AccessSettingsScreen>(this));
    });
    list->addWidget(receive);
    auto *send = new QPushButton(tx->setPairSend(), body);
    send->setObjectName(QStringLiteral("pairSend"));
    send->setIcon(appIcon(QStringLiteral("send_to_mobile"), palette().color(QPalette::Link), 20));
    send->setAutoDefault(false);
    connect(send, &QPushButton::clicked, this, [this] { openSettingsPage(this, routes::pairSend()); });
    list->addWidget(send);
}

void AccessSettingsScreen::buildPlaylists()
{
    // Without the playlists card there is no row layout, and nothing to refresh. This lets
    // fillFromActive() call the function regardless of the lock.
    if (!m_playlistRows)
        return;
    // takeAt() hands over the layout item but not its widget, so both are released separately. The
    // widget is hidden at once, because deleteLater() removes it only when the event loop runs
    // again and the old row would otherwise overlap the new ones.
    while (QLayoutItem *item = m_playlistRows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto tx = L::of(this);
    const AppSettings &s = AppSettings::instance();
    const auto rows = settings_rules::playlistRows(s.playlists, s.activePlaylistId, *tx);
    for (int i = 0; i < rows.size(); ++i) {
        const settings_rules::PlaylistRow &r = rows[i];
        auto *rowWidget = new QWidget(m_playlistsCard);
        auto *h = new QHBoxLayout(rowWidget);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        auto *tile = new SettingsTile(r.active ? QStringLiteral("radio_button_checked")
                                               : QStringLiteral("radio_button_unchecked"),
                                      r.title, r.subtitle);
        tile->setObjectName(QStringLiteral("playlistRow-%1").arg(i));
        tile->setProperty("vylActive", r.active);
        tile->setSingleLine(true);
        tile->setChevron(false);
        tile->setMinimumHeight(52);
        // The handlers below run long after this loop, when rows and the reference r are gone, so
        // they need their own copy of the id.
        const QString id = r.id;
        connect(tile, &QPushButton::clicked, this, [this, id] { switchTo(id); });
        h->addWidget(new FocusRing(tile, 12, rowWidget), 1);
        auto *rename = iconButton(QStringLiteral("edit"), QStringLiteral("Umbenennen"),
                                  QStringLiteral("rename-%1").arg(i), rowWidget);
        // The unformatted name is taken from the settings by index, which requires playlistRows()
        // to return the rows in the order of s.playlists, one for each entry. A filter or sort
        // there would pair a row with another playlist's name.
        const QString name = s.playlists[i].name;
        connect(rename, &QPushButton::clicked, this, [this, id, name] { renameDialog(id, name); });
        h->addWidget(rename);
        if (r.deletable) {
            auto *del =
                iconButton(QStringLiteral("delete"), tx->actionDelete(), QStringLiteral("delete-%1").arg(i), rowWidget);
            connect(del, &QPushButton::clicked, this, [this, id] { remove(id); });
            h->addWidget(del);
        }
        m_playlistRows->addWidget(rowWidget);
    }
}

void AccessSettingsScreen::loadAccount()
{
    // Each call takes a new number, and an answer counts only if its number is still current. If
    // playlist A was asked as 4 and a switch to B made it 5, a late answer for A compares 4 with 5
    // and is dropped.
    const int generation = ++m_accountGeneration;
    const AppSettings &s = AppSettings::instance();
    // Without a host there is nothing to ask. The counter has already moved on, so an answer still
    // under way for the previous playlist cannot bring the card back.
    if (s.xtreamHost.isEmpty()) {
        m_accountState = AccountState::None;
        showAccount(std::nullopt);
        return;
    }
    m_accountState = AccountState::Loading;
    // With the state Loading and no account, this call shows the progress bar.
    showAccount(std::nullopt);
    // The configuration is copied when the request starts, so later edits to the settings do not
    // mix with a request that is already running.
    runPageAction<std::optional<XtreamAccount>>(
        [config = s.xtreamConfig()](QObject *page) -> QCoro::Task<std::optional<XtreamAccount>> {
            try {
                XtreamClient client(config, page); // its requests end with the page
                co_return co_await client.getAccountInfo();
            } catch (...) {
                co_return std::nullopt; // a failing request shows no card and no message
            }
        },
        [this, generation](std::optional<XtreamAccount> account) {
            if (generation != m_accountGeneration)
                return; // a newer request owns the card
            // Loading has to end before showAccount() is called: with no account it would
            // otherwise show the progress bar again. If there is something to show, showAccount()
            // raises Hidden to Shown.
            m_accountState = AccountState::Hidden;
            showAccount(account);
        });
}

// Redraws the card from scratch for one of three cases: a progress bar while loading without data,
// a hidden card when the rules give nothing to show, or the filled card.
void AccessSettingsScreen::showAccount(const std::optional<XtreamAccount> &account)
{
    if (!m_accountColumn)
        return;
    clearAccountCard();
    m_accountExpired = false;
    if (m_accountState == AccountState::Loading && !account) {
        auto *bar = new QProgressBar(m_accountCard);
        bar->setObjectName(QStringLiteral("accountProgress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumHeight(4);
        m_accountColumn->addWidget(bar);
        // While loading, the card has no background, so the thin bar stands alone on the page. The
        // style is put back below before any other outcome.
        m_accountCard->setStyleSheet(QStringLiteral("#accountCard{background:transparent;}"));
        m_accountCard->show();
        return;
    }
    m_accountCard->setStyleSheet(QStringLiteral("#accountCard{background:rgba(255,255,255,0.06);border-radius:12px;}"));
    const auto tx = L::of(this);
    const settings_rules::AccountCard card = settings_rules::accountCardFor(account, Clock::instance().now(), *tx);
    if (!card.shown) {
        // Only Shown falls back to Hidden; None and Loading keep their meaning, since they say why
        // there is no card.
        if (m_accountState == AccountState::Shown)
            m_accountState = AccountState::Hidden;
        m_accountCard->hide();
        return;
    }
    // A remembered account drawn during a request must not end the Loading state. In that case the
    // card is visible although the state still says Loading, and the answer's handler settles it.
    if (m_accountState != AccountState::Loading)
        m_accountState = AccountState::Shown;
    m_accountExpired = card.expired;
    fillAccountCard(card);
    m_accountCard->show();
}

void AccessSettingsScreen::clearAccountCard()
{
    while (QLayoutItem *item = m_accountColumn->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        // The card's head is a nested layout. Its icon and title are children of the card and not
        // of that layout, so they have to be removed one by one; deleting the outer item then
        // frees the nested layout itself. This goes one level deep, which is enough for what
        // fillAccountCard() builds.
        if (QLayout *l = item->layout()) {
            while (QLayoutItem *inner = l->takeAt(0)) {
                if (QWidget *w = inner->widget())
                    w->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
}

// The account card's head (symbol and title) and its lines.
void AccessSettingsScreen::fillAccountCard(const settings_rules::AccountCard &card)
{
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(m_accountCard);
    icon->setObjectName(QStringLiteral("accountIcon"));
    icon->setProperty("vylExpired", card.expired);
    icon->setPixmap(appPixmap(card.expired ? QStringLiteral("error") : QStringLiteral("verified_user"),
                              card.expired ? QColor(0xEF, 0x53, 0x50) : QColor(0x66, 0xBB, 0x6A), 24,
                              devicePixelRatioF()));
    head->addWidget(icon);
    auto *title = plainLabel(L::of(this)->setSubscriptionStatus(), m_accountCard);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    head->addWidget(title, 1);
    m_accountColumn->addLayout(head);
    // An empty text adds no label at all, so a missing detail leaves no gap. The names given here
    // are the ones accountLines() searches for and have to match there.
    auto addLine = [this](const QString &text, const QString &name, bool bold, bool red) {
        if (text.isEmpty())
            return;
        auto *l = plainLabel(text, m_accountCard);
        l->setObjectName(name);
        l->setWordWrap(true);
        if (bold) {
            QFont f = l->font();
            f.setWeight(QFont::DemiBold);
            l->setFont(f);
        }
        if (red)
            l->setStyleSheet(QStringLiteral("color:#EF5350;"));
        m_accountColumn->addWidget(l);
    };
    addLine(card.expiryLine, QStringLiteral("accountExpiry"), true, card.expired);
    addLine(card.statusLine, QStringLiteral("accountStatus"), false, false);
    addLine(card.connectionsLine, QStringLiteral("accountConnections"), false, false);
}

QStringList AccessSettingsScreen::accountLines() const
{
    QStringList out;
    // isHidden() tells whether the card itself was hidden, not whether it can be seen right now.
    // Lines are therefore also returned while the page around it is not on screen.
    if (!m_accountCard || m_accountCard->isHidden())
        return out;
    for (const char *name : {"accountExpiry", "accountStatus", "accountConnections"}) {
        // Labels removed by clearAccountCard() remain children of the card until the event loop
        // deletes them, so a search by name can find old and new ones. Only those still in the
        // column layout count.
        for (QLabel *l : m_accountCard->findChildren<QLabel *>(QString::fromLatin1(name)))
            if (m_accountColumn->indexOf(l) >= 0)
                out << l->text();
    }
    return out;
}

// Overwrites the four fields with the stored values, so text that was typed but not saved is lost.
// It is meant to run after the settings have changed.
void AccessSettingsScreen::fillFromActive()
{
    const AppSettings &s = AppSettings::instance();
    m_server->setText(s.xtreamHost);
    m_user->setText(s.xtreamUsername);
    m_pass->setText(s.xtreamPassword);
    m_url->setText(s.m3uUrl);
    // The kind is compared first, so the fields are rearranged and their messages cleared only if
    // the source kind really changed, for example after switching from an Xtream list to an M3U
    // one.
    if (const SetupKind kind = settings_rules::accessKindFor(s.sourceKind, m_lock); kind != m_kind) {
        m_kind = kind;
        showKindFields();
    }
    buildPlaylists();
    loadAccount();
}

QString AccessSettingsScreen::messageFor(TvTextField *field) const
{
    QLabel *m = field == m_server ? m_serverMsg
              : field == m_user   ? m_userMsg
              : field == m_pass   ? m_passMsg
              : field == m_url    ? m_urlMsg
                                  : nullptr;
    // Returns the text only while the message is switched on; an unknown field or a hidden message
    // gives an empty string.
    return (m && !m->isHidden()) ? m->text() : QString();
}

void AccessSettingsScreen::showErrors(const SetupErrors &e)
{
    const auto tx = L::of(this);
    // Every label is set on each call, with or without a message, so errors from an earlier
    // attempt vanish once their field is right.
    auto show = [&tx](QLabel *label, const std::optional<SetupMessage> &m) {
        label->setVisible(m.has_value());
        label->setText(m ? messageText(*m, *tx) : QString());
    };
    show(m_serverMsg, e.server);
    show(m_userMsg, e.user ? e.user : e.mac); // a portal's MAC stands in the user field
    show(m_passMsg, e.pass);
    show(m_urlMsg, e.m3u);
}

void AccessSettingsScreen::setSaving(bool on)
{
    m_saving = on;
    m_save->setEnabled(!on);
    // The turning ring stands where the icon was: the icon's place is kept
    // empty so the text does not move.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    m_save->setIconSize(on ? QSize(16, 16) : QSize(20, 20));
    m_save->setIcon(on ? QIcon(blank) : appIcon(QStringLiteral("save"), palette().color(QPalette::HighlightedText), 20));
    if (on) {
        const int textWidth = m_save->fontMetrics().horizontalAdvance(m_save->text());
        // Icon, gap and text are centred as one block. With a button 200 wide and a text of 60 the
        // block is 16 + 4 + 60 = 80, so the ring starts at x = 60; at a height of 44 it sits at y
        // = 14. If the text is wider than the button, qMax() keeps the ring at the left edge.
        const int x = (m_save->width() - (16 + 4 + textWidth)) / 2;
        m_saveSpinner->move(qMax(0, x), (m_save->height() - 16) / 2);
    }
    m_saveSpinner->setVisible(on);
}

// Validates the form, then stores it in the background; the page is refilled only after success,
// so after a failure the typed values stay for another try.
void AccessSettingsScreen::save()
{
    // The disabled button already stops a second click; this check also covers calls that do not
    // come from the button.
    if (m_saving)
        return;
    SetupInput in;
    in.kind = m_kind;
    in.server = m_server->text();
    // The same field feeds both user and mac, because for a portal it holds the MAC. The kind in
    // the input tells which meaning applies.
    in.user = m_user->text();
    in.mac = m_user->text();
    in.pass = m_pass->text();
    in.m3u = m_url->text();
    const SetupErrors errors = validateSetup(in, m_lock);
    // Called even when there are no errors, since that is what removes the messages of the
    // previous attempt.
    showErrors(errors);
    if (!errors.ok())
        return;
    // This has to happen before setSaving(true): a disabled button cannot take the focus. Focus
    // outside the page, or already on the button, is left alone.
    if (QWidget *f = QApplication::focusWidget(); f && isAncestorOf(f) && f != m_save)
        m_save->setFocus(Qt::OtherFocusReason); // the fields give up the keyboard
    setSaving(true);
    // What is to be saved is worked out from the form before the action starts, so the background
    // part does not read the fields. The result is a failure text, and no value means success.
    runPageAction<std::optional<QString>>(
        [save = setupSaveFor(in, m_lock)](QObject *) { return submitSetup(appSetupBackend(), save); },
        [this](std::optional<QString> failure) {
            setSaving(false);
            if (failure) {
                SnackBar::show(this, *failure);
                return;
            }
            fillFromActive();
            // "Saved" only for what the file holds: a password kept for this
            // run alone is said as such.
            SnackBar::show(this, AppSettings::instance().sourceSecretKeptForThisRun()
                                     ? L::of(this)->setSavedPasswordThisRun()
                                     : L::of(this)->setSavedReloading());
        },
        [this](std::exception_ptr) { setSaving(false); }); // the form becomes usable again
}

void AccessSettingsScreen::switchTo(const QString &id)
{
    // The bool carries no information; it only gives the action a result to hand over. The page is
    // refilled in the second function, after the switch has completed, because until then the
    // settings still describe the previous playlist.
    runPageAction<bool>(
        [id](QObject *) -> QCoro::Task<bool> {
            co_await AppSettings::instance().switchPlaylist(id);
            co_return true;
        },
        [this](bool) { fillFromActive(); });
}

void AccessSettingsScreen::remove(const QString &id)
{
    // The refill follows the completed deletion, so the rows and fields show whichever playlist
    // the settings name as active by then.
    runPageAction<bool>(
        [id](QObject *) -> QCoro::Task<bool> {
            co_await AppSettings::instance().deletePlaylist(id);
            co_return true;
        },
        [this](bool) { fillFromActive(); });
}

void AccessSettingsScreen::renameDialog(const QString &id, const QString &name)
{
    auto *dialog = new AppDialog(this);
    dialog->setObjectName(QStringLiteral("renamePlaylist"));
    dialog->setTitle(QStringLiteral("Wiedergabeliste umbenennen"));
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("name"));
    field->setPlaceholderText(QStringLiteral("z. B. Haupt-Line, Zweitanbieter"));
    field->setText(name);
    field->selectAll();
    dialog->addContent(fieldBox(dialog, QStringLiteral("Name"), field, nullptr));
    dialog->setInitialFocus(field);
    const auto tx = L::of(this);
    dialog->addAction(tx->actionCancel(), 0);
    dialog->addAction(tx->actionSave(), 1, true);
    // Enter closes with the same value 1 as the Save action, so both take the same path below.
    connect(field, &QLineEdit::returnPressed, dialog, [dialog] { dialog->closeWith(1); });
    // The text is kept as typed: the field goes away with the dialog.
    auto text = std::make_shared<QString>(name);
    // Connected after setText(), so the initial name is not reported here; the shared string was
    // given it beforehand. Saving without an edit therefore passes the old name on.
    connect(field, &QLineEdit::textChanged, field, [text](const QString &t) { *text = t; });
    [](QPointer<AccessSettingsScreen> self, QPointer<AppDialog> dialog, std::shared_ptr<QString> text,
       QString id) -> QCoro::Task<void> {
        const std::optional<int> answer = co_await dialog->run();
        // Anything but 1 changes nothing, including a dialog that closes without an answer. The
        // page is checked first, as it may have gone while the dialog was open.
        if (!self || answer != 1)
            co_return;
        const bool ok = co_await AppSettings::instance().renamePlaylist(id, *text);
        // Renaming is a second wait, so the page has to be checked again before it is used.
        if (!self)
            co_return;
        if (ok)
            self->fillFromActive();
        else
            SnackBar::show(self, L::of(self)->setNameEmpty());
    }(QPointer<AccessSettingsScreen>(this), dialog, text, id);
}

void AccessSettingsScreen::addDialog()
{
    const auto tx = L::of(this);
    auto *dialog = new AppDialog(this);
    dialog->setObjectName(QStringLiteral("addPlaylist"));
    dialog->setTitle(tx->setPlaylistNew());
    auto state = std::make_shared<AddPlaylistState>();
    const AddPlaylistForm form = buildAddForm(dialog, *tx);
    for (QPushButton *b : form.kinds) {
        // The handler is tied to the dialog and so ends with it, which keeps the copied form
        // pointers valid for as long as it can run. The texts object is captured too, because the
        // handler runs after addDialog() has returned.
        connect(b, &QPushButton::clicked, dialog, [state, b, form, dialog, tx] {
            state->kind = SetupKind(b->property("vylKind").toInt());
            showKind(form, state->kind, *tx);
            // Each kind shows a different number of fields, so the dialog is fitted to its content
            // after every change.
            dialog->adjustSize();
        });
    }
    showKind(form, state->kind, *tx);
    dialog->adjustSize();

    dialog->addAction(tx->actionCancel(), 0);
    // A custom action leaves closing to its handler: with an error it returns early and the dialog
    // stays open with the typed text, and only valid input reaches closeWith(1).
    dialog->addCustomAction(
        tx->libadd(),
        [=] {
            // A list that cannot work is not stored (it would become the
            // active source at once): the first-run rules check its fields.
            SetupInput in;
            in.kind = state->kind;
            in.server = form.host->text();
            in.user = form.user->text();
            in.mac = form.user->text();
            in.pass = form.pass->text();
            in.m3u = form.url->text();
            // An empty lock is enough here, because the button that opens this dialog is built
            // only when the page has no domain lock. Just the first message is shown, as the
            // dialog has one shared error line.
            if (const auto first = settings_rules::firstSetupMessage(validateSetup(in, SetupLock{}))) {
                form.error->setText(messageText(*first, *tx));
                form.error->show();
                return;
            }
            // The texts are copied before closing, because the coroutine below goes on after the
            // dialog has closed and must not depend on its fields.
            state->name = form.name->text();
            state->host = form.host->text();
            state->user = form.user->text();
            state->pass = form.pass->text();
            state->url = form.url->text();
            dialog->closeWith(1);
        },
        true);
    dialog->setInitialFocus(form.kinds.first());

    [](QPointer<AccessSettingsScreen> self, QPointer<AppDialog> dialog,
       std::shared_ptr<AddPlaylistState> state) -> QCoro::Task<void> {
        const std::optional<int> answer = co_await dialog->run();
        if (!self || answer != 1)
            co_return;
        // The cast goes through int, so SetupKind and SourceKind must give the same number to the
        // same kind; reordering one of them alone would store lists under the wrong kind. The
        // arguments are not in form order: host, kind, name, password, address, user.
        co_await AppSettings::instance().addSourcePlaylist(state->host, SourceKind(int(state->kind)), state->name,
                                                           state->pass, state->url, state->user);
        // Adding is another wait, during which the page may close. The playlist is stored either
        // way; only the refresh needs the page.
        if (self)
            self->fillFromActive();
    }(QPointer<AccessSettingsScreen>(this), dialog, state);
}

} // namespace vyl
