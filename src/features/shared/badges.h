#pragma once

#include <QWidget>
#include <optional>

class QPainter;

namespace vyl {

// A German age rating in its class's colour: a rounded square standing on
// its corner with the number upright inside. Without a rating it is hidden
// and takes no space.
class FskBadge : public QWidget {
    Q_OBJECT
public:
    explicit FskBadge(std::optional<int> fsk, double size = 24, QWidget *parent = nullptr);

    void setFsk(std::optional<int> fsk);
    std::optional<int> fsk() const { return m_fsk; }
    QSize sizeHint() const override;

    // Paints the badge centred in rect (nothing without a rating).
    static void paintBadge(QPainter *painter, const QRectF &rect, std::optional<int> fsk);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applySize();

    std::optional<int> m_fsk;
    double m_size;
    bool m_hiddenForNoRating = false;
};

// The "NEW" mark of newly added items: a rounded gradient label. The
// compact form sits in list rows, the normal one on grid posters.
class NewBadge : public QWidget {
    Q_OBJECT
public:
    explicit NewBadge(bool compact = false, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // The label's size without its shadow, and the label painted into rect.
    static QSizeF badgeSize(bool compact);
    static void paintBadge(QPainter *painter, const QRectF &rect, bool compact);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_compact;
};

} // namespace vyl
