#pragma once

#include <QPointer>
#include <QWidget>

#include <QAbstractScrollArea>
#include <QPropertyAnimation>

namespace vyl {

// Remote-control handling of a detail page (a scrolling page with a few
// focusable controls): Up and Down move the focus when there is something
// in that direction, else scroll the page by 320 px (a 220 ms glide), and
// Up at the top of the page goes on to the page's header above; Left with
// nothing further left goes back one page. The wrapper is a focus scope.
class TvDetailNavigation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScrollStep = 320;
    static constexpr int kScrollMs = 220;

    explicit TvDetailNavigation(QAbstractScrollArea *content, bool keysEnabled = true, QWidget *parent = nullptr);

    QAbstractScrollArea *content() const { return m_content; }
    void setKeysEnabled(bool on) { m_enabled = on; }
    bool keysEnabled() const { return m_enabled; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool scrollBy(int delta);

    QPointer<QAbstractScrollArea> m_content;
    QPointer<QPropertyAnimation> m_scroll;
    bool m_enabled = true;
};

} // namespace vyl
