/*
 * Turns one accent into a complete dark theme, made of colour roles, a Qt palette and a style
 * sheet, and works out the scale for TV mode. AppTheme::build takes the base colours from the
 * accent, derives the others with tone and contrast, fills the palette and builds the sheet last.
 * For the sheet, the roles are formatted once into a Palette of strings, which three functions
 * insert into their rules. Roles must therefore be set before the sheet is built, and the order of
 * the three parts decides between rules of equal weight. The UiScale functions stand apart and
 * work only from their arguments.
 */
#include "core/config/app_theme.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace vyl {

// The opacity multiplies the alpha the colour already has, and the result is written on the 0 to
// 255 scale. An opaque colour at 0.34 gives 86.7, rounded to 87; a half transparent one at the
// same opacity gives about 43. The clamp keeps opacities outside 0 to 1 within range.
QString AppTheme::rgba(const QColor &c, double opacity)
{
    const int a = std::clamp(int(std::lround(c.alphaF() * opacity * 255.0)), 0, 255);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(a);
}

// Keeps the hue of the seed, sets the HSL lightness to t percent and treats saturation as an upper
// limit, so a grey seed stays grey. The alpha of the seed is not carried over.
QColor AppTheme::tone(const QColor &seed, double saturation, int t)
{
    float h = 0, s = 0, l = 0;
    seed.toHsl().getHslF(&h, &s, &l);
    // Qt reports a hue of -1 for colours without one. Their saturation is 0, so the replacement
    // hue never shows.
    if (h < 0)
        h = 0;
    return QColor::fromHslF(h, float(std::min<double>(s, saturation)), float(std::clamp(t, 0, 100) / 100.0));
}

// Relative luminance as WCAG defines it: each channel is made linear before weighting. The weights
// add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
double AppTheme::luminance(const QColor &c)
{
    auto channel = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. The ratio runs
// from 1 for equal luminance to 21 for white on black, which is 1.05 / 0.05.
double AppTheme::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

// The colours of the style sheet, as its rules name them.
struct Palette {
    // Digits after p and w give the opacity in percent: p34 is the primary colour at 0.34, w07 is
    // white at 0.07. A new shade needs both a field here and a line in paletteOf, or its rules
    // would receive an empty string.
    QString p;
    QString p16;
    QString p30;
    QString p34;
    QString p40;
    QString p45;
    QString p70;
    QString s;
    QString b;
    QString sf;
    QString sfh;
    QString on;
    QString onP;
    QString w70;
    QString w04;
    QString w07;
    QString w15;
    QString w38;
    QString pHover;
    QString ff;
    QString outline;
};

// Reads only roles that build has already set. The translucent entries keep their alpha instead of
// being mixed with a background, so the same string works on the window, on cards and on dialogs.
Palette paletteOf(const AppTheme &t)
{
    const QColor white(255, 255, 255);
    Palette c;
    c.p = AppTheme::rgba(t.primary);
    c.p16 = AppTheme::rgba(t.primary, 0.16);
    c.p30 = AppTheme::rgba(t.primary, 0.30);
    c.p34 = AppTheme::rgba(t.primary, 0.34);
    c.p40 = AppTheme::rgba(t.primary, 0.40);
    c.p45 = AppTheme::rgba(t.primary, 0.45);
    c.p70 = AppTheme::rgba(t.primary, 0.70);
    c.s = AppTheme::rgba(t.secondary);
    c.b = AppTheme::rgba(t.background);
    c.sf = AppTheme::rgba(t.surface);
    c.sfh = AppTheme::rgba(t.surfaceHigh);
    c.on = AppTheme::rgba(t.onSurface);
    c.onP = AppTheme::rgba(t.onPrimary);
    c.w70 = AppTheme::rgba(white, 0.70);
    c.w04 = AppTheme::rgba(white, 0.04);
    c.w07 = AppTheme::rgba(white, 0.07);
    c.w15 = AppTheme::rgba(white, 0.15);
    c.w38 = AppTheme::rgba(white, 0.38);
    // p at 34 % over p is p: the filled button shows hover by lightening and
    // focus by its frame alone, so its label keeps its contrast.
    c.pHover = AppTheme::rgba(AppAccent::towardsWhite(t.primary, 0.12));
    c.ff = AppTheme::rgba(t.focusFrame);
    c.outline = AppTheme::rgba(t.outline);
    return c;
}

// The windows, cards, bars, drawer, snack bars, dialogs, menus and text fields.
QString frameSheet(const Palette &c)
{
    // In the two navigation bars :checked and :focus weigh the same, so the later :focus rule wins
    // and a button in both states takes the frame colour. The rule naming both states then gives
    // it the stronger p45 background, which keeps it apart from a button that is merely focused.
    QString css;
    css += QStringLiteral("QWidget { color: %1; }\n").arg(c.on);
    css += QStringLiteral("QMainWindow, QStackedWidget#vylNavigation { background-color: %1; }\n").arg(c.b);
    css += QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; }\n")
               .arg(c.sfh, c.on, c.p45);

    // The selectors in brackets match the dynamic property vylRole. Qt evaluates it when the
    // widget is polished, so a role changed later shows only after the style has been applied
    // again.
    css += QStringLiteral("QLabel[vylRole=\"headline\"] { color: %1; font-size: 34pt; font-weight: 600; }\n"
                          "QLabel[vylRole=\"subtle\"] { color: %2; }\n")
               .arg(c.s, c.w70);
    // Cards.
    css += QStringLiteral("QFrame[vylRole=\"card\"] { background-color: %1; border: 1px solid %2; "
                          "border-radius: 14px; }\n")
               .arg(c.sf, c.p34);
    // Top bar.
    css += QStringLiteral("QWidget[vylRole=\"topbar\"] { background-color: %1; border: none; "
                          "border-bottom: 1.4px solid %2; }\n")
               .arg(c.b, c.p45);
    // Bottom navigation bar.
    css += QStringLiteral("QWidget[vylRole=\"bottombar\"] { background-color: %1; }\n"
                          "QWidget[vylRole=\"bottombar\"] QToolButton { color: %2; font-size: 12pt; "
                          "font-weight: 400; background: transparent; border: 2px solid transparent; "
                          "border-radius: 12px; padding: 2px 8px; }\n"
                          "QWidget[vylRole=\"bottombar\"] QToolButton:checked { color: %3; font-weight: 600; "
                          "background-color: %4; }\n"
                          "QWidget[vylRole=\"bottombar\"] QToolButton:focus { color: %6; background-color: %5; "
                          "border-color: %6; }\n"
                          "QWidget[vylRole=\"bottombar\"] QToolButton:checked:focus { background-color: %7; }\n")
               .arg(c.sf, c.w70, c.s, c.p30, c.p34, c.ff, c.p45);
    // Navigation rail.
    css += QStringLiteral("QWidget[vylRole=\"rail\"] { background-color: %1; }\n"
                          "QWidget[vylRole=\"rail\"] QToolButton { color: %2; background: transparent; "
                          "border: 2px solid transparent; border-radius: 14px; padding: 4px; }\n"
                          "QWidget[vylRole=\"rail\"] QToolButton:checked { color: %3; font-weight: 600; "
                          "background-color: %4; }\n"
                          "QWidget[vylRole=\"rail\"] QToolButton:focus { color: %6; background-color: %5; "
                          "border-color: %6; }\n"
                          "QWidget[vylRole=\"rail\"] QToolButton:checked:focus { background-color: %7; }\n")
               .arg(c.sf, c.w70, c.s, c.p30, c.p34, c.ff, c.p45);
    // Side drawer.
    css += QStringLiteral("QWidget[vylRole=\"drawer\"] { background-color: %1; border: none; "
                          "border-right: 1.4px solid %2; }\n")
               .arg(c.sf, c.p45);
    // Snack bars.
    css += QStringLiteral("QWidget[vylRole=\"snackbar\"] { background-color: %1; border: 1px solid %2; "
                          "border-radius: 12px; color: white; padding: 10px 14px; }\n"
                          "QWidget[vylRole=\"snackbar\"] QLabel { color: white; background: transparent; }\n")
               .arg(c.sfh, c.p45);
    // Dialogs and pop-up menus.
    css += QStringLiteral("QDialog { background-color: %1; border: 1px solid %2; border-radius: 18px; }\n")
               .arg(c.sfh, c.p45);
    // One arg call with several strings replaces every occurrence of each marker, so the menu and
    // the list of a combo box share their four colours.
    css += QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; border-radius: 12px; "
                          "padding: 6px; }\n"
                          "QMenu::item { padding: 6px 18px; border-radius: 8px; }\n"
                          "QMenu::item:selected { background-color: %3; color: %4; }\n"
                          "QComboBox QAbstractItemView { background-color: %1; border: 1px solid %2; "
                          "selection-background-color: %3; selection-color: %4; }\n")
               .arg(c.sfh, c.p40, c.p16, c.s);
    // Text fields.
    css += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox { "
                          "background-color: %1; border: 1px solid %2; border-radius: 12px; padding: 6px 10px; "
                          "selection-background-color: %3; }\n"
                          "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, "
                          "QDoubleSpinBox:focus, QComboBox:focus { border: 2px solid %4; }\n")
               .arg(c.w04, c.p34, c.p45, c.p);
    return css;
}

// The buttons.
QString buttonSheet(const Palette &c)
{
    QString css;
    // Buttons: outlined by default, filled, segment and text variants by
    // role. The focused state widens the border to 2 px in the frame colour
    // and takes 1 px off the padding, so the label never moves; its label
    // turns to the frame colour too, which reads on the focus overlay also
    // where a focus ring's light lies beneath.
    // The frame is the focus mark: "outline: none" keeps the style from
    // drawing a second rectangle around the label of a focused button.
    css += QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                          "border-radius: 18px; padding: 8px 18px; outline: none; }\n"
                          "QPushButton:hover { background-color: %3; }\n"
                          "QPushButton:focus { color: %7; background-color: %3; border: 2px solid %7; "
                          "padding: 7px 17px; }\n"
                          "QPushButton:pressed { background-color: %4; }\n"
                          "QPushButton:disabled { color: %5; border-color: %6; }\n")
               .arg(c.s, c.p70, c.p34, c.p45, c.w38, c.w15, c.ff);
    // The 2 px border is always there but transparent, so focus merely colours it. With 7 px and
    // 17 px of padding the sums are 9 and 19, the same as 1 plus 8 and 1 plus 18 in the outlined
    // button. As :focus follows :hover, a focused button keeps the plain primary colour under the
    // mouse.
    css += QStringLiteral("QPushButton[vylRole=\"filled\"] { color: %1; background-color: %2; "
                          "border: 2px solid transparent; padding: 7px 17px; font-weight: 600; }\n"
                          "QPushButton[vylRole=\"filled\"]:hover { background-color: %3; }\n"
                          "QPushButton[vylRole=\"filled\"]:focus { background-color: %2; border-color: %6; }\n"
                          "QPushButton[vylRole=\"filled\"]:disabled { color: %4; background-color: %5; }\n")
               .arg(c.onP, c.p, c.pHover, c.w38, c.w15, c.ff);
    // A role selector weighs as much as QPushButton:focus and comes later, so its label colour and
    // padding would win over the focus look. The :focus rule here restates both: 9 plus 2 px
    // equals the unfocused 10 plus 1. The checked rule recolours the border, hence the separate
    // rule that gives a checked and focused segment its frame back.
    css += QStringLiteral("QPushButton[vylRole=\"segment\"] { color: %1; border-radius: 10px; "
                          "padding: 8px 10px; }\n"
                          "QPushButton[vylRole=\"segment\"]:focus { color: %4; padding: 7px 9px; }\n"
                          "QPushButton[vylRole=\"segment\"]:checked { color: %2; background-color: %3; "
                          "border-color: %3; font-weight: 600; }\n"
                          "QPushButton[vylRole=\"segment\"]:checked:focus { border-color: %4; }\n")
               .arg(c.s, c.onP, c.p, c.ff);
    // Only label and border are restated for focus. This variant sets no background, so the hover
    // and focus overlays of the general button rules still apply to it.
    css += QStringLiteral("QPushButton[vylRole=\"text\"] { color: %1; border: 2px solid transparent; "
                          "padding: 7px 17px; }\n"
                          "QPushButton[vylRole=\"text\"]:focus { color: %2; border-color: %2; }\n")
               .arg(c.s, c.ff);
    // Buttons inside the navigation bars keep their look from frameSheet although these rules come
    // later, because selectors that also name the bar weigh more.
    css += QStringLiteral("QToolButton { background: transparent; border: 2px solid transparent; "
                          "border-radius: 12px; padding: 2px; outline: none; }\n"
                          "QToolButton:hover { background-color: %1; }\n"
                          "QToolButton:focus { background-color: %1; border-color: %2; }\n")
               .arg(c.p34, c.ff);
    return css;
}

// Switches, check boxes, list rows, dividers, progress indicators and scroll bars.
QString controlSheet(const Palette &c)
{
    // Several sizes here depend on each other. A radio indicator is 18 px plus a 2 px border on
    // both sides, 22 in all, so a radius of 11 makes it round. The slider handle reaches 5 px
    // beyond the 4 px groove above and below, which makes it 14 px high, equal to its width and
    // twice its radius. For vertical dividers the second rule lifts the 1 px height limit of the
    // shared rule and limits the width instead.
    QString css;
    // Switches and check boxes.
    css += QStringLiteral("QCheckBox, QRadioButton { spacing: 8px; padding: 2px; border-radius: 8px; "
                          "border: 2px solid transparent; outline: none; }\n"
                          "QCheckBox:focus, QRadioButton:focus { background-color: %1; border-color: %4; }\n"
                          "QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; "
                          "border: 2px solid %2; border-radius: 5px; background: transparent; }\n"
                          "QRadioButton::indicator { border-radius: 11px; }\n"
                          "QCheckBox::indicator:checked, QRadioButton::indicator:checked { "
                          "background-color: %3; border-color: %3; }\n")
               .arg(c.p34, c.outline, c.p, c.ff);
    // List rows.
    css += QStringLiteral("QListView, QTreeView, QTableView { background-color: transparent; border: none; "
                          "outline: none; }\n"
                          "QListView::item:selected, QTreeView::item:selected, QTableView::item:selected { "
                          "color: %1; background-color: %2; }\n"
                          "QListView::item:focus, QTreeView::item:focus { background-color: %3; }\n")
               .arg(c.s, c.p16, c.p34);
    // Dividers (horizontal and vertical lines).
    css += QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { background-color: %1; "
                          "border: none; max-height: 1px; margin: 0px; }\n"
                          "QFrame[frameShape=\"5\"] { max-height: 16777215px; max-width: 1px; }\n")
               .arg(c.w07);
    // Progress indicators.
    css += QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 3px; "
                          "text-align: center; }\n"
                          "QProgressBar::chunk { background-color: %2; border-radius: 3px; }\n"
                          "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
                          "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }\n"
                          "QSlider::handle:horizontal { background: %2; width: 14px; margin: -5px 0; "
                          "border-radius: 7px; }\n")
               .arg(c.w15, c.p);
    // Scroll bars.
    css += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; }\n"
                          "QScrollBar:horizontal { background: transparent; height: 10px; }\n"
                          "QScrollBar::handle { background: %1; border-radius: 5px; min-height: 24px; "
                          "min-width: 24px; }\n"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
               .arg(c.w15);
    return css;
}

// frameSheet has to come first. Its general QWidget colour weighs as much as the plain QPushButton
// rule, and between equals the later one wins, so in reverse order buttons would lose their own
// label colour.
QString buildStyleSheet(const AppTheme &t)
{
    const Palette c = paletteOf(t);
    return frameSheet(c) + buttonSheet(c) + controlSheet(c);
}

} // namespace

AppTheme AppTheme::build(const AppAccent &accent)
{
    AppTheme t;
    t.accent = accent;
    t.primary = accent.primary();
    t.secondary = accent.secondary();
    t.background = accent.background();
    t.surface = accent.surface();
    t.surfaceHigh = accent.surfaceHigh();
    // The remaining roles follow a dark tonal scheme seeded by the primary.
    // Text on the primary colour: white on the darker primaries (nova,
    // ember), a dark tone on the light ones (aurum, lagoon).
    const QColor darkOnPrimary = tone(t.primary, 1.0, 5);
    // The better contrast wins, and a tie goes to white. For a primary of luminance 0.50, white
    // reaches 1.05 / 0.55, about 1.9, while a dark tone of luminance 0.005 reaches 0.55 / 0.055,
    // which is 10, so the dark tone is taken.
    t.onPrimary =
        contrast(Qt::white, t.primary) >= contrast(darkOnPrimary, t.primary) ? QColor(Qt::white) : darkOnPrimary;
    // The low saturation limits leave just a hint of the accent in these near greys; the lightness
    // steps of 90, 80 and 60 rank text, secondary text and outlines.
    t.onSurface = tone(t.primary, 0.08, 90);
    t.onSurfaceVariant = tone(t.primary, 0.12, 80);
    t.outline = tone(t.primary, 0.08, 60);
    t.error = QColor(0xFF, 0xB4, 0xAB);
    // The alpha is set on the copy, so the primary colour itself stays opaque for the palette and
    // the sheet.
    t.focus = t.primary;
    t.focus.setAlphaF(0.34f);
    t.focusFrame = QColor(Qt::white);

    QPalette &pal = t.palette;
    // QPalette::All writes the active, inactive and disabled groups at once. The settings for
    // disabled widgets must therefore come after these calls, or they would be overwritten.
    auto all = [&pal](QPalette::ColorRole role, const QColor &c) { pal.setColor(QPalette::All, role, c); };
    all(QPalette::Window, t.background);
    all(QPalette::WindowText, t.onSurface);
    all(QPalette::Base, t.surface);
    all(QPalette::AlternateBase, t.surfaceHigh);
    all(QPalette::Text, t.onSurface);
    all(QPalette::Button, t.surface);
    all(QPalette::ButtonText, t.onSurface);
    all(QPalette::BrightText, t.error);
    all(QPalette::Highlight, t.primary);
    all(QPalette::HighlightedText, t.onPrimary);
    all(QPalette::Link, t.secondary);
    all(QPalette::LinkVisited, t.secondary);
    all(QPalette::ToolTipBase, t.surfaceHigh);
    all(QPalette::ToolTipText, t.onSurface);
    QColor placeholder = t.onSurface;
    placeholder.setAlphaF(0.6f);
    all(QPalette::PlaceholderText, placeholder);
    all(QPalette::Light, AppAccent::towardsWhite(t.background, 0.20));
    all(QPalette::Midlight, t.surfaceHigh);
    all(QPalette::Mid, t.surface);
    // A factor of 150 divides the brightness by 1.5, so a value of 30 becomes 20.
    all(QPalette::Dark, t.background.darker(150));
    all(QPalette::Shadow, QColor(0, 0, 0));
    QColor disabled = t.onSurface;
    disabled.setAlphaF(0.38f);
    // Only the disabled group is changed; active and inactive widgets keep the full text colour
    // set above.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, disabled);
    pal.setColor(QPalette::Disabled, QPalette::Highlight, t.surfaceHigh);

    // Has to stay the last step, because the sheet is made from the finished roles and does not
    // follow later changes to them.
    t.styleSheet = buildStyleSheet(t);
    return t;
}

// The ratio of the screen height to the design height: a screen twice as high gives 2.0. An
// unknown height, passed as zero or less, leaves the size unchanged.
double UiScale::tvFactor(int screenHeightPixels)
{
    if (screenHeightPixels <= 0)
        return 1.0;
    return double(screenHeightPixels) / TvDesignHeight;
}

// The system already scales by its own ratio, so that share is divided out: a TV factor of 2.0 on
// a system ratio of 1.5 leaves about 1.33. An empty result means that no further scaling is
// needed. Writing the test as !(systemRatio > 0) also turns away NaN, which a comparison with <=
// would let through.
std::optional<double> UiScale::extraFactor(bool tvMode, int screenHeightPixels, double systemRatio)
{
    if (!tvMode || screenHeightPixels <= 0 || !(systemRatio > 0))
        return std::nullopt;
    const double extra = tvFactor(screenHeightPixels) / systemRatio;
    // Differences below one percent count as none: 2.0 / 1.99 is about 1.005 and gives an empty
    // result.
    if (std::abs(extra - 1.0) < 0.01)
        return std::nullopt;
    return extra;
}

// Reads the flag straight from the raw JSON, so no AppSettings object is needed. Broken JSON, a
// root that is not an object, a missing key and a value that is not a boolean, such as the string
// "true", all give false.
bool UiScale::storedTvMode(const QByteArray &settingsJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(settingsJson);
    return doc.isObject() && doc.object().value(QLatin1String("tvMode")).toBool(false);
}

} // namespace vyl
