#pragma once

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vyl::test {

// A temporary data folder with the settings reset to defaults and an
// in-memory key.
struct SettingsFixture {
    TempAppFolder app;
    AppSettings &s = AppSettings::instance();

    explicit SettingsFixture(std::shared_ptr<SecretBox> box = SecretBox::randomInMemory())
    {
        AppSettings::resetForTest(std::move(box));
    }
    ~SettingsFixture()
    {
        app.waitForWrites(); // a save still running belongs to this folder
        AppSettings::resetForTest();
    }

    void put(const QByteArray &json) const { app.put("settings.json", json); }
    void load() { test::await(s.load()); }
    // Reloads from disk as a new start would, with the given (or same) key.
    void restart(std::shared_ptr<SecretBox> box = nullptr)
    {
        AppSettings::resetForTest(box ? box : s.secretBox());
        load();
    }
    bool fileExists() const { return QFile::exists(app.file("settings.json")); }
    QByteArray raw() const { return app.read("settings.json"); }
    QJsonObject json() const { return QJsonDocument::fromJson(raw()).object(); }
    QString crashLog() const { return crashLogText(); }
};

} // namespace vyl::test
