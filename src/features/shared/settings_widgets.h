#pragma once

#include "features/shared/section_page.h"

#include <QColor>
#include <QPushButton>
#include <QScrollArea>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace vyl {

class BusySpinner;

class L;

// One entry of a settings list: a card with an icon, the title in
// semi-bold, a subtitle and a chevron. Click, Select or Enter activates it.
// A chosen segment shows its label bold: the segment keeps the room for the
// bold label (and the focused frame), so the chosen one is never cut short.
void keepRoomForChosenLabel(QPushButton *segment);

class SettingsTile : public QPushButton {
    Q_OBJECT
public:
    SettingsTile(const QString &iconName, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString &text);
    void setIconName(const QString &iconName);
    // Draws the icon in this colour (invalid: the text colour).
    void setIconColor(const QColor &color);
    // Limits the subtitle to one line cut with an ellipsis (else it wraps).
    void setSingleLine(bool on);
    // Shows a short text (an emoji) of the given pixel size in place of the icon.
    void setSymbol(const QString &text, int pixelSize);
    // Hides the chevron (rows that act in place).
    void setChevron(bool on);
    // Shows widget in place of the icon (a profile's avatar).
    void setLeading(QWidget *widget);
    // While busy a turning spinner stands in place of the icon; the row keeps
    // the focus (its page decides what a click does meanwhile).
    void setBusy(bool on);
    bool isBusy() const;
    // Left hands the focus to the navigation rail first (the settings menu).
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintIcons();
    void elide();

    QString m_iconName;
    QColor m_iconColor;
    QString m_subtitleText;
    bool m_singleLine = false;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_chevron = nullptr;
    BusySpinner *m_spinner = nullptr; // made when the row first waits
    bool m_leading = false;
};

// A switch row: icon, title, a subtitle that describes the current state and
// the switch. Click, Select, Enter or Space flips it; toggled() reports it.
class SettingsSwitch : public QPushButton {
    Q_OBJECT
public:
    SettingsSwitch(const QString &iconName, const QString &title, const QString &subtitle, bool on,
                   QWidget *parent = nullptr);

    QString subtitle() const;
    void setSubtitle(const QString &text);
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_subtitle = nullptr;
    QLabel *m_title = nullptr;
};

// Small muted text of a settings page (a hint above or below its rows).
QLabel *settingsNote(const QString &text, QWidget *parent = nullptr);

// The scrolling column of a settings page. Rows are wrapped in a focus ring.
class SettingsList : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsList(QWidget *parent = nullptr);
    ~SettingsList() override;

    // Adds a focusable row inside a focus ring; returns the row.
    template <typename T>
    T *addRow(T *row, int indent = 0)
    {
        addFocusable(row, indent);
        return row;
    }
    QLabel *addHeading(const QString &text);
    // Small muted text (alignment: Qt::AlignLeft or Qt::AlignHCenter).
    QLabel *addNote(const QString &text, Qt::Alignment alignment = Qt::AlignLeft);
    void addWidget(QWidget *widget);
    void addSpacing(int px);
    QWidget *body() const { return m_body; }
    // Up and Down wrap around the list's controls (Down on the last goes to
    // the first); with leaveUpFirst, Up on the first control first tries to
    // leave the list upwards (to the page's app bar).
    void wrapFocus(bool leaveUpFirst);

private:
    void addFocusable(QWidget *row, int indent);
    void bringIntoView(QWidget *focus);

    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// The base of the settings pages: a section page whose title bar is a back
// control and whose list is built by build() and rebuilt by rebuild(),
// keeping the focus on the row of the same name.
class SettingsPage : public SectionPage {
    Q_OBJECT
public:
    SettingsPage(const QString &key, const QString &title, QWidget *parent = nullptr);
    // A title from the text table: it follows a change of the language.
    SettingsPage(const QString &key, QString (L::*title)() const, QWidget *parent = nullptr);

    // Builds the list again (the summaries show the current values). The
    // focus stays on the row of the same name, else goes to the fallback.
    void rebuild(const QString &fallbackFocus = {});
    // The same from the event loop: for code that resumes when a page it
    // opened closed, which also happens while the whole window is torn down
    // (the queued call is dropped with this page).
    void rebuildSoon();
    // rebuildSoon, then the focus goes to the row of that name (a page that
    // comes back from a page it opened).
    void rebuildFocusing(const QString &name);
    SettingsList *list() const { return m_list; }
    // The row of the given object name in the current list, or nullptr.
    template <typename T = QWidget>
    T *row(const QString &name) const
    {
        return m_list ? m_list->findChild<T *>(name) : nullptr;
    }

protected:
    virtual void build(SettingsList *list) = 0;
    // Back in the title bar: closes the page (the menu overrides it).
    virtual void goBack();

private:
    SettingsList *m_list = nullptr;
};

// Pushes page (made by the route table) above the current screen and
// completes when it is closed (none without a page stack; the page is then
// deleted).
QCoro::Task<std::optional<QVariant>> openSettingsPage(QWidget *from, QWidget *page);

} // namespace vyl
