#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

namespace vyl {

struct AppTheme;

// The five colour worlds of the user interface. Each gives a primary
// colour, a lighter secondary colour and an almost black background; the
// whole interface is one dark theme built from the accent in use.
// Values are compared by index; the name is what settings and profiles store.
class AppAccent {
public:
    enum Value { nova = 0, amber = 1, aurum = 2, lagoon = 3, ember = 4 };

    AppAccent(Value v = aurum) : m_value(v) {}

    // All five accents, in order.
    static QList<AppAccent> values();
    // The accent whose name equals name exactly (case matters); aurum for
    // anything else, including the empty text.
    static AppAccent byName(const QString &name);
    static constexpr Value Default = aurum;

    Value value() const { return m_value; }
    int index() const { return int(m_value); }
    QString name() const;
    // The display label; the same in every language.
    QString label() const;
    QColor primary() const;
    QColor secondary() const;
    QColor background() const;
    // The background moved 6 % (surfaceHigh: 11 %) of the way towards white.
    QColor surface() const;
    QColor surfaceHigh() const;

    // The application theme built from this accent.
    AppTheme theme() const;

    bool operator==(const AppAccent &o) const { return m_value == o.m_value; }
    bool operator!=(const AppAccent &o) const { return m_value != o.m_value; }

    // Moves every colour channel the given fraction of the way towards white.
    static QColor towardsWhite(const QColor &c, double fraction);

private:
    Value m_value;
};

// The look of the home shell: classic lists and grids, or the tile start menu.
// Stored as "klassisch" or "kacheln"; the empty text follows the device.
enum class Optik { klassisch = 0, kacheln = 1 };

QString optikName(Optik o);
// kacheln only for exactly "kacheln", otherwise klassisch.
Optik optikFromText(const QString &text);

// The resolution rules of the effective look: a profile value wins when it is
// set, the device-wide value applies otherwise. ProfileManager applies these
// to the active profile and AppSettings.
namespace look {
// The profile's accent when not empty, else the device's (possibly empty).
QString effectiveAccent(const QString &profileAccent, const QString &deviceAccent);
// The profile's look when not empty, else the device's; "kacheln" -> kacheln.
Optik effectiveOptik(const QString &profileOptik, const QString &deviceOptik);
// Off whenever the performance level is 1 or more; otherwise "an" -> on,
// "aus" -> off, anything else follows the device's glass flag.
bool effectiveGlass(const QString &profileGlass, bool deviceGlass, int leistungsStufe);
// The language code to apply: the profile's when not empty, else the
// device's; empty means the system's language.
QString effectiveLanguage(const QString &profileLanguage, const QString &deviceLanguage);
} // namespace look

} // namespace vyl
