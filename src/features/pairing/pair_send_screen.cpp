/*
 * Takes a pairing code from the user and sends the access data under it. The page has two faces,
 * and build() picks one from m_done: the form, or the closing message. State changes are not
 * patched into the widgets; sendCode() sets m_busy, m_error and m_done and calls rebuild(), which
 * makes new widgets from them. The typed text therefore has to live in m_codeText, outside the
 * field, to survive. A send runs as a coroutine and comes back to the page only if it still
 * exists.
 */
#include "features/pairing/pair_send_screen.h"

#include "core/online/pair_service.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace vyl {

namespace {

const QColor ErrorRed(0xff, 0x52, 0x52);
const QColor DoneGreen(0x43, 0xa0, 0x47);

QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// A filled button with a progress bar in place of its label while busy.
QPushButton *sendButton(const QString &text, bool busy, QWidget *parent)
{
    // While busy the button has neither text nor icon, since the bar is laid out inside the button
    // and takes their place. It is also disabled, so it gives no clicks until the next rebuild
    // replaces it.
    auto *b = new QPushButton(busy ? QString() : text, parent);
    b->setObjectName(QStringLiteral("send"));
    b->setProperty("vylRole", QStringLiteral("filled"));
    b->setAutoDefault(false);
    b->setMinimumHeight(44);
    b->setEnabled(!busy);
    if (busy) {
        auto *h = new QHBoxLayout(b);
        auto *ring = new QProgressBar(b);
        ring->setObjectName(QStringLiteral("sending"));
        // Equal minimum and maximum put a QProgressBar into its busy state: it shows movement, not
        // a share of work done.
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(48, 6);
        h->addStretch(1);
        h->addWidget(ring);
        h->addStretch(1);
    } else {
        b->setIcon(appIcon(QStringLiteral("send_to_mobile"), parent->palette().color(QPalette::HighlightedText), 20));
    }
    return b;
}

} // namespace

PairSendScreen::PairSendScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("pair-send"), L::of()->supSendTitle(), parent)
{
    setObjectName(QStringLiteral("PairSendScreen"));
    rebuild();
}

void PairSendScreen::build(SettingsList *list)
{
    // m_done has to be set before rebuild() is called, as this is the only place where the closing
    // view is chosen.
    if (m_done)
        buildDone(list);
    else
        buildForm(list);
}

void PairSendScreen::buildForm(SettingsList *list)
{
    const auto tx = L::of(this);
    QWidget *body = list->body();
    list->addSpacing(8);
    list->addWidget(centred(plainLabel(tx->supSendIntro(), body)));
    list->addSpacing(12);
    list->addNote(tx->supPairCodeLabel());
    auto *field = new TvTextField;
    field->setObjectName(QStringLiteral("code"));
    QLineEdit *edit = field->lineEdit();
    edit->setPlaceholderText(tx->supPairCodeHint());
    edit->setMaxLength(32);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(20);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    edit->setFont(mono);
    // Puts back what was typed before the last rebuild, so a failed code can be corrected instead
    // of typed again. It comes before the textChanged connection below, so restoring does not
    // write to m_codeText.
    field->setText(m_codeText);
    field->setTextInputAction(TvTextField::InputAction::Done);
    // Every typed character shows in capitals.
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        if (text == text.toUpper())
            return;
        // setText() moves the cursor to the end. Without restoring the position, a letter inserted
        // in the middle would throw the cursor behind the last character: after typing "x" between
        // A and B, it belongs behind the X and not behind the B.
        const int cursor = edit->cursorPosition();
        edit->setText(text.toUpper());
        edit->setCursorPosition(cursor);
    });
    // Keeps m_codeText in step with the field. Both the next rebuild and the send button read the
    // member, not the widget.
    connect(field, &TvTextField::textChanged, this, [this](const QString &text) { m_codeText = text; });
    field->setOnSubmitted([this](const QString &text) { sendCode(text); });
    list->addRow(field);
    if (m_error) {
        auto *error = centred(plainLabel(*m_error, body));
        error->setObjectName(QStringLiteral("error"));
        error->setStyleSheet(QStringLiteral("color: %1;").arg(ErrorRed.name()));
        list->addWidget(error);
    }
    list->addSpacing(8);
    // Built with the current m_busy, so the same line gives the normal button or the one with the
    // bar.
    auto *send = list->addRow(sendButton(tx->supSendCreds(), m_busy, body));
    connect(send, &QPushButton::clicked, this, [this] { sendCode(m_codeText); });
}

void PairSendScreen::buildDone(SettingsList *list)
{
    const auto tx = L::of(this);
    QWidget *body = list->body();
    list->addSpacing(24);
    auto *icon = new QLabel(body);
    icon->setPixmap(appPixmap(u"check_circle", DoneGreen, 96, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    list->addWidget(icon);
    list->addSpacing(12);
    auto *text = centred(plainLabel(tx->supSentIfCodeRight(), body));
    text->setObjectName(QStringLiteral("doneText"));
    list->addWidget(text);
    list->addSpacing(16);
    auto *done = new QPushButton(tx->supDone(), body);
    done->setObjectName(QStringLiteral("done"));
    done->setProperty("vylRole", QStringLiteral("filled"));
    done->setAutoDefault(false);
    done->setMinimumHeight(44);
    // Closes without a value, so the opener gets no result to read.
    connect(done, &QPushButton::clicked, this, [this] { routes::close(this); });
    list->addRow(done);
}

void PairSendScreen::sendCode(const QString &text)
{
    // Submitting from the field does not go through the disabled button, so a second send is
    // stopped here.
    if (m_busy || m_done)
        return;
    // Both members are set before the rebuild, which reads them: the old error disappears and the
    // button shows the bar while the request runs.
    m_busy = true;
    m_error.reset();
    rebuild(QStringLiteral("code"));
    // text is taken by value, because the reference given to sendCode() need not last until the
    // answer arrives. Parameters are copied into the coroutine frame; captures would go with the
    // temporary lambda.
    [](QPointer<PairSendScreen> self, QString text) -> QCoro::Task<void> {
        const std::optional<QString> error = co_await PairService::instance().send(text);
        if (!self)
            co_return;
        self->m_busy = false;
        // No error text means success. With a text, m_done stays false and the rebuilt form shows
        // it; with nullopt, m_done becomes true and the closing view is built.
        self->m_error = error;
        self->m_done = !error;
        self->rebuild(self->m_done ? QStringLiteral("done") : QStringLiteral("send"));
        // The remote lands on the next step: Done, or the button to try again.
        if (QWidget *next = self->row(self->m_done ? QStringLiteral("done") : QStringLiteral("send")))
            next->setFocus(Qt::OtherFocusReason);
    }(QPointer<PairSendScreen>(this), text);
}

} // namespace vyl
