/*
 * Builds the first-run form, checks what was typed and hands it to a storing backend. The
 * constructor builds the parts from top to bottom, then colours them and shows the fields of the
 * current kind; after that, setKind() and refresh() only change what is visible. Pressing Next
 * runs next(), which validates, locks the form with setBusy() and starts the coroutine runNext();
 * that either unlocks the form with an error or replaces the screen with the profile picker.
 * Pairing reaches the same picker through a page it opens and waits for. Both coroutines hold the
 * screen by QPointer, because it can be gone when they resume.
 */
#include "features/startup/setup_screen.h"

#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/online/access_setup.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/tv_text_field.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "features/shared/online_gate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

// Turns a validation result into the text shown under a field. Most texts follow the current
// language, but the MAC format text is a fixed constant. The switch has no default, so compilers
// that warn about unhandled enum values point here when a message is added; a value outside the
// list gives an empty string.
QString messageText(SetupMessage m)
{
    const auto tx = LocaleController::instance().screenTexts();
    switch (m) {
    case SetupMessage::M3uUrlMissing: return tx->setM3uUrlMissing();
    case SetupMessage::UrlScheme: return tx->setServerUrlScheme();
    case SetupMessage::ServerUrlMissing: return tx->setServerUrlMissing();
    case SetupMessage::MacFormat: return QString::fromUtf8(MacFormatText);
    case SetupMessage::UsernameMissing: return tx->setUsernameMissing();
    case SetupMessage::PasswordMissing: return tx->setPasswordMissing();
    }
    return {};
}

// Makes a wrapping label that shows its text literally. The format is set before the text because
// a QLabel otherwise guesses, and a branded name or an error text containing tags would be
// rendered as markup.
QLabel *plain(const QString &text, QWidget *parent, const QString &style = {})
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// A field with its label above and its message below.
QWidget *fieldBox(QWidget *parent, const QString &label, TvTextField *field, QLabel **message,
                  QWidget *trailing = nullptr)
{
    // The box is the unit refresh() shows and hides, so label, field, trailing button and message
    // go together. The message must stay a direct child of the box: refresh() asks the message's
    // parent whether the field is still part of the form.
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 6, 0, 6);
    col->setSpacing(4);
    col->addWidget(plain(label, box, QStringLiteral("color:rgba(255,255,255,0.75);")));
    if (trailing) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(field, 1);
        row->addWidget(trailing);
        // The row has no parent widget until this call, which moves the field and the trailing
        // button from the form into the box. From then on hiding the box hides both.
        col->addLayout(row);
    } else {
        col->addWidget(field);
    }
    *message = plain(QString(), box, QStringLiteral("color:#FF8A80;"));
    (*message)->hide();
    col->addWidget(*message);
    return box;
}

// The name serves as object name and as accessible name, so it is a fixed identifier and not a
// translated label.
TvTextField *makeField(QWidget *parent, const QString &name, const QString &text, const QString &hint)
{
    auto *f = new TvTextField(parent);
    f->setObjectName(name);
    f->setText(text);
    f->lineEdit()->setPlaceholderText(hint);
    f->lineEdit()->setAccessibleName(name);
    f->setTextInputAction(TvTextField::InputAction::Done);
    return f;
}

} // namespace

// The backend is created on the first call and then lives until the program ends. Returning a
// reference lets a caller assign another one, and keeps it valid for a coroutine that is suspended
// while storing.
SetupBackend &SetupScreen::backend()
{
    static SetupBackend b = appSetupBackend();
    return b;
}

SetupScreen::SetupScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetupScreen"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the rule below would have no effect.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#SetupScreen{background:#0A0E21;}"));
    DirectionalFocus::installDefaultTraversal();
    const Branding &brand = Branding::instance();
    // Has to be set before refresh() below, which passes it to setupFieldsFor(). Validation and
    // saving use the same lock later, so the fields shown and the fields checked follow one rule.
    m_lock = SetupLock::from(brand.lockDomain, brand.hiddenDomain);

    // The build calls add to the same column, so their order is the order on the screen. All of
    // them must have run before applyColours() and refresh(), which use the widgets without null
    // checks.
    QWidget *form = buildFormFrame();
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    buildIntro(form, col);
    col->addWidget(buildKindSelector(form));
    buildFields(form, col);
    buildActions(form, col);
    for (TvTextField *f : {m_m3u, m_server, m_mac, m_user, m_pass}) {
        // The submit handler is empty, so finishing the input of a field does not start a save
        // through it.
        f->setOnSubmitted([](const QString &) {});
        // A message speaks of the text it was given for: editing the field
        // takes it away (the next Next checks again).
        connect(f, &TvTextField::textChanged, this, [this, f] {
            // The last branch stands for the password field without testing for it. A sixth field
            // in the loop needs its own branch here, or editing it would hide the password
            // message.
            QLabel *m = f == m_m3u ? m_m3uMsg : f == m_server ? m_serverMsg : f == m_mac ? m_macMsg
                                                : f == m_user ? m_userMsg : m_passMsg;
            m->hide();
        });
    }
    applyColours();
    refresh();
}

// The scrolling page with the form's column: at most 520 wide, centred on
// the page, and in the middle of its height while it fits.
QWidget *SetupScreen::buildFormFrame()
{
    // The stretches on both sides centre the form, and its own stretch of 100 lets it take nearly
    // all the width while that is below the maximum. With 1872 px inside the margins the form
    // stops at 520 and each side gets 676; with 408 px it gets 400 and each side 4.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // With a selector: a bare declaration would reach every control inside
    // and paint over the theme's button backgrounds.
    scroll->viewport()->setObjectName(QStringLiteral("setupViewport"));
    scroll->viewport()->setStyleSheet(QStringLiteral("#setupViewport{background:#0A0E21;}"));
    outer->addWidget(scroll);
    // Where the form is taller than the screen, the focused control is kept
    // in view. The controls show focus by the theme's own frame; a focus
    // ring around them would draw a second frame.
    connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget *, QWidget *now) {
        // The signal reports focus changes of the whole application, with null when the focus
        // leaves it, so controls outside this page are filtered out. With the scroll area as
        // context the connection ends when that is destroyed.
        if (now && scroll->widget() && scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now, 24, 24);
    });
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("setupPage"));
    page->setStyleSheet(QStringLiteral("#setupPage{background:#0A0E21;}"));
    scroll->setWidget(page);
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(24, 24, 24, 24);
    auto *centre = new QHBoxLayout;
    auto *form = new QWidget(page);
    form->setObjectName(QStringLiteral("setupForm"));
    form->setMaximumWidth(520);
    centre->addStretch(1);
    centre->addWidget(form, 100);
    centre->addStretch(1);
    pageColumn->addStretch(1);
    pageColumn->addLayout(centre);
    pageColumn->addStretch(1);
    return form;
}

// The welcome heading, the intro and the note about sources.
void SetupScreen::buildIntro(QWidget *form, QVBoxLayout *col)
{
    const auto tx = LocaleController::instance().screenTexts();
    const Branding &brand = Branding::instance();
    auto *heading = plain(tx->shWelcomeTo(brand.appName), form, QStringLiteral("color:white;"));
    // The branding's font gives only the family and style here; size and weight are set afterwards
    // so the heading keeps its dimensions with either font.
    QFont hf = brand.brandFont().value_or(heading->font());
    hf.setPixelSize(28);
    hf.setWeight(QFont::Bold);
    heading->setFont(hf);
    col->addWidget(heading);
    col->addWidget(plain(tx->shSetupIntro(), form, QStringLiteral("color:rgba(255,255,255,0.8);")));
    auto *note = new QWidget(form);
    note->setObjectName(QStringLiteral("sourceNote"));
    note->setAttribute(Qt::WA_StyledBackground);
    // Kept because its border takes the palette's highlight colour, which applyColours() fills in
    // now and after each palette change.
    m_note = note;
    auto *nl = new QVBoxLayout(note);
    nl->setContentsMargins(12, 10, 12, 10);
    auto *nt = plain(tx->quellenHinweis(), note,
                     QStringLiteral("color:rgba(255,255,255,0.7);background:transparent;border:none;"));
    QFont nf = nt->font();
    nf.setPixelSize(12);
    nt->setFont(nf);
    nl->addWidget(nt);
    col->addWidget(note);
}

// The segmented choice of the source kind.
QWidget *SetupScreen::buildKindSelector(QWidget *form)
{
    m_kinds = new QWidget(form);
    m_kinds->setObjectName(QStringLiteral("kindSelector"));
    auto *row = new QHBoxLayout(m_kinds);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
    // Exclusive by hand: a button group would move the focus itself on
    // the arrow keys, past the remote-control traversal.
    m_kindGroup = new QButtonGroup(this);
    m_kindGroup->setExclusive(false);
    struct K {
        SetupKind kind;
        const char *label;
        AppIcon icon;
    };
    // The order matters: setKind() compares a button's place in m_kindButtons with the numeric
    // value of the kind. A new or moved row has to match the order of SetupKind, or the wrong
    // segment appears chosen.
    const K kinds[] = {{SetupKind::xtream, "Xtream", AppIcon::Server},
                       {SetupKind::m3u, "M3U", AppIcon::Playlist},
                       {SetupKind::stalker, "MAC", AppIcon::Router},
                       {SetupKind::ard, "ARD", AppIcon::Public}};
    for (const K &k : kinds) {
        auto *b = new QPushButton(QString::fromLatin1(k.label), m_kinds);
        // Only the symbol's number is stored here. applyColours() reads it back and draws the
        // icon, so the symbols can be drawn again when the palette changes.
        b->setProperty("vylIcon", int(k.icon));
        b->setObjectName(QStringLiteral("kind-") + QString::fromLatin1(k.label));
        b->setProperty("vylRole", QStringLiteral("segment"));
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setChecked(k.kind == m_kind);
        b->setMinimumHeight(40);
        m_kindGroup->addButton(b, int(k.kind));
        m_kindButtons.append(b);
        row->addWidget(b, 1);
    }
    for (QAbstractButton *b : m_kindButtons) {
        // The id is copied into the handler, so the handler does not need the group, which is
        // deleted right after this loop. Deleting a QButtonGroup leaves its buttons alive; which
        // one is checked is then up to setKind().
        const int id = m_kindGroup->id(b);
        connect(b, &QAbstractButton::clicked, this, [this, id] { setKind(SetupKind(id)); });
    }
    m_kindGroup->setParent(nullptr);
    delete m_kindGroup;
    m_kindGroup = nullptr;
    return m_kinds;
}

// The fields of every kind (refresh() shows those of the chosen one).
void SetupScreen::buildFields(QWidget *form, QVBoxLayout *col)
{
    // All fields are created once, whatever the kind, so text typed for one kind is still there
    // after switching to another and back. Server, user name and password start with the stored
    // settings; the playlist address and the MAC start empty.
    const auto tx = LocaleController::instance().screenTexts();
    const AppSettings &settings = AppSettings::instance();
    m_m3u = makeField(form, QStringLiteral("m3uUrl"), QString(), QStringLiteral("http://example.com/playlist.m3u"));
    m_m3uBox = fieldBox(form, tx->setM3uUrlLabel(), m_m3u, &m_m3uMsg);
    col->addWidget(m_m3uBox);
    m_server = makeField(form, QStringLiteral("server"), settings.xtreamHost, QStringLiteral("http://example.com:8080"));
    m_serverBox = fieldBox(form, tx->shServerUrl(), m_server, &m_serverMsg);
    col->addWidget(m_serverBox);
    m_ardNote = plain(tx->setArdNoCredentialsSetup(), form, QStringLiteral("color:rgba(255,255,255,0.85);"));
    col->addWidget(m_ardNote);
    m_mac = makeField(form, QStringLiteral("mac"), QString(), QString::fromLatin1(MacHint));
    m_macBox = fieldBox(form, QString::fromUtf8(MacLabel), m_mac, &m_macMsg);
    col->addWidget(m_macBox);
    m_user = makeField(form, QStringLiteral("user"), settings.xtreamUsername, QString());
    m_userBox = fieldBox(form, tx->supUsername(), m_user, &m_userMsg);
    col->addWidget(m_userBox);
    m_pass = makeField(form, QStringLiteral("pass"), settings.xtreamPassword, QString());
    // Matches the initial m_showPassword of false and the eye symbol set in buildPasswordEye();
    // the three have to start in agreement because the click handler only flips them.
    m_pass->lineEdit()->setEchoMode(QLineEdit::Password);
    m_passBox = fieldBox(form, tx->shPassword(), m_pass, &m_passMsg, buildPasswordEye(form));
    col->addWidget(m_passBox);
}

// The button that shows or hides the password.
QWidget *SetupScreen::buildPasswordEye(QWidget *form)
{
    m_eye = new QPushButton(form);
    m_eye->setObjectName(QStringLiteral("showPassword"));
    m_eye->setProperty("vylRole", QStringLiteral("text"));
    m_eye->setAutoDefault(false);
    m_eye->setFocusPolicy(Qt::StrongFocus);
    m_eye->setIcon(appIcon(AppIcon::Eye, Qt::white, 22));
    m_eye->setIconSize(QSize(22, 22));
    m_eye->setStyleSheet(QStringLiteral("QPushButton{padding:7px 9px;}"));
    connect(m_eye, &QPushButton::clicked, this, [this] {
        m_showPassword = !m_showPassword;
        m_pass->lineEdit()->setEchoMode(m_showPassword ? QLineEdit::Normal : QLineEdit::Password);
        // The symbol stands for what the next click does: the crossed eye while the password is
        // readable, the plain eye while it is masked. It is drawn in fixed white, so
        // applyColours() need not touch it.
        m_eye->setIcon(appIcon(m_showPassword ? AppIcon::EyeOff : AppIcon::Eye, Qt::white, 22));
    });
    return m_eye;
}

// The error line, Next, pairing with a phone and the hint that the access
// data stay on the device.
void SetupScreen::buildActions(QWidget *form, QVBoxLayout *col)
{
    const auto tx = LocaleController::instance().screenTexts();
    // This line is for a failed save, which concerns the form as a whole. Validation messages go
    // to the labels under the fields instead.
    m_error = plain(QString(), form, QStringLiteral("color:#FF8A80;"));
    m_error->setObjectName(QStringLiteral("setupError"));
    m_error->hide();
    col->addWidget(m_error);
    m_next = new QPushButton(tx->shNext(), form);
    m_next->setObjectName(QStringLiteral("next"));
    m_next->setProperty("vylRole", QStringLiteral("filled"));
    m_next->setAutoDefault(false);
    m_next->setMinimumHeight(44);
    connect(m_next, &QPushButton::clicked, this, &SetupScreen::next);
    col->addWidget(m_next);
    m_pair = new QPushButton(tx->shPairWithPhone(), form);
    m_pair->setObjectName(QStringLiteral("pair"));
    m_pair->setAutoDefault(false);
    m_pair->setMinimumHeight(40);
    connect(m_pair, &QPushButton::clicked, this, &SetupScreen::pair);
    col->addWidget(m_pair);
    auto *hint = plain(tx->shCredentialsLocalHint(), form, QStringLiteral("color:rgba(255,255,255,0.5);"));
    QFont hf2 = hint->font();
    hf2.setPixelSize(12);
    hint->setFont(hf2);
    col->addWidget(hint);
}

void SetupScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event may come while the constructor is still building, when the widgets coloured here
    // are null. Nothing is lost by skipping it then, since the constructor calls applyColours()
    // itself at the end.
    if (event->type() == QEvent::PaletteChange && m_pair) // m_pair: built last
        applyColours();
}

void SetupScreen::applyColours()
{
    // Symbols in their label's colour; the theme's palette may arrive after
    // the screen was built.
    const QPalette pal = palette();
    const QColor secondary = pal.color(QPalette::Link);
    const QColor onPrimary = pal.color(QPalette::HighlightedText);
    m_note->setStyleSheet(QStringLiteral("#sourceNote{background:rgba(255,255,255,0.05);border-radius:8px;"
                                         "border-left:3px solid %1;}")
                              .arg(pal.color(QPalette::Highlight).name()));
    for (QPushButton *b : std::as_const(m_kindButtons)) {
        // On the primary colour when chosen.
        const auto symbol = AppIcon(b->property("vylIcon").toInt());
        QIcon icon;
        // Each icon gets four pixmaps: the link colour for an unchecked button and the highlighted
        // text colour for a checked one, each at pixel ratio 1 and 2. Qt then picks the right one
        // when a button is checked, with no redrawing in setKind().
        for (const auto &[colour, state] : {std::pair(secondary, QIcon::Off), std::pair(onPrimary, QIcon::On)}) {
            for (const qreal ratio : {1.0, 2.0})
                icon.addPixmap(appPixmap(symbol, colour, 18, ratio), QIcon::Normal, state);
        }
        b->setIcon(icon);
    }
    // While a save runs, Next shows no arrow. Setting it here would bring it back too early;
    // setBusy(false) draws it later with the palette of that moment.
    if (!m_busy)
        m_next->setIcon(nextIcon());
    m_pair->setIcon(appIcon(AppIcon::QrCode, secondary, 20));
}

void SetupScreen::setKind(SetupKind kind)
{
    m_kind = kind;
    // A click has already toggled the button when this runs, so pressing the chosen kind has just
    // unchecked it. Setting the state of every button checks it again and unchecks the others,
    // which stands in for an exclusive group.
    for (int i = 0; i < m_kindButtons.size(); ++i)
        m_kindButtons[i]->setChecked(i == int(kind));
    refresh();
}

void SetupScreen::refresh()
{
    // The kind and the lock together decide which parts are shown. Hidden fields keep their text,
    // and user name and password share one flag because they are needed together.
    const SetupFields f = setupFieldsFor(m_kind, m_lock);
    m_kinds->setVisible(f.kindSelector);
    m_m3uBox->setVisible(f.m3u);
    m_serverBox->setVisible(f.server);
    m_ardNote->setVisible(f.ardNote);
    m_macBox->setVisible(f.mac);
    m_userBox->setVisible(f.userAndPass);
    m_passBox->setVisible(f.userAndPass);
    // Pairing goes through the service backend: without one it is not offered.
    m_pair->setVisible(f.pairing && onlineServiceConfigured());
    // Messages of fields that are no longer part of the form go away.
    for (QLabel *m : {m_m3uMsg, m_serverMsg, m_macMsg, m_userMsg, m_passMsg})
        if (!m->parentWidget()->isVisibleTo(this))
            m->hide();
}

void SetupScreen::showErrors(const SetupErrors &e)
{
    // Called for all five fields on each check, so a message from an earlier attempt disappears
    // when its field has no error now.
    auto show = [](QLabel *label, const std::optional<SetupMessage> &m) {
        label->setVisible(m.has_value());
        label->setText(m ? messageText(*m) : QString());
    };
    show(m_m3uMsg, e.m3u);
    show(m_serverMsg, e.server);
    show(m_macMsg, e.mac);
    show(m_userMsg, e.user);
    show(m_passMsg, e.pass);
}

QString SetupScreen::messageFor(TvTextField *field) const
{
    QLabel *m = field == m_m3u ? m_m3uMsg
        : field == m_server   ? m_serverMsg
        : field == m_mac      ? m_macMsg
        : field == m_user     ? m_userMsg
        : field == m_pass     ? m_passMsg
                              : nullptr;
    // Asks for the label's own hidden flag and not isVisible(), which would be false for
    // everything until the screen is shown. A field that is not part of this form, or null, gives
    // an empty string.
    return (m && !m->isHidden()) ? m->text() : QString();
}

QIcon SetupScreen::nextIcon() const
{
    // In the label's colour on the primary colour.
    return appIcon(AppIcon::ArrowForward, palette().color(QPalette::HighlightedText), 20);
}

QString SetupScreen::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

void SetupScreen::setBusy(bool on)
{
    // Set before the buttons change, so next() and pair() already refuse to start while the rest
    // of the switch happens.
    m_busy = on;
    // Next had the focus before the save (see next()): it gets it back when
    // the form is usable again, never the pairing button after it.
    m_pair->setEnabled(!on);
    m_next->setEnabled(!on);
    // The button must be enabled before this point, as a disabled widget does not take the focus.
    // The flag is cleared so that a later call does not pull the focus back a second time.
    if (!on && m_nextHadFocus) {
        m_nextHadFocus = false;
        m_next->setFocus(Qt::OtherFocusReason);
    }
    m_next->setIcon(on ? QIcon() : nextIcon());
    m_next->setText(on ? QStringLiteral("…  ") + LocaleController::instance().screenTexts()->shNext()
                       : LocaleController::instance().screenTexts()->shNext());
}

namespace {
// Stores the data and then moves on or reports the failure. The arguments are taken by value so
// they live in the coroutine while it waits. The error label is a child of the screen, so it may
// only be touched after the check that the screen still exists.
QCoro::Task<void> runNext(QPointer<SetupScreen> screen, SetupSave save, QLabel *error)
{
    const std::optional<QString> failure = co_await submitSetup(SetupScreen::backend(), save);
    if (!screen)
        co_return;
    if (failure) {
        // Storing failed: the form becomes usable again and says why.
        error->setText(*failure);
        error->show();
        screen->setBusy(false);
        co_return;
    }
    // The form stays busy on this path, so no second save can start while the screen is being
    // replaced.
    routes::replace(screen, routes::profilePicker());
}
} // namespace

void SetupScreen::next()
{
    if (m_busy)
        return;
    // Every field is read, including those hidden for the current kind; the kind and the lock tell
    // validateSetup() and setupSaveFor() which of them count.
    SetupInput in;
    in.kind = m_kind;
    in.server = m_server->text();
    in.user = m_user->text();
    in.pass = m_pass->text();
    in.m3u = m_m3u->text();
    in.mac = m_mac->text();
    const SetupErrors errors = validateSetup(in, m_lock);
    showErrors(errors);
    // Nothing has been locked yet, so with an error the form stays editable and the focus stays
    // where it is.
    if (!errors.ok())
        return;
    // Has to be read before the focus is cleared below. Qt passes the focus of a widget being
    // disabled to the next one, so it is taken away first and given back by setBusy(false) if the
    // save fails.
    m_nextHadFocus = m_next->hasFocus();
    if (QWidget *f = focusWidget())
        f->clearFocus();
    m_error->hide();
    // Must come before runNext(): a QCoro task starts running at once and can reach setBusy(false)
    // before the call returns. The other way round, a save that fails immediately would leave the
    // form locked.
    setBusy(true);
    runNext(QPointer<SetupScreen>(this), setupSaveFor(in, m_lock), m_error);
}

void SetupScreen::pair()
{
    if (m_busy)
        return;
    QPointer<SetupScreen> self(this);
    // The pointer is a parameter and not a capture, because the lambda object is gone after this
    // statement while the coroutine still waits. Parameters are copied into the coroutine and stay
    // valid.
    [](QPointer<SetupScreen> self) -> QCoro::Task<void> {
        // true: access data arrived and were stored.
        const std::optional<QVariant> stored = co_await routes::openAndWait(self, routes::pairReceive());
        // No result, or false, leaves the form as it was, with its text untouched. The screen
        // itself is checked too, since it may have been closed while the pairing page was open.
        if (stored && stored->toBool() && self)
            routes::replace(self, routes::profilePicker());
    }(self);
}

} // namespace vyl
