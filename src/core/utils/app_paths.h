#pragma once

#include <QString>

namespace vyl {

// The standard folders of the application. Every file path the system uses
// is built from these with QDir, never by joining strings with separators.
class AppPaths {
public:
    // Application-support folder (created on first use).
    static QString supportDir();
    static QString tempDir();
    static QString downloadsDir();
    // The folder of the running executable (the assets lie beside it).
    static QString appDir();

    // supportDir() joined with a file name.
    static QString supportFile(const QString &name);

    // Test hook: point every folder at subfolders of root ("support",
    // "temp", "downloads"). An empty root restores the platform folders.
    static void setTestRoot(const QString &root);
    static QString testRoot();

private:
    AppPaths() = delete;
};

} // namespace vyl
