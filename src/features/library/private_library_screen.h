#pragma once

#include "core/library/library_types.h"
#include "core/library/library_view_rules.h"
#include "features/shared/app_dialog.h"
#include "features/shared/section_page.h"

#include <QList>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vyl {

class LibraryCardModel;
class LibraryCardView;
class SettingsSwitch;
class SettingsTile;
class TvTextField;

// The dialog that creates a category (none given) or edits one: the name,
// the kind of content and the adults-only switch. Its Create / Save action
// does nothing while the name is blank.
class CategoryDialog : public AppDialog {
    Q_OBJECT
public:
    CategoryDialog(const std::optional<PrivateCategory> &category, QWidget *parent);

    // Opens the dialog and waits for its answer (none: cancelled).
    QCoro::Task<std::optional<libview::CategoryChoice>> ask();

    TvTextField *nameField() const { return m_name; }
    PrivateKind kind() const { return m_kind; }
    void setKind(PrivateKind kind);
    SettingsSwitch *adultSwitch() const { return m_adult; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    TvTextField *m_name = nullptr;
    QList<SettingsTile *> m_kinds;
    SettingsSwitch *m_adult = nullptr;
    QPushButton *m_confirm = nullptr;
    PrivateKind m_kind = PrivateKind::Video;
    std::optional<libview::CategoryChoice> m_choice;
};

// The private library's section page: one card per category the active
// profile may see (adults-only ones are hidden in a kids profile), the
// dialogs to create, edit and remove categories, and the way into a
// category's content and its sources. The files themselves are never
// touched.
class PrivateLibraryScreen : public SectionPage {
    Q_OBJECT
public:
    explicit PrivateLibraryScreen(QWidget *parent = nullptr);

    // Starts a new category: the dialog, then the new category's sources.
    void newCategory();
    void editCategory(const QString &id);
    void removeCategory(const QString &id);
    void openCategory(const QString &id);
    // Puts the focus on a category's card.
    void focusCategory(const QString &id);
    void manageSources(const QString &id);
    // The card menu of a row (sources, rename / kind, remove).
    QMenu *openMenu(int row);

    // View state, for tests.
    LibraryCardModel *model() const { return m_model; }
    LibraryCardView *list() const { return m_list; }
    QWidget *emptyPage() const { return m_emptyPage; }
    QPushButton *createFirstButton() const { return m_createFirst; }
    QToolButton *addButton() const { return m_add; }

    bool enterContent() override;

private:
    void rebuild();
    QWidget *buildEmpty();
    QWidget *buildList();

    LibraryCardModel *m_model = nullptr;
    LibraryCardView *m_list = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_emptyPage = nullptr;
    QWidget *m_listPage = nullptr;
    QPushButton *m_createFirst = nullptr;
    QToolButton *m_add = nullptr;
    QList<PrivateCategory> m_shown;
};

} // namespace vyl
