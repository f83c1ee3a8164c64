#pragma once

#include "core/storage/folder_listing.h"
#include "core/storage/speicher_orte.h"
#include "features/shared/settings_widgets.h"

#include <QStringList>
#include <optional>

namespace vyl {

// The common part of the file and folder browsers: the shown folder, its
// listing and the list of entries (parent, subfolders, files) that wraps
// around with Up and Down. A browser closes with the chosen full path as
// its value, or with none through Back.
class BrowserPage : public SettingsPage {
    Q_OBJECT
public:
    BrowserPage(const QString &key, const QString &title, QWidget *parent = nullptr);

    // Lists folder and shows it (an unreadable one with the notice).
    void openFolder(const QString &folder);
    std::optional<QString> shownFolder() const;
    const FolderListing &listing() const { return m_listing; }
    // Closes the page with path as its value.
    void choose(const QString &path);

protected:
    // The path line and the error line.
    void addHeader(SettingsList *list);
    // The wrapping list: parent, subfolders, files (enabled or not), or the
    // empty text.
    void addEntries(SettingsList *list, bool filesEnabled, const QString &emptyText);
    QPushButton *chip(const QString &icon, const QString &text, QWidget *parent);
    // Focus to the first control of the new folder: the folder choice when
    // there is one, else the parent entry or the first entry.
    void focusStart();

    QStringList m_extensions;
    FolderListing m_listing;
    bool m_shown = false;
};

// Picks a file with one of a few extensions or, in folder mode, a folder.
class FileBrowserScreen : public BrowserPage {
    Q_OBJECT
public:
    FileBrowserScreen(QStringList extensions, const QString &title, bool pickFolder, QWidget *parent = nullptr);

    const QStringList &roots() const { return m_roots; }

protected:
    void build(SettingsList *list) override;

private:
    QStringList m_roots;
    bool m_pickFolder = false;
};

// Picks a folder, with the storage places as chips and a rescan.
class DirectoryBrowserScreen : public BrowserPage {
    Q_OBJECT
public:
    explicit DirectoryBrowserScreen(std::optional<QString> initialPath = std::nullopt, QWidget *parent = nullptr);

    bool isSearching() const { return m_searching; }
    const QList<SpeicherOrt> &places() const { return m_places; }
    // Searches the storage places again (the shown folder stays).
    void rescan();

protected:
    void build(SettingsList *list) override;

private:
    QWidget *buildChips(QWidget *parent);

    QList<SpeicherOrt> m_places;
    bool m_searching = false;
    QPushButton *m_thisOne = nullptr;
};

} // namespace vyl
