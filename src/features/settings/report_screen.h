#pragma once

#include "features/shared/settings_widgets.h"

class QPlainTextEdit;

namespace vyl {

// The problem report page: what belongs here and what in the support chat,
// an area, a description and whether the end of the log goes along; sends
// once through the report service and then thanks the user.
class ReportScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit ReportScreen(QWidget *parent = nullptr);

    // The areas in the order shown, with their (fixed German) labels.
    static const QList<QPair<QString, QString>> &areas();

    QString area() const { return m_area; }
    bool withLog() const { return m_withLog; }
    bool isSending() const { return m_sending; }
    bool isSent() const { return m_sent; }
    void setArea(const QString &area);
    // Sends the description (nothing when it is blank or a report is on
    // its way).
    void send();

protected:
    void build(SettingsList *list) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildScope(SettingsList *list);
    void buildAreas(SettingsList *list);
    void buildDescription(SettingsList *list);
    void buildSend(SettingsList *list);
    void buildThanks(SettingsList *list);

    QString m_text;
    QString m_area = QStringLiteral("crash");
    bool m_withLog = true;
    bool m_sending = false;
    bool m_sent = false;
    QPlainTextEdit *m_description = nullptr;
    QList<QPushButton *> m_chips;
    QWidget *m_chipRow = nullptr;
};

} // namespace vyl
