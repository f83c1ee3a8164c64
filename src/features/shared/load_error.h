#pragma once

#include "core/shell/load_failure.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vyl {

// The panel a list page shows in place of its content when loading from
// the provider failed: no network path to the server or another failure,
// the server in use, the error's details (selectable) and a retry button.
// When the provider refused the login, a second button opens the access
// data of the active playlist.
class LoadError : public QWidget {
    Q_OBJECT
public:
    LoadError(std::exception_ptr error, std::function<void()> onRetry, QWidget *parent = nullptr);
    LoadError(LoadFailure failure, std::function<void()> onRetry, QWidget *parent = nullptr);

    const LoadFailure &failure() const { return m_failure; }
    // For tests: the texts shown.
    QString titleText() const;
    QString serverText() const;
    QString bodyText() const;      // the DNS hint or the error text
    QString detailsText() const;   // the technical details (collapsed at first)
    bool detailsExpanded() const;
    void setDetailsExpanded(bool on);
    QWidget *retryButton() const { return m_retry; }
    // The button that opens the access data (nullptr unless the provider
    // refused the login).
    QWidget *accessButton() const { return m_access; }
    // Where the remote control enters the panel: the access data when the
    // provider refused the login (trying again would not help), else retry.
    QWidget *focusButton() const { return m_access ? m_access : m_retry; }

private:
    void build();
    void buildMessage(QVBoxLayout *col, QWidget *inner, const LoadErrorTexts &texts);
    void buildDetails(QVBoxLayout *col, QWidget *inner);
    void buildButtons(QVBoxLayout *col, QWidget *inner, bool loginRefused);

    LoadFailure m_failure;
    std::function<void()> m_onRetry;
    QLabel *m_title = nullptr;
    QLabel *m_server = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_details = nullptr;
    QToolButton *m_toggle = nullptr;
    QWidget *m_retry = nullptr;
    QWidget *m_access = nullptr;
};

} // namespace vyl
