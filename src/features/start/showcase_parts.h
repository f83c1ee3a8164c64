#pragma once

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QVariantAnimation;

namespace vyl {

// An image of an address through the shared image loader (null when it
// cannot be loaded), decoded to fit inside bounds.
QCoro::Task<QImage> loadImage(QString url, QSize bounds);

// The backdrop of the showcase: the board's image in cover fit (blurred
// unless TV mode or a performance level above 0 says otherwise), cross-fading
// over 700 ms when the board changes, under a horizontal gradient of the
// accent's background. Without an image a plain dark fill.
class VielleichtUnscharf : public QWidget {
    Q_OBJECT
public:
    explicit VielleichtUnscharf(QWidget *parent = nullptr);

    // The board's key and image address; loads (and blurs) off the UI thread.
    void setImage(const QString &key, const QString &url);
    QString key() const { return m_key; }
    // Whether the shown image is blurred (for tests).
    bool blurred() const { return m_blur; }
    bool hasImage() const { return !m_image.isNull(); }

    static constexpr int DecodeWidth = 240;
    static constexpr qreal Sigma = 30;
    static constexpr int FadeMs = 700;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> lade(QString key, QString url);
    void showImage(const QImage &image);

    QString m_key;
    QSet<QString> m_loading; // boards whose image is loading
    QImage m_image;
    QImage m_old;
    bool m_blur = false;
    qreal m_fade = 1;
    QVariantAnimation *m_anim = nullptr;
};

// One dot per board, the current one wide; a click on a dot selects it.
class DotsBar : public QWidget {
    Q_OBJECT
public:
    explicit DotsBar(QWidget *parent = nullptr);
    void setPosition(int count, int current);
    // The rectangle of dot i (for tests and clicks).
    QRectF dotRect(int i) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_count = 0;
    int m_current = 0;
};

// Text painted on at most maxLines lines, the last one cut with an ellipsis.
class LinesText : public QWidget {
    Q_OBJECT
public:
    LinesText(int maxLines, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &c);
    void setLineHeight(qreal factor)
    {
        m_lineHeight = factor;
        updateGeometry();
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList lines(int width) const;

    QString m_text;
    int m_maxLines;
    qreal m_lineHeight = 1.2;
    QColor m_color = Qt::white;
};

// The poster of a board: cover fit, rounded, framed in the accent and lit by
// a glow; a click opens the board.
class BoardPoster : public QWidget {
    Q_OBJECT
public:
    explicit BoardPoster(QWidget *parent = nullptr);
    void setImage(const QString &key, const QString &url);
    bool hasImage() const { return !m_image.isNull(); }
    // Whether the page's focus is on the board (the frame lights up).
    void setFeatured(bool on);

    static constexpr int DecodeWidth = 360;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> lade(QString key, QString url);

    QString m_key;
    QSet<QString> m_loading; // boards whose image is loading
    QImage m_image;
    bool m_featured = false;
};

// A widget that only paints: used for the small accent bar and the like.
class PaintArea : public QWidget {
public:
    PaintArea(QSize size, std::function<void(QPainter &, const QRect &)> paint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(QPainter &, const QRect &)> m_paint;
};

// The accent colours of the active profile.
struct StartColours {
    QColor primary;
    QColor secondary;
    QColor background;
    QColor outline;
    QColor onPrimary;
    static StartColours current();
};

// Whether backdrops are blurred: not in TV mode, not at performance level 1+.
bool startBlurred();

} // namespace vyl
