/*
 * Turns an accent's index into its names and colours through one constant table, and lightens the
 * background for the surfaces. The functions in look choose between profile and device values;
 * they read no settings themselves, so the caller passes both in.
 */
#include "core/config/app_accent.h"

#include "core/config/app_theme.h"

#include <algorithm>

namespace vyl {

namespace {
struct AccentData {
    const char *name;
    const char *label;
    QRgb primary;
    QRgb secondary;
    QRgb background;
};

// The row order must equal the order of AppAccent::Value, because the accessors index this table
// with m_value. Colours are 0xAARRGGBB; the leading FF makes them opaque.
constexpr AccentData kAccents[] = {
    {"nova", "Nova", 0xFF7C4DFF, 0xFFB388FF, 0xFF0A0A16},
    {"amber", "Amber", 0xFFFF7A18, 0xFFFFB067, 0xFF120C06},
    {"aurum", "Aurum", 0xFFE8B54B, 0xFFF5D48A, 0xFF12100A},
    {"lagoon", "Lagoon", 0xFF00C2C7, 0xFF6FE3E6, 0xFF061214},
    {"ember", "Ember", 0xFFE23E57, 0xFFFF8095, 0xFF140608},
};
} // namespace

QList<AppAccent> AppAccent::values()
{
    return {AppAccent(nova), AppAccent(amber), AppAccent(aurum), AppAccent(lagoon), AppAccent(ember)};
}

AppAccent AppAccent::byName(const QString &name)
{
    // The 5 is the number of rows in kAccents; a new accent needs a row, an enum value, an entry
    // in values() and a higher bound here.
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(kAccents[i].name))
            return AppAccent(Value(i));
    return AppAccent(Default);
}

QString AppAccent::name() const { return QLatin1String(kAccents[m_value].name); }
QString AppAccent::label() const { return QLatin1String(kAccents[m_value].label); }
QColor AppAccent::primary() const { return QColor::fromRgba(kAccents[m_value].primary); }
QColor AppAccent::secondary() const { return QColor::fromRgba(kAccents[m_value].secondary); }
QColor AppAccent::background() const { return QColor::fromRgba(kAccents[m_value].background); }

QColor AppAccent::towardsWhite(const QColor &c, double fraction)
{
    // Adds a share of the distance to 1.0: nova's red of 10 (of 255) at 0.06 becomes 10 + 245 *
    // 0.06, about 25. Alpha stays as it is.
    auto move = [fraction](double v) { return std::clamp(v + (1.0 - v) * fraction, 0.0, 1.0); };
    return QColor::fromRgbF(float(move(c.redF())), float(move(c.greenF())), float(move(c.blueF())), c.alphaF());
}

QColor AppAccent::surface() const { return towardsWhite(background(), 0.06); }
QColor AppAccent::surfaceHigh() const { return towardsWhite(background(), 0.11); }

AppTheme AppAccent::theme() const { return AppTheme::build(*this); }

QString optikName(Optik o) { return o == Optik::kacheln ? QStringLiteral("kacheln") : QStringLiteral("klassisch"); }

Optik optikFromText(const QString &text)
{
    return text == QLatin1String("kacheln") ? Optik::kacheln : Optik::klassisch;
}

namespace look {

QString effectiveAccent(const QString &profileAccent, const QString &deviceAccent)
{
    return profileAccent.isEmpty() ? deviceAccent : profileAccent;
}

Optik effectiveOptik(const QString &profileOptik, const QString &deviceOptik)
{
    // Only an empty profile text falls back to the device; an unknown one is still chosen and
    // yields klassisch.
    return optikFromText(profileOptik.isEmpty() ? deviceOptik : profileOptik);
}

bool effectiveGlass(const QString &profileGlass, bool deviceGlass, int leistungsStufe)
{
    if (leistungsStufe >= 1)
        return false;
    if (profileGlass == QLatin1String("an"))
        return true;
    if (profileGlass == QLatin1String("aus"))
        return false;
    // Reached for the empty text and also for other spellings such as "An", as the comparisons are
    // case-sensitive.
    return deviceGlass;
}

QString effectiveLanguage(const QString &profileLanguage, const QString &deviceLanguage)
{
    return profileLanguage.isEmpty() ? deviceLanguage : profileLanguage;
}

} // namespace look

} // namespace vyl
