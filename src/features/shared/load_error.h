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

private:
    void build();
    void buildMessage(QVBoxLayout *col, QWidget *inner, const LoadErrorTexts &texts);
    void buildDetails(QVBoxLayout *col, QWidget *inner);
    void buildRetry(QVBoxLayout *col, QWidget *inner);

    LoadFailure m_failure;
    std::function<void()> m_onRetry;
    QLabel *m_title = nullptr;
    QLabel *m_server = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_details = nullptr;
    QToolButton *m_toggle = nullptr;
    QWidget *m_retry = nullptr;
};

} // namespace vyl
