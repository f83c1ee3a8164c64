#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace vyl {

// The wrapper around a page's content for the remote control. It is a
// focus scope of its own (directional moves that start inside stay inside)
// and registers its entry function under the section key, so the shell and
// the category list can put focus on the content's top-left item. Left at
// the content's left edge goes to the section's category list, else to the
// shell's rail (when the shell has set its hook), else it is left alone.
class TvContentArea : public QWidget {
    Q_OBJECT
public:
    // onEnter runs after the entry function has put focus into the area.
    TvContentArea(const QString &sectionKey, QWidget *child, std::function<void()> onEnter = {},
                  QWidget *parent = nullptr);
    ~TvContentArea() override;

    QString sectionKey() const { return m_key; }
    QWidget *child() const { return m_child; }
    void setChild(QWidget *child);

    // Focuses the top-left focusable item (top edge, then left edge) and
    // runs onEnter; false when the area is not shown or has none.
    bool enter();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_key;
    QWidget *m_child = nullptr;
    std::function<void()> m_onEnter;
};

} // namespace vyl
