/*
 * Shows a centred card whose labels are built once in the constructor and filled by refresh() from
 * the Branding singleton. refresh() runs at the end of construction and again on each language
 * change, so text and logo follow what Branding holds at that moment.
 */
#include "app/placeholder_home_page.h"

#include "core/config/branding.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vyl {

PlaceholderHomePage::PlaceholderHomePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholderHome"));
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(2);

    auto *card = new QFrame(this);
    card->setProperty("vylRole", QStringLiteral("card"));
    card->setMinimumWidth(520);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(48, 40, 48, 40);
    inner->setSpacing(16);

    m_logo = new QLabel(card);
    m_logo->setAlignment(Qt::AlignCenter);
    m_name = new QLabel(card);
    m_name->setProperty("vylRole", QStringLiteral("headline"));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setTextFormat(Qt::PlainText);
    m_tagline = new QLabel(card);
    m_tagline->setProperty("vylRole", QStringLiteral("subtle"));
    m_tagline->setAlignment(Qt::AlignCenter);
    m_tagline->setTextFormat(Qt::PlainText);
    auto *busy = new QProgressBar(card);
    // A range of 0 to 0 puts the bar in its busy state, with no percentage to report.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedHeight(6);

    inner->addWidget(m_logo);
    inner->addWidget(m_name);
    inner->addWidget(m_tagline);
    inner->addSpacing(8);
    inner->addWidget(busy);

    auto *row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    // Stretches of 2 above and 3 below set the card a little over the middle: 500 spare pixels
    // split into 200 and 300.
    outer->addStretch(3);
    refresh();
}

void PlaceholderHomePage::refresh()
{
    const Branding &b = Branding::instance();
    m_name->setText(b.appName);
    if (const auto font = b.brandFont()) {
        QFont f = *font;
        f.setPointSize(34);
        m_name->setFont(f);
    }
    m_tagline->setText(b.tagline);
    // Hidden first, so that a missing or unreadable logo leaves no old picture showing after a
    // later refresh.
    m_logo->setVisible(false);
    if (b.hasLogo && QFile::exists(b.logoPath())) {
        const QPixmap logo(b.logoPath());
        if (!logo.isNull()) {
            // Fitted into 160 by 160 with its proportions kept: 400 by 200 becomes 160 by 80.
            m_logo->setPixmap(logo.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            m_logo->setVisible(true);
        }
    }
}

void PlaceholderHomePage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace vyl
