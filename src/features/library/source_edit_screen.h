#pragma once

#include "core/library/library_types.h"
#include "core/library/library_view_rules.h"
#include "features/shared/app_dialog.h"
#include "features/shared/section_page.h"

#include <QDeadlineTimer>
#include <QList>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace vyl {

class LibraryCardModel;
class LibraryCardView;
class TvTextField;

// The dialog for a network source: the address (required), the user name
// and the masked password. Add does nothing while the address is blank.
class NetworkDialog : public AppDialog {
    Q_OBJECT
public:
    explicit NetworkDialog(QWidget *parent);

    QCoro::Task<std::optional<libview::NetworkChoice>> ask();

    TvTextField *addressField() const { return m_address; }
    TvTextField *userField() const { return m_user; }
    TvTextField *passwordField() const { return m_password; }
    QPushButton *addButton() const { return m_add; }

private:
    TvTextField *m_address = nullptr;
    TvTextField *m_user = nullptr;
    TvTextField *m_password = nullptr;
    QPushButton *m_add = nullptr;
    std::optional<libview::NetworkChoice> m_choice;
};

// The sources of one library category: adds a folder of this device or a
// network share, tests a source's connection (while it runs, how long it
// may still wait for the server shows under the list; the answer shows
// there and in a notice) and removes sources. Sources are not edited: a
// wrong one is removed and added again. Every change goes to the library
// store at once.
class SourceEditScreen : public SectionPage {
    Q_OBJECT
public:
    explicit SourceEditScreen(QString categoryId, QWidget *parent = nullptr);

    QString categoryId() const { return m_id; }

    void addFolder();
    void addNetwork();
    void testSource(const QString &sourceId);
    void removeSource(const QString &sourceId);

    // View state, for tests.
    LibraryCardModel *model() const { return m_model; }
    LibraryCardView *list() const { return m_list; }
    std::optional<QString> testing() const { return m_testing; }
    std::optional<QString> message() const { return m_message; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QLabel *noSourcesLabel() const { return m_none; }
    QPushButton *folderButton() const { return m_folder; }
    QPushButton *networkButton() const { return m_network; }
    bool showsMissing() const;

    bool enterContent() override;

private:
    friend struct SourceTestRun;
    void rebuild();
    // The last test's message, or how long the running one may still wait.
    void showMessage();
    QWidget *buildAddCard(QWidget *parent);
    void testDone(const QString &sourceId, const std::optional<QString> &failure);

    QString m_id;
    QList<LibrarySource> m_sources;
    std::optional<QString> m_testing;
    std::optional<QString> m_message;
    QString m_messageSource; // whose test the message tells
    QDeadlineTimer m_testEnds; // when the running test ends at the latest
    QTimer *m_waitTick = nullptr;

    QWidget *m_page = nullptr;
    QLabel *m_missing = nullptr;
    LibraryCardModel *m_model = nullptr;
    LibraryCardView *m_list = nullptr;
    QLabel *m_none = nullptr;
    QLabel *m_messageLabel = nullptr;
    QPushButton *m_folder = nullptr;
    QPushButton *m_network = nullptr;
};

} // namespace vyl
