/*
 * Builds the panel for a failed load once, in the constructor, as a scrollable column of message,
 * details and buttons. The stored failure is the source of the texts: they are worked out from it
 * at the start and again whenever the language changes, while the symbol, the alignment and the
 * choice of buttons stay as first built. The toggle's checked state decides whether the details
 * show, and a click and setDetailsExpanded() both end in the same code. Retrying is left to the
 * callback the owner passed in.
 */
#include "features/shared/load_error.h"

#include "core/config/app_settings.h"
#include "features/shared/app_icons.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/text_binding.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {
// A plain-text label that wraps.
QLabel *wrapped(const QString &text, QWidget *parent)
{
    QLabel *l = plainLabel(text, parent);
    l->setWordWrap(true);
    return l;
}
} // namespace

// Turns the exception into a LoadFailure first, so both ways of construction share one path and
// nothing later needs the exception.
LoadError::LoadError(std::exception_ptr error, std::function<void()> onRetry, QWidget *parent)
    : LoadError(LoadFailure::from(error), std::move(onRetry), parent)
{
}

LoadError::LoadError(LoadFailure failure, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), m_failure(std::move(failure)), m_onRetry(std::move(onRetry))
{
    build();
}

void LoadError::build()
{
    const LoadErrorTexts texts =
        loadErrorTexts(m_failure, AppSettings::instance().xtreamHost, *LocaleController::instance().screenTexts());

    auto *outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The inner widget follows the width of the view, which lets the labels wrap instead of
    // running out sideways. The stretches at both ends of the column centre it while there is
    // room; a taller column scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outerLayout->addWidget(scroll);
    auto *inner = new QWidget;
    scroll->setWidget(inner);
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(0);
    col->addStretch(1);
    // Each step appends to the column, so the order of these calls is the order on screen.
    buildMessage(col, inner, texts);
    buildDetails(col, inner);
    col->addSpacing(12);
    buildButtons(col, inner, texts.loginRefused);
    col->addStretch(1);
}

// The symbol, the title, the server line and the body.
void LoadError::buildMessage(QVBoxLayout *col, QWidget *inner, const LoadErrorTexts &texts)
{
    const QColor errorColor(0xF2, 0xB8, 0xB5); // the dark theme's error colour
    auto *symbol = new QLabel(inner);
    symbol->setPixmap(appPixmap(texts.noNetwork ? AppIcon::WifiOff : AppIcon::ErrorCircle, errorColor, 48,
                                devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    col->addWidget(symbol);
    col->addSpacing(12);

    m_title = wrapped(texts.title, inner);
    m_title->setAlignment(Qt::AlignCenter);
    QFont tf = m_title->font();
    // Sizes are relative to the label's own font: 10 pt becomes 16 pt here, and the smaller texts
    // below shrink in the same way.
    tf.setPointSizeF(tf.pointSizeF() * 1.6);
    m_title->setFont(tf);
    col->addWidget(m_title);
    col->addSpacing(8);

    m_server = wrapped(texts.server, inner);
    m_server->setAlignment(Qt::AlignCenter);
    col->addWidget(m_server);
    col->addSpacing(8);

    m_body = wrapped(texts.body, inner);
    // Without a network the body is set to the left at full size; any other error text is centred
    // and a tenth smaller.
    m_body->setAlignment(texts.noNetwork ? Qt::AlignLeft : Qt::AlignCenter);
    if (!texts.noNetwork) {
        QFont sf = m_body->font();
        sf.setPointSizeF(sf.pointSizeF() * 0.9);
        m_body->setFont(sf);
    }
    col->addWidget(m_body);
    col->addSpacing(8);
    // The panel says the failure in the language chosen now.
    onLanguage(m_title, [this](const L &l) {
        // The host is read again too, so the server line shows the setting as it is at the change
        // of language. The details are not touched, as they come straight from the failure.
        const LoadErrorTexts now = loadErrorTexts(m_failure, AppSettings::instance().xtreamHost, l);
        m_title->setText(now.title);
        m_server->setText(now.server);
        m_body->setText(now.body);
    });
}

// The technical details (selectable), collapsed under their toggle.
void LoadError::buildDetails(QVBoxLayout *col, QWidget *inner)
{
    m_toggle = new QToolButton(inner);
    bindText(m_toggle, &L::shTechnicalDetails);
    m_toggle->setCheckable(true);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setAutoRaise(true);
    m_toggle->setFocusPolicy(Qt::StrongFocus);
    col->addWidget(m_toggle, 0, Qt::AlignHCenter);
    m_details = wrapped(m_failure.text, inner);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont df = m_details->font();
    df.setPointSizeF(df.pointSizeF() * 0.85);
    m_details->setFont(df);
    // Hidden explicitly, so that showing the panel does not show the details along with it.
    m_details->hide();
    col->addWidget(m_details);
    connect(m_toggle, &QToolButton::toggled, this, [this](bool on) { setDetailsExpanded(on); });
}

// Retry; before it, when the provider refused the login, the way to the
// access data of the active playlist.
void LoadError::buildButtons(QVBoxLayout *col, QWidget *inner, bool loginRefused)
{
    const QColor iconColor = palette().color(QPalette::ButtonText);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    if (loginRefused) {
        auto *access = new QPushButton(appIcon(AppIcon::Playlist, iconColor, 20), QString(), inner);
        bindText(access, &L::setAccess);
        access->setObjectName(QStringLiteral("openAccess"));
        // Keeps Enter in another field of a dialog from pressing this button.
        access->setAutoDefault(false);
        connect(access, &QPushButton::clicked, this,
                [this] { routes::open(this, routes::settings(routes::Settings::Access)); });
        // Stays null when the login was not refused, and focusButton() relies on that to fall back
        // to retry.
        m_access = access;
        row->addWidget(access);
    }
    auto *retry = new QPushButton(appIcon(AppIcon::Refresh, iconColor, 20), QString(), inner);
    bindText(retry, &L::actionRetry);
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so without a callback the button does
        // nothing.
        if (m_onRetry)
            m_onRetry();
    });
    m_retry = retry;
    row->addWidget(retry);
    row->addStretch(1);
    col->addLayout(row);
}

// These read the labels, which build() has created before the constructor ends, and so give the
// text in the language shown.
QString LoadError::titleText() const { return m_title->text(); }
QString LoadError::serverText() const { return m_server->text(); }
QString LoadError::bodyText() const { return m_body->text(); }
QString LoadError::detailsText() const { return m_details->text(); }
bool LoadError::detailsExpanded() const { return m_toggle->isChecked(); }

void LoadError::setDetailsExpanded(bool on)
{
    // Called from code, setChecked() emits toggled and enters this method a second time; there the
    // state already matches, so the arrow and the label are set, and the outer call sets them to
    // the same values again. After a click the button has already changed, and this step is
    // skipped.
    if (m_toggle->isChecked() != on)
        m_toggle->setChecked(on);
    m_toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    m_details->setVisible(on);
}

} // namespace vyl
