#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace vyl {

// A section page whose screen is not built yet: its title bar (registered
// as the section's app bar) and an empty content area registered under the
// section key, so the shell's focus entry and the remote keys work on it.
// The screen that replaces it keeps the class name and the constructor.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString &sectionKey, const QString &title, QWidget *parent = nullptr);
    ~PlaceholderPage() override;
    QString sectionKey() const { return m_key; }
    QPushButton *appBarButton() const { return m_appBar; }

protected:
    // Back leaves a page that was pushed over another one.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_key;
    QPushButton *m_appBar = nullptr;
};

} // namespace vyl
