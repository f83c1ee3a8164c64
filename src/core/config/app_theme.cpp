#include "core/config/app_theme.h"

#include <algorithm>

namespace vyl {

QString AppTheme::rgba(const QColor &c, double opacity)
{
    const int a = std::clamp(int(std::lround(c.alphaF() * opacity * 255.0)), 0, 255);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(a);
}

QColor AppTheme::tone(const QColor &seed, double saturation, int t)
{
    float h = 0, s = 0, l = 0;
    seed.toHsl().getHslF(&h, &s, &l);
    if (h < 0)
        h = 0;
    return QColor::fromHslF(h, float(std::min<double>(s, saturation)), float(std::clamp(t, 0, 100) / 100.0));
}

namespace {

QString buildStyleSheet(const AppTheme &t)
{
    const QColor white(255, 255, 255);
    const QString p = AppTheme::rgba(t.primary);
    const QString p16 = AppTheme::rgba(t.primary, 0.16);
    const QString p30 = AppTheme::rgba(t.primary, 0.30);
    const QString p34 = AppTheme::rgba(t.primary, 0.34);
    const QString p40 = AppTheme::rgba(t.primary, 0.40);
    const QString p45 = AppTheme::rgba(t.primary, 0.45);
    const QString p70 = AppTheme::rgba(t.primary, 0.70);
    const QString s = AppTheme::rgba(t.secondary);
    const QString b = AppTheme::rgba(t.background);
    const QString sf = AppTheme::rgba(t.surface);
    const QString sfh = AppTheme::rgba(t.surfaceHigh);
    const QString on = AppTheme::rgba(t.onSurface);
    const QString onP = AppTheme::rgba(t.onPrimary);
    const QString w70 = AppTheme::rgba(white, 0.70);
    const QString w04 = AppTheme::rgba(white, 0.04);
    const QString w07 = AppTheme::rgba(white, 0.07);
    const QString w15 = AppTheme::rgba(white, 0.15);
    const QString w38 = AppTheme::rgba(white, 0.38);
    // The filled button with the focus overlay: p at 34 % over p is p, so the
    // focused filled button is lightened instead to stay distinguishable.
    const QString pFocus = AppTheme::rgba(AppAccent::towardsWhite(t.primary, 0.25));

    QString css;
    css += QStringLiteral("QWidget { color: %1; }\n").arg(on);
    css += QStringLiteral("QMainWindow, QStackedWidget#vylNavigation { background-color: %1; }\n").arg(b);
    css += QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; }\n").arg(sfh, on, p45);

    css += QStringLiteral("QLabel[vylRole=\"headline\"] { color: %1; font-size: 34pt; font-weight: 600; }\n"
                          "QLabel[vylRole=\"subtle\"] { color: %2; }\n")
               .arg(s, w70);
    // Cards.
    css += QStringLiteral("QFrame[vylRole=\"card\"] { background-color: %1; border: 1px solid %2; "
                          "border-radius: 14px; }\n")
               .arg(sf, p34);
    // Top bar.
    css += QStringLiteral("QWidget[vylRole=\"topbar\"] { background-color: %1; border: none; "
                          "border-bottom: 1.4px solid %2; }\n")
               .arg(b, p45);
    // Bottom navigation bar.
    css += QStringLiteral("QWidget[vylRole=\"bottombar\"] { background-color: %1; }\n"
                          "QWidget[vylRole=\"bottombar\"] QToolButton { color: %2; font-size: 12pt; "
                          "font-weight: 400; background: transparent; border: none; border-radius: 12px; "
                          "padding: 4px 10px; }\n"
                          "QWidget[vylRole=\"bottombar\"] QToolButton:checked { color: %3; font-weight: 600; "
                          "background-color: %4; }\n")
               .arg(sf, w70, s, p30);
    // Navigation rail.
    css += QStringLiteral("QWidget[vylRole=\"rail\"] { background-color: %1; }\n"
                          "QWidget[vylRole=\"rail\"] QToolButton { color: %2; background: transparent; "
                          "border: none; border-radius: 14px; padding: 6px; }\n"
                          "QWidget[vylRole=\"rail\"] QToolButton:checked { color: %3; font-weight: 600; "
                          "background-color: %4; }\n")
               .arg(sf, w70, s, p30);
    // Side drawer.
    css += QStringLiteral("QWidget[vylRole=\"drawer\"] { background-color: %1; border: none; "
                          "border-right: 1.4px solid %2; }\n")
               .arg(sf, p45);
    // Snack bars.
    css += QStringLiteral("QWidget[vylRole=\"snackbar\"] { background-color: %1; border: 1px solid %2; "
                          "border-radius: 12px; color: white; padding: 10px 14px; }\n"
                          "QWidget[vylRole=\"snackbar\"] QLabel { color: white; background: transparent; }\n")
               .arg(sfh, p45);
    // Dialogs and pop-up menus.
    css += QStringLiteral("QDialog { background-color: %1; border: 1px solid %2; border-radius: 18px; }\n")
               .arg(sfh, p45);
    css += QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; border-radius: 12px; "
                          "padding: 6px; }\n"
                          "QMenu::item { padding: 6px 18px; border-radius: 8px; }\n"
                          "QMenu::item:selected { background-color: %3; color: %4; }\n"
                          "QComboBox QAbstractItemView { background-color: %1; border: 1px solid %2; "
                          "selection-background-color: %3; selection-color: %4; }\n")
               .arg(sfh, p40, p16, s);
    // Text fields.
    css += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox { "
                          "background-color: %1; border: 1px solid %2; border-radius: 12px; padding: 6px 10px; "
                          "selection-background-color: %3; }\n"
                          "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, "
                          "QDoubleSpinBox:focus, QComboBox:focus { border: 2px solid %4; }\n")
               .arg(w04, p34, p45, p);
    // Buttons: outlined by default, filled and text variants by role.
    css += QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                          "border-radius: 18px; padding: 8px 18px; }\n"
                          "QPushButton:focus, QPushButton:hover { background-color: %3; }\n"
                          "QPushButton:pressed { background-color: %4; }\n"
                          "QPushButton:disabled { color: %5; border-color: %6; }\n")
               .arg(s, p70, p34, p45, w38, w15);
    css += QStringLiteral("QPushButton[vylRole=\"filled\"] { color: %1; background-color: %2; border: none; }\n"
                          "QPushButton[vylRole=\"filled\"]:focus, QPushButton[vylRole=\"filled\"]:hover { "
                          "background-color: %3; }\n"
                          "QPushButton[vylRole=\"filled\"]:disabled { color: %4; background-color: %5; }\n")
               .arg(onP, p, pFocus, w38, w15);
    css += QStringLiteral("QPushButton[vylRole=\"text\"] { color: %1; border: none; }\n").arg(s);
    css += QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 12px; "
                          "padding: 4px; }\n"
                          "QToolButton:focus, QToolButton:hover { background-color: %1; }\n")
               .arg(p34);
    // Switches and check boxes.
    css += QStringLiteral("QCheckBox, QRadioButton { spacing: 8px; padding: 4px; border-radius: 8px; }\n"
                          "QCheckBox:focus, QRadioButton:focus { background-color: %1; }\n"
                          "QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; "
                          "border: 2px solid %2; border-radius: 5px; background: transparent; }\n"
                          "QRadioButton::indicator { border-radius: 11px; }\n"
                          "QCheckBox::indicator:checked, QRadioButton::indicator:checked { "
                          "background-color: %3; border-color: %3; }\n")
               .arg(p34, AppTheme::rgba(t.outline), p);
    // List rows.
    css += QStringLiteral("QListView, QTreeView, QTableView { background-color: transparent; border: none; "
                          "outline: none; }\n"
                          "QListView::item:selected, QTreeView::item:selected, QTableView::item:selected { "
                          "color: %1; background-color: %2; }\n"
                          "QListView::item:focus, QTreeView::item:focus { background-color: %3; }\n")
               .arg(s, p16, p34);
    // Dividers (horizontal and vertical lines).
    css += QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { background-color: %1; "
                          "border: none; max-height: 1px; margin: 0px; }\n"
                          "QFrame[frameShape=\"5\"] { max-height: 16777215px; max-width: 1px; }\n")
               .arg(w07);
    // Progress indicators.
    css += QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 3px; "
                          "text-align: center; }\n"
                          "QProgressBar::chunk { background-color: %2; border-radius: 3px; }\n"
                          "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
                          "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }\n"
                          "QSlider::handle:horizontal { background: %2; width: 14px; margin: -5px 0; "
                          "border-radius: 7px; }\n")
               .arg(w15, p);
    // Scroll bars.
    css += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; }\n"
                          "QScrollBar:horizontal { background: transparent; height: 10px; }\n"
                          "QScrollBar::handle { background: %1; border-radius: 5px; min-height: 24px; "
                          "min-width: 24px; }\n"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
               .arg(w15);
    return css;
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
    t.onPrimary = tone(t.primary, 1.0, 20);
    t.onSurface = tone(t.primary, 0.08, 90);
    t.onSurfaceVariant = tone(t.primary, 0.12, 80);
    t.outline = tone(t.primary, 0.08, 60);
    t.error = QColor(0xFF, 0xB4, 0xAB);
    t.focus = t.primary;
    t.focus.setAlphaF(0.34f);

    QPalette &pal = t.palette;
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
    all(QPalette::Dark, t.background.darker(150));
    all(QPalette::Shadow, QColor(0, 0, 0));
    QColor disabled = t.onSurface;
    disabled.setAlphaF(0.38f);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, disabled);
    pal.setColor(QPalette::Disabled, QPalette::Highlight, t.surfaceHigh);

    t.styleSheet = buildStyleSheet(t);
    return t;
}

} // namespace vyl
