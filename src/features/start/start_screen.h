#pragma once

#include "core/shell/start_offer.h"
#include "core/start/start_rules.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/section_page.h"
#include "features/start/kachel_start_screen.h"

#include <QElapsedTimer>
#include <QPointF>
#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace vyl {

class FskBadge;
class GlassPanel;
class PageLoader;
class DotsBar;
class StartShowcase;
class BoardPoster;
class VielleichtUnscharf;
class LinesText;
class ShowcaseStage;

// The showcase start page: the newest movies and series of the source, one
// board at a time over a blurred backdrop, moving on by themselves.
// onInteract asks the shell to show its navigation (once, at the first
// interaction); onLeave gives up the start section. onCollected hears how
// every collection of the boards ended: a failed one is tried again every
// few seconds, also while the page is out of sight, until the provider
// answers (a page with nothing new calls onLeave as well).
class StartScreen : public SectionPage {
    Q_OBJECT
public:
    using Collected = std::function<void(StartOffer::Collection)>;
    StartScreen(std::function<void()> onInteract, std::function<void()> onLeave, Collected onCollected = {},
                QWidget *parent = nullptr);
    ~StartScreen() override;

    // For tests and the shell.
    StartShowcase *showcase() const { return m_show; }
    QWidget *focusNode() const;
    bool interacted() const { return m_interacted; }
    bool loading() const;
    bool empty() const;
    // The plot's scrollable overflow in px.
    qreal laufweite() const;
    int plotPosition() const;

    bool enterContent() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onButtonKey(QAbstractButton *button, QKeyEvent *event);
    friend class ShowcaseStage;

    void buildShowcase();
    QWidget *buildEmptyView();
    void buildStage();
    QWidget *buildHeadPanel();
    QWidget *buildCard();
    QWidget *buildInfo();
    QWidget *buildPlot();
    QHBoxLayout *buildFooter();
    QWidget *buildHint();
    void buildArrows();
    void buildAnimations();

    void load();
    void apply(QList<Tafel> boards);
    void rebuild(bool newBoard);
    void showBoardFocus();
    void fillFacts(const Tafel &t);
    void interact();
    void openCurrent();
    QCoro::Task<void> openDetail(Tafel board);
    // Key handling of the focus node; true when handled.
    bool onKey(QKeyEvent *event);
    void scrollPlotBy(int delta);
    void plotToTop();
    void layoutCard();

    std::function<void()> m_onInteract;
    std::function<void()> m_onLeave;
    Collected m_onCollected;
    XtreamClient m_client;
    StartShowcase *m_show = nullptr;
    PageLoader *m_loader = nullptr;
    bool m_interacted = false;

    QStackedWidget *m_body = nullptr;
    QWidget *m_emptyView = nullptr;
    ShowcaseStage *m_stage = nullptr;
    VielleichtUnscharf *m_backdrop = nullptr;
    QToolButton *m_prevButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QLabel *m_headline = nullptr;
    DotsBar *m_dots = nullptr;
    QWidget *m_card = nullptr;
    BoardPoster *m_poster = nullptr;
    GlassPanel *m_info = nullptr;
    LinesText *m_title = nullptr;
    QScrollArea *m_plotArea = nullptr;
    QLabel *m_plot = nullptr;
    QWidget *m_facts = nullptr;
    QPushButton *m_play = nullptr;
    QWidget *m_hint = nullptr;
    QVariantAnimation *m_plotAnim = nullptr;
    QVariantAnimation *m_cardFade = nullptr;
    QString m_cardKey;
    QString m_lineName;
};

} // namespace vyl
