#pragma once

#include "core/help/help_source.h"
#include "features/shared/section_page.h"

#include <optional>

class QVBoxLayout;

namespace vyl {

class PageLoader;
class SettingsList;

// What a help load gave: the value, or how it failed.
template <typename T>
struct HelpLoad {
    std::optional<T> value;
    std::optional<HelpFailure> failure;
};

// The topic list of the help, in the interface language. A change of the
// language while the page is open empties the cache and loads the list in
// the new language.
class HilfeScreen : public SectionPage {
    Q_OBJECT
public:
    explicit HilfeScreen(QWidget *parent = nullptr);

    QString language() const { return m_language; }
    PageLoader *loader() const { return m_loader; }
    // Loads the list again in the current language (through the cache).
    void retry();

private:
    void show(const HelpLoad<QList<HelpTopic>> &result);
    void languageChanged();

    QString m_language;
    PageLoader *m_loader = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// One topic: its sections as blocks that the remote steps through.
class HilfeThemaScreen : public SectionPage {
    Q_OBJECT
public:
    HilfeThemaScreen(QString id, QString titel, QWidget *parent = nullptr);

    PageLoader *loader() const { return m_loader; }
    void retry();

private:
    void show(const HelpLoad<QList<HelpSection>> &result);

    QString m_id;
    PageLoader *m_loader = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace vyl
