#pragma once

#include <QFont>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The reseller branding shipped beside the executable: "assets/branding.json"
// and the optional images "assets/brand/logo.png" and "assets/brand/bg.png".
// Filled once by load() at start; without a file every value keeps its
// default and the application shows its own name.
class Branding {
public:
    static Branding &instance();

    // Reads "assets/branding.json". Never fails: a read or format error stops
    // the reading there; fields read before keep their values.
    QCoro::Task<void> load();
    // The same, synchronously, from a JSON text (what load() does after reading).
    void loadFromText(const QByteArray &json);

    QString appName = QStringLiteral("Vyl");
    QString tagline = defaultTagline();
    QString hiddenDomain;
    int resellerId = 0;
    bool lockDomain = false;
    bool hasLogo = false;
    bool hasBackground = false;
    QString accent;
    QString tmdb;
    bool glass = false;
    QString font;
    QString updateSection;

    static QString defaultTagline();

    // The font family for the font keyword: "serif" Georgia, "mono" Consolas,
    // "schmal" Arial Narrow, "hand" Segoe Script; none means the default font.
    std::optional<QString> fontFamily() const;
    // The branded font: the family of fontFamily() with a style hint, so the
    // font system substitutes a similar face where that family is missing.
    // None when the branding names no font.
    std::optional<QFont> brandFont() const;

    // The update section the update check reads ("windows" when empty).
    QString effectiveUpdateSection() const;

    // The assets folder ("assets" beside the executable) and the images in it.
    static QString assetsDir();
    static QString assetPath(const QString &relative);
    QString logoPath() const { return assetPath(QStringLiteral("brand/logo.png")); }
    QString backgroundPath() const { return assetPath(QStringLiteral("brand/bg.png")); }

    // Test hooks: another assets folder (empty restores the default) and the
    // defaults again.
    static void setAssetsDirForTest(const QString &dir);
    static void resetForTest();

private:
    Branding() = default;
};

} // namespace vyl
