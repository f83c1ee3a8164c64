/*
 * Shows the help topics and, on a second page, the sections of one topic. Both pages work alike:
 * retry() starts the PageLoader, caught() turns the outcome into a HelpLoad, and show() replaces
 * the content of m_column with a failure view, an empty view or a list of focusable rows. The
 * first two carry a button that leads back to retry(). The constructors set up the column and the
 * load before they call retry(), because show() writes into that column.
 */
#include "features/settings/hilfe_screen.h"

#include "features/shared/settings_widgets.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/focus_wrap.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

// Turns an exception into data, so that show() can draw it. After a normal end value is set and
// failure is empty; after a throw it is the other way round. show() relies on this when it reads
// value without testing it.
template <typename T>
QCoro::Task<HelpLoad<T>> caught(QCoro::Task<T> task)
{
    HelpLoad<T> out;
    try {
        // The task is moved because a QCoro task cannot be copied.
        out.value = co_await std::move(task);
    } catch (...) {
        out.failure = HelpFailure::from(std::current_exception());
    }
    co_return out;
}

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

QLabel *iconLabel(QStringView icon, const QColor &colour, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // The device pixel ratio is passed along so that the icon is drawn sharp on scaled screens.
    l->setPixmap(appPixmap(icon, colour, size, parent->devicePixelRatioF()));
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

QPushButton *retryButton(QWidget *parent, std::function<void()> retry)
{
    auto *b = new QPushButton(L::of(parent)->actionRetry(), parent);
    b->setObjectName(QStringLiteral("retry"));
    b->setProperty("vylRole", QStringLiteral("filled"));
    b->setIcon(appIcon(QStringLiteral("refresh"), parent->palette().color(QPalette::HighlightedText), 20));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    // parent is the context object, so the connection ends with the view that holds the button.
    QObject::connect(b, &QPushButton::clicked, parent, std::move(retry));
    return b;
}

// A centred column: icon, texts and the retry button.
QWidget *centredView(QWidget *parent, const QList<QWidget *> &parts)
{
    auto *view = new QWidget(parent);
    auto *col = new QVBoxLayout(view);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(10);
    col->addStretch(1);
    for (QWidget *w : parts) {
        // Labels take the full width and centre their text inside it, which gives wrapped text
        // room to break. Other widgets keep their own size and are centred as a whole.
        if (auto *l = qobject_cast<QLabel *>(w))
            l->setAlignment(Qt::AlignHCenter);
        // Adding a part to the layout also makes it a child of this view, whichever parent it was
        // created with.
        col->addWidget(w, 0, qobject_cast<QLabel *>(w) ? Qt::Alignment() : Qt::AlignHCenter);
    }
    col->addStretch(1);
    return view;
}

// The two flags work separately: server picks the title, network picks the hint and the icon. With
// network set and server not, the general title stands above the network hint and the wifi_off
// icon.
QWidget *failureView(QWidget *parent, const HelpFailure &f, std::function<void()> retry)
{
    const auto tx = L::of(parent);
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("helpError"));
    auto *title = wrapped(f.server ? tx->hilfeErrorServer() : tx->hilfeErrorTitle(), view);
    title->setObjectName(QStringLiteral("errorTitle"));
    auto *hint = wrapped(f.network ? tx->hilfeErrorNetworkHint() : tx->hilfeErrorHint(), view);
    hint->setObjectName(QStringLiteral("errorHint"));
    auto *detail = wrapped(f.description, view);
    detail->setObjectName(QStringLiteral("errorDetail"));
    detail->setProperty("vylRole", QStringLiteral("subtle"));
    auto *ring = new FocusRing(retryButton(view, std::move(retry)), view);
    auto *col = new QVBoxLayout(view);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(centredView(view, {iconLabel(f.network ? u"wifi_off" : u"error_outline",
                                                view->palette().color(QPalette::WindowText), 56, view),
                                      title, hint, detail, ring}));
    return view;
}

QWidget *emptyView(QWidget *parent, const QString &text, std::function<void()> retry)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("helpEmpty"));
    auto *label = wrapped(text, view);
    label->setObjectName(QStringLiteral("emptyText"));
    auto *ring = new FocusRing(retryButton(view, std::move(retry)), view);
    auto *col = new QVBoxLayout(view);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(centredView(
        view, {iconLabel(u"menu_book", view->palette().color(QPalette::WindowText), 56, view), label, ring}));
    return view;
}

// Replaces what the column shows.
void replaceIn(QVBoxLayout *column, QWidget *view)
{
    // takeAt() hands the layout item to the caller, so it is deleted here; the widget is not part
    // of it and goes separately. deleteLater() keeps the old view alive until the event loop runs
    // again, in case the click of its own retry button is still being handled.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    column->addWidget(view);
}

// column is a reference to the caller's pointer, so this call fills m_column. The caller names the
// setLoaded method, which means this free function needs no access to it. The loaded content is a
// bare column that replaceIn() fills later.
PageLoader *makeLoader(SectionPage *page, QVBoxLayout *&column, PageLoader *(SectionPage::*setLoaded)(QWidget *))
{
    auto *content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    PageLoader *loader = (page->*setLoaded)(content);
    loader->view()->setLoadingText(L::of(page)->hilfeLoading());
    return loader;
}

// A block the remote can stop on: the full width, 8 px beside and 6 px
// above and below.
QFrame *focusBlock(QWidget *parent)
{
    auto *block = new QFrame(parent);
    block->setObjectName(QStringLiteral("block"));
    block->setFocusPolicy(Qt::StrongFocus);
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(6);
    return block;
}

// Chooses the layout by p.art: a framed note, a bullet list, or pairs of term and text. Any other
// kind becomes a plain paragraph if it has text and adds nothing if it has none.
void addParagraph(QVBoxLayout *into, QWidget *parent, const HelpParagraph &p)
{
    if (p.art == QLatin1String("merk")) {
        auto *note = new QFrame(parent);
        note->setObjectName(QStringLiteral("note"));
        const QPalette pal = parent->palette();
        // The #note selector limits background and border to this frame; without it the labels
        // inside would get them as well.
        note->setStyleSheet(QStringLiteral("#note { background: %1; border: 2px solid %2; border-radius: 10px; }")
                                .arg(pal.color(QPalette::AlternateBase).name(), pal.color(QPalette::Highlight).name()));
        auto *h = new QHBoxLayout(note);
        h->setContentsMargins(14, 14, 14, 14);
        h->setSpacing(10);
        auto *bulb = new QLabel(note);
        bulb->setPixmap(appPixmap(u"lightbulb", pal.color(QPalette::Highlight), 22, parent->devicePixelRatioF()));
        h->addWidget(bulb, 0, Qt::AlignTop);
        h->addWidget(wrapped(p.text, note), 1);
        into->addWidget(note);
    } else if (p.art == QLatin1String("liste")) {
        auto *box = new QWidget(parent);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        for (const QString &point : p.punkte)
            v->addWidget(wrapped(QStringLiteral("\u2022  ") + point, box));
        into->addWidget(box);
    } else if (p.art == QLatin1String("paare")) {
        auto *box = new QWidget(parent);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        for (const auto &[was, text] : p.paare) {
            // Rich text only with every outside text escaped.
            auto *line = new QLabel(box);
            line->setWordWrap(true);
            line->setTextFormat(Qt::RichText);
            // Both values go into one arg() call, which fills the places in a single pass. With
            // chained calls a %2 inside the term would be replaced too. The term Menu with the
            // text Opens the list becomes a bold Menu, a colon and the text; an empty term leaves
            // the text alone.
            line->setText(was.isEmpty() ? text.toHtmlEscaped()
                                        : QStringLiteral("<b>%1</b>: %2").arg(was.toHtmlEscaped(), text.toHtmlEscaped()));
            // Keeps the line without markup and escapes, as the label's own text holds HTML.
            line->setProperty("plainText", was.isEmpty() ? text : was + QStringLiteral(": ") + text);
            v->addWidget(line);
        }
        into->addWidget(box);
    } else if (p.art == QLatin1String("text") || !p.text.isEmpty()) {
        // Also catches kinds not known here, so their text is still shown.
        into->addWidget(wrapped(p.text, parent));
    }
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *l = wrapped(text, parent);
    l->setObjectName(QStringLiteral("sectionTitle"));
    QFont f = l->font();
    // Relative to the label's font: 10 pt becomes 13 pt. This needs a font sized in points, since
    // pointSizeF() gives -1 for one sized in pixels.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}

// The scrolling list of focusable rows, wrapping Up and Down around.
SettingsList *wrappingList(QWidget *parent, QWidget *&rows, QVBoxLayout *&rowColumn)
{
    // Returns the list with rows not yet placed in it. The caller fills rowColumn and then adds
    // rows inside a FocusWrap, which does the wrapping.
    auto *list = new SettingsList(parent);
    rows = new QWidget(list->body());
    rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(6);
    return list;
}

} // namespace

// ---------------------------------------------------------------------------
// HilfeScreen

HilfeScreen::HilfeScreen(QWidget *parent) : SectionPage(QStringLiteral("hilfe"), L::of()->hilfeTitle(), parent)
{
    setObjectName(QStringLiteral("HilfeScreen"));
    m_loader = makeLoader(this, m_column, &HilfeScreen::setLoadedContent);
    // m_language is read when a load starts and not here, so one load function serves every later
    // language.
    m_loader->setLoad<HelpLoad<QList<HelpTopic>>>(
        [this](QObject *page) { return caught(HelpSource::topics(m_language, page)); },
        [this](HelpLoad<QList<HelpTopic>> result) { show(result); });
    connect(&LocaleController::instance(), &LocaleController::valueChanged, this, &HilfeScreen::languageChanged);
    retry();
}

void HilfeScreen::retry()
{
    // Must come before start(), because the load function reads m_language.
    m_language = LocaleController::instance().effective();
    m_loader->start();
}

void HilfeScreen::languageChanged()
{
    // A signal that leaves the effective language unchanged keeps both the list and the cache.
    if (LocaleController::instance().effective() == m_language)
        return;
    // Emptied before retry(), so that the new load cannot be answered from old entries.
    HelpSource::cacheClear();
    retry();
}

void HilfeScreen::show(const HelpLoad<QList<HelpTopic>> &result)
{
    const auto tx = L::of(this);
    auto again = [this] { retry(); };
    if (result.failure) {
        replaceIn(m_column, failureView(this, *result.failure, again));
        return;
    }
    // Reading value is allowed only after the failure test above; an empty optional must not be
    // dereferenced.
    if (result.value->isEmpty()) {
        replaceIn(m_column, emptyView(this, tx->hilfeEmpty(), again));
        return;
    }
    QWidget *rows = nullptr;
    QVBoxLayout *col = nullptr;
    SettingsList *list = wrappingList(this, rows, col);
    list->setObjectName(QStringLiteral("topics"));
    list->addNote(tx->hilfeIntro());
    for (const HelpTopic &t : *result.value) {
        auto *card = new SettingsTile(QStringLiteral("help_outline"), t.titel, t.unter, rows);
        card->setObjectName(QStringLiteral("topic-") + t.id);
        if (!t.symbol.isEmpty())
            card->setSymbol(t.symbol, 28);
        // id and titel are copied, because the result they come from does not outlive this call.
        connect(card, &QPushButton::clicked, this,
                [this, id = t.id, titel = t.titel] { routes::openAndWait(this, new HilfeThemaScreen(id, titel)); });
        col->addWidget(new FocusRing(card, rows));
    }
    list->addWidget(new FocusWrap(rows, list, false, list->body()));
    // The old view stays in place until the new list is complete.
    replaceIn(m_column, list);
}

// ---------------------------------------------------------------------------
// HilfeThemaScreen

HilfeThemaScreen::HilfeThemaScreen(QString id, QString titel, QWidget *parent)
    : SectionPage(QStringLiteral("hilfe-thema"), titel, parent), m_id(std::move(id))
{
    setObjectName(QStringLiteral("HilfeThemaScreen"));
    m_loader = makeLoader(this, m_column, &HilfeThemaScreen::setLoadedContent);
    m_loader->setLoad<HelpLoad<QList<HelpSection>>>(
        [this](QObject *page) {
            // The language is asked for at each load. This page does not listen for a language
            // change, so a topic that is already open keeps its text.
            return caught(HelpSource::topic(m_id, LocaleController::instance().effective(), page));
        },
        [this](HelpLoad<QList<HelpSection>> result) { show(result); });
    retry();
}

void HilfeThemaScreen::retry() { m_loader->start(); }

void HilfeThemaScreen::show(const HelpLoad<QList<HelpSection>> &result)
{
    auto again = [this] { retry(); };
    if (result.failure) {
        replaceIn(m_column, failureView(this, *result.failure, again));
        return;
    }
    if (result.value->isEmpty()) {
        replaceIn(m_column, emptyView(this, L::of(this)->hilfeEmptyTopic(), again));
        return;
    }
    QWidget *rows = nullptr;
    QVBoxLayout *col = nullptr;
    SettingsList *list = wrappingList(this, rows, col);
    list->setObjectName(QStringLiteral("blocks"));
    for (const HelpSection &s : *result.value) {
        // A section without paragraphs still gets a block for its title, as the loop below would
        // add nothing.
        if (s.absaetze.isEmpty()) {
            QFrame *block = focusBlock(rows);
            block->layout()->addWidget(sectionTitle(s.titel, block));
            col->addWidget(new FocusRing(block, rows));
            continue;
        }
        for (int i = 0; i < s.absaetze.size(); ++i) {
            QFrame *block = focusBlock(rows);
            // The cast holds because focusBlock() gives every block a QVBoxLayout.
            auto *v = static_cast<QVBoxLayout *>(block->layout());
            // The title shares the block of the first paragraph, so focus reaches both together. A
            // titled section with three paragraphs gives three blocks, not four.
            if (i == 0 && !s.titel.isEmpty())
                v->addWidget(sectionTitle(s.titel, block));
            addParagraph(v, block, s.absaetze.at(i));
            col->addWidget(new FocusRing(block, rows));
        }
    }
    list->addWidget(new FocusWrap(rows, list, false, list->body()));
    replaceIn(m_column, list);
}

} // namespace vyl
