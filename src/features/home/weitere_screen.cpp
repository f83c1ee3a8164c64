/*
 * Builds a scrolling column of cards that lead to further sections. eintraege() decides which
 * sections are listed and in what order, and the constructor turns each entry into a card. A click
 * or an Enter key on a card ends in the same clicked signal, which passes the entry's section
 * number to the callback given by the owner; the page itself switches nothing.
 */
#include "features/home/weitere_screen.h"

#include "core/config/app_settings.h"
#include "core/shell/rail_order.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vyl {

namespace {

// One card: icon, title over hint, chevron. Activated by click, Select or Enter.
class EntryCard : public QPushButton {
public:
    EntryCard(const WeitereScreen::Eintrag &e, QWidget *parent) : QPushButton(parent)
    {
        setProperty("vylRole", QStringLiteral("card"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAutoDefault(false);
        // The section number goes into the object name, so each card can be found by the section
        // it opens.
        setObjectName(QStringLiteral("weitere-%1").arg(e.nummer));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 14, 20, 14);
        row->setSpacing(16);
        const QColor fg = palette().color(QPalette::WindowText);
        auto *icon = new QLabel(this);
        icon->setPixmap(appPixmap(AppIcon(e.symbol), fg, 34, devicePixelRatioF()));
        // The icon, the labels and the chevron cover most of the card; letting the mouse through
        // them makes a press anywhere count for the button.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = plainLabel(QString(), this);
        bindText(title, e.titel);
        QFont tf = title->font();
        tf.setPointSizeF(tf.pointSizeF() * 1.15);
        tf.setWeight(QFont::Bold);
        title->setFont(tf);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *hint = plainLabel(QString(), this);
        bindText(hint, e.text);
        hint->setWordWrap(true);
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        texts->addWidget(hint);
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(this);
        chevron->setPixmap(appPixmap(AppIcon::ChevronRight, fg, 24, devicePixelRatioF()));
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron);
        setMinimumHeight(76);
    }
    // QPushButton works out its hint from its own text and icon, which are unset here; the
    // layout's hint makes room for the labels instead.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // The base class is not called, so Space does not press the card. Repeats of a held key are
    // not taken, so holding Enter opens the section once.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!e->isAutoRepeat()
            && (e->key() == Qt::Key_Select || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            click();
            e->accept();
            return;
        }
        // Arrow keys travel on to the wrappers (content area, traversal).
        e->ignore();
    }
};

} // namespace

QList<WeitereScreen::Eintrag> WeitereScreen::eintraege()
{
    // The initialisers follow the field order of Eintrag: section number, icon, hint, title. The
    // hint stands before the title.
    QList<Eintrag> list;
    if (AppSettings::instance().radio)
        list.append({sectionIndex(Section::Radio), int(AppIcon::Radio), &L::moreRadioHint, &L::radioTitle});
    list.append({sectionIndex(Section::Library), int(AppIcon::FolderSpecial), &L::morePrivateHint, &L::navPrivate});
    list.append(
        {sectionIndex(Section::Recordings), int(AppIcon::RecordDot), &L::moreRecordingsHint, &L::navRecordings});
    return list;
}

WeitereScreen::WeitereScreen(Select select, QWidget *parent)
    : SectionPage(vyl::sectionKey(Section::Weitere), QString(), TitleBar::Label, parent), m_select(std::move(select))
{
    bindPageTitle(&L::navMore);
    setObjectName(QStringLiteral("WeitereScreen"));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes no focus itself, so the focus goes to the cards inside it.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *list = new QWidget;
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);
    // The entries are read once, while the page is built.
    for (const Eintrag &e : eintraege()) {
        auto *card = new EntryCard(e, list);
        // Copied for the lambda, because the entry belongs to the temporary list and is gone after
        // the loop. An empty callback is allowed and makes the click do nothing.
        const int nummer = e.nummer;
        connect(card, &QPushButton::clicked, this, [this, nummer] {
            if (m_select)
                m_select(nummer, true);
        });
        m_entries.append(card);
        col->addWidget(new FocusRing(card, 14, list));
        col->addSpacing(10);
    }
    col->addStretch(1);
    scroll->setWidget(list);
    setContent(scroll);
}

} // namespace vyl
