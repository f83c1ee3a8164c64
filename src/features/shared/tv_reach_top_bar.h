#pragma once

#include <QString>
#include <QWidget>

namespace vyl {

// Lets Up at the top of a page's content reach the page's search field and
// app bar (as registered under the section key). Up on the search field
// always goes to the app bar and is consumed, even when no app bar exists.
class TvReachTopBar : public QWidget {
    Q_OBJECT
public:
    TvReachTopBar(const QString &sectionKey, QWidget *child, QWidget *parent = nullptr);

    QString sectionKey() const { return m_key; }
    QWidget *child() const { return m_child; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_key;
    QWidget *m_child = nullptr;
};

} // namespace vyl
