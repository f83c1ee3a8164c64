/*
 * Turns a symbol's name into a glyph of an icon font and hands it out as direct painting, as a
 * pixmap or as an icon. An enum value is first mapped to its font name, the name is looked up in a
 * sorted table for its code point, and paintAppIcon draws that code as one character of text;
 * pixmaps and icons end in the same painting. Two function-local statics are shared by everything
 * here: the state of the loaded font and a cache of drawn pictures, which holds only as long as
 * that font does. Neither has a lock, so calls belong on the GUI thread, as QPixmap itself
 * expects.
 */
#include "features/shared/app_icons.h"

#include "core/diagnostics/crash_log.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QStyle>
#include <QStyleOption>
#include <QPainter>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace vyl {

namespace {

// Used while no other file is set. If it can't be loaded, iconFamily notes that once and the
// symbols stay blank.
const char *const SystemIconFont = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// One row of the lookup table. The codes all lie in the Unicode private use area within 16 bits,
// so a single QChar holds each of them and no surrogate pair is needed when drawing.
struct Glyph {
    const char *name;
    char16_t code;
};

// The symbols in use and their code points in the icon font, sorted by name.
constexpr Glyph Glyphs[] = {
    {"add", 0xe145},
    {"add_circle_outline", 0xe148},
    {"add_link", 0xe178},
    {"apps", 0xe5c3},
    {"arrow_back", 0xe5c4},
    {"arrow_forward", 0xe5c8},
    {"aspect_ratio", 0xe85b},
    {"audiotrack", 0xe3a1},
    {"auto_awesome", 0xe65f},
    {"blur_off", 0xe3a4},
    {"blur_on", 0xe3a5},
    {"bookmark", 0xe866},
    {"bookmark_add", 0xe598},
    {"bookmark_border", 0xe867},
    {"bookmark_remove", 0xe59a},
    {"broken_image", 0xe3ad},
    {"bug_report", 0xe868},
    {"build", 0xe869},
    {"calendar_view_week", 0xefe8},
    {"cast", 0xe307},
    {"category", 0xe574},
    {"chat", 0xe0b7},
    {"check", 0xe5ca},
    {"check_box", 0xe834},
    {"check_box_outline_blank", 0xe835},
    {"check_circle", 0xe86c},
    {"check_circle_outline", 0xe92d},
    {"checklist", 0xe6b1},
    {"chevron_left", 0xe5cb},
    {"chevron_right", 0xe5cc},
    {"child_care", 0xeb41},
    {"child_friendly", 0xeb42},
    {"clear", 0xe14c},
    {"close", 0xe5cd},
    {"cloud", 0xe2bd},
    {"cloud_off", 0xe2c1},
    {"dashboard", 0xe871},
    {"delete", 0xe872},
    {"description", 0xe873},
    {"dns", 0xe875},
    {"download", 0xf090},
    {"drag_handle", 0xe25d},
    {"edit", 0xe3c9},
    {"equalizer", 0xe01d},
    {"error", 0xe000},
    {"error_outline", 0xe001},
    {"event", 0xe878},
    {"expand_less", 0xe5ce},
    {"expand_more", 0xe5cf},
    {"face", 0xe87c},
    {"fast_forward", 0xe01f},
    {"fast_rewind", 0xe020},
    {"favorite", 0xe87d},
    {"favorite_border", 0xe87e},
    {"fiber_manual_record", 0xe061},
    {"fiber_new", 0xe05e},
    {"folder", 0xe2c7},
    {"folder_off", 0xeb83},
    {"folder_special", 0xe617},
    {"format_list_bulleted", 0xe241},
    {"forward_10", 0xe056},
    {"fullscreen", 0xe5d0},
    {"fullscreen_exit", 0xe5d1},
    {"grid_view", 0xe9b0},
    {"health_and_safety", 0xe1d5},
    {"help", 0xe887},
    {"help_outline", 0xe8fd},
    {"high_quality", 0xe024},
    {"history", 0xe889},
    {"home", 0xe88a},
    {"home_filled", 0xe9b2},
    {"hourglass_top", 0xea5b},
    {"image", 0xe3f4},
    {"info", 0xe88e},
    {"interests", 0xe7c8},
    {"key", 0xe73c},
    {"keyboard_arrow_down", 0xe313},
    {"keyboard_arrow_up", 0xe316},
    {"lan", 0xeb2f},
    {"language", 0xe894},
    {"layers", 0xe53b},
    {"lightbulb", 0xe0f0},
    {"link", 0xe157},
    {"list", 0xe896},
    {"live_tv", 0xe639},
    {"lock", 0xe897},
    {"lock_open", 0xe898},
    {"login", 0xea77},
    {"mark_unread_chat_alt", 0xeb9d},
    {"memory", 0xe322},
    {"menu", 0xe5d2},
    {"menu_book", 0xea19},
    {"more_vert", 0xe5d4},
    {"movie", 0xe02c},
    {"movie_filter", 0xe43a},
    {"music_note", 0xe405},
    {"network_check", 0xe640},
    {"ondemand_video", 0xe63a},
    {"open_in_new", 0xe89e},
    {"palette", 0xe40a},
    {"pause", 0xe034},
    {"people", 0xe7fb},
    {"person", 0xe7fd},
    {"person_add", 0xe7fe},
    {"person_off", 0xe510},
    {"pets", 0xe91d},
    {"phonelink_lock", 0xe0dc},
    {"photo_library", 0xe413},
    {"pin", 0xf045},
    {"play_arrow", 0xe037},
    {"play_circle_outline", 0xe039},
    {"playlist_add", 0xe03b},
    {"playlist_add_check", 0xe065},
    {"playlist_play", 0xe05f},
    {"power_settings_new", 0xe8ac},
    {"public", 0xe80b},
    {"qr_code", 0xef6b},
    {"queue_music", 0xe03d},
    {"radio", 0xe03e},
    {"radio_button_checked", 0xe837},
    {"radio_button_unchecked", 0xe836},
    {"refresh", 0xe5d5},
    {"replay", 0xe042},
    {"replay_10", 0xe059},
    {"restart_alt", 0xf053},
    {"rocket_launch", 0xeb9b},
    {"router", 0xe328},
    {"save", 0xe161},
    {"schedule", 0xe8b5},
    {"science", 0xea4b},
    {"search", 0xe8b6},
    {"send", 0xe163},
    {"send_to_mobile", 0xf05c},
    {"sentiment_satisfied_alt", 0xe0ed},
    {"sentiment_very_satisfied", 0xe815},
    {"settings", 0xe8b8},
    {"settings_remote", 0xe8c7},
    {"settings_suggest", 0xf05e},
    {"shield", 0xe9e0},
    {"skip_next", 0xe044},
    {"skip_previous", 0xe045},
    {"slideshow", 0xe41b},
    {"sort", 0xe164},
    {"speed", 0xe9e4},
    {"sports_esports", 0xea28},
    {"sports_soccer", 0xea2f},
    {"star", 0xe838},
    {"star_border", 0xe83a},
    {"stop", 0xe047},
    {"storage", 0xe1db},
    {"subtitles", 0xe048},
    {"subtitles_off", 0xef72},
    {"support", 0xef73},
    {"support_agent", 0xf0e2},
    {"sync", 0xe627},
    {"system_update", 0xe62a},
    {"theaters", 0xe8da},
    {"timer", 0xe425},
    {"touch_app", 0xe913},
    {"translate", 0xe8e2},
    {"travel_explore", 0xe2db},
    {"tune", 0xe429},
    {"tv", 0xe333},
    {"verified_user", 0xe8e8},
    {"vertical_align_bottom", 0xe258},
    {"vertical_align_top", 0xe25a},
    {"video_library", 0xe04a},
    {"visibility", 0xe8f4},
    {"visibility_off", 0xe8f5},
    {"volume_down", 0xe04d},
    {"volume_off", 0xe04f},
    {"volume_up", 0xe050},
    {"vpn_lock", 0xe62f},
    {"warning", 0xe002},
    {"wifi_off", 0xe648},
};

// Runs at compile time over each neighbouring pair and demands strictly rising names, so a
// duplicate fails the build as well as a wrong order.
constexpr bool glyphsSorted()
{
    for (std::size_t i = 1; i < std::size(Glyphs); ++i) {
        const char *a = Glyphs[i - 1].name;
        const char *b = Glyphs[i].name;
        // Skips the common start of both names. For "add" and "add_link" it stops with a at its
        // closing zero and b at '_'; zero is smaller, so the shorter name rightly comes first. For
        // two equal names both stand at zero and the test below fails.
        while (*a && *a == *b)
            ++a, ++b;
        if (*a >= *b)
            return false;
    }
    return true;
}
static_assert(glyphsSorted(), "the glyph table is searched by halves: keep it sorted by name");

// The shell's symbols by their names in the icon font.
constexpr std::pair<AppIcon, const char16_t *> SymbolNames[] = {
    {AppIcon::Home, u"home"},
    {AppIcon::HomeFilled, u"home_filled"},
    {AppIcon::Search, u"search"},
    {AppIcon::LiveTv, u"live_tv"},
    {AppIcon::LiveTvFilled, u"live_tv"},
    {AppIcon::Movie, u"movie"},
    {AppIcon::MovieFilled, u"movie"},
    {AppIcon::VideoLibrary, u"video_library"},
    {AppIcon::VideoLibraryFilled, u"video_library"},
    {AppIcon::Apps, u"apps"},
    {AppIcon::Settings, u"settings"},
    {AppIcon::SettingsFilled, u"settings"},
    {AppIcon::Public, u"public"},
    {AppIcon::FolderSpecial, u"folder_special"},
    {AppIcon::RecordDot, u"fiber_manual_record"},
    {AppIcon::Radio, u"radio"},
    {AppIcon::WifiOff, u"wifi_off"},
    {AppIcon::ErrorCircle, u"error_outline"},
    {AppIcon::Warning, u"warning"},
    {AppIcon::Close, u"close"},
    {AppIcon::SupportAgent, u"support_agent"},
    {AppIcon::Flask, u"science"},
    {AppIcon::Eye, u"visibility"},
    {AppIcon::EyeOff, u"visibility_off"},
    {AppIcon::QrCode, u"qr_code"},
    {AppIcon::Server, u"dns"},
    {AppIcon::Playlist, u"playlist_play"},
    {AppIcon::Router, u"router"},
    {AppIcon::Lock, u"lock"},
    {AppIcon::Child, u"child_care"},
    {AppIcon::ChevronRight, u"chevron_right"},
    {AppIcon::ArrowForward, u"arrow_forward"},
    {AppIcon::Refresh, u"refresh"},
    {AppIcon::Play, u"play_arrow"},
    {AppIcon::ChatUnread, u"mark_unread_chat_alt"},
    {AppIcon::Face, u"face"},
    {AppIcon::Face2, u"sentiment_satisfied_alt"},
    {AppIcon::Face3, u"sentiment_very_satisfied"},
    {AppIcon::BabyFace, u"child_friendly"},
    {AppIcon::Paw, u"pets"},
    {AppIcon::Gamepad, u"sports_esports"},
    {AppIcon::Rocket, u"rocket_launch"},
    {AppIcon::Star, u"star"},
    {AppIcon::Heart, u"favorite"},
    {AppIcon::Film, u"theaters"},
    {AppIcon::MusicNote, u"music_note"},
    {AppIcon::Football, u"sports_soccer"},
};

// What is known about the icon font. An unset family means that loading is still to be tried,
// while a set but empty one records a failure, so a missing font is neither loaded nor logged
// again for each symbol.
struct FontState {
    QString file;                  // empty: the system's font
    std::optional<QString> family; // set once loading was tried; empty: failed
    int id = -1;
};

FontState &fontState()
{
    static FontState s;
    return s;
}

// The icon font's family, loaded on first use; empty when it is missing.
QString iconFamily()
{
    FontState &s = fontState();
    if (s.family)
        return *s.family;
    const QString file = s.file.isEmpty() ? QString::fromLatin1(SystemIconFont) : s.file;
    // A failed load gives -1, which leaves the list empty; value(0) then yields an empty string
    // instead of reading past the end.
    s.id = QFontDatabase::addApplicationFont(file);
    const QStringList families = s.id >= 0 ? QFontDatabase::applicationFontFamilies(s.id) : QStringList();
    s.family = families.value(0);
    if (s.family->isEmpty())
        CrashLog::note(QStringLiteral("SYMBOLE: Symbolschrift nicht geladen (%1), Symbole bleiben leer").arg(file));
    return *s.family;
}

// Symbols that point forward or back (an arrow, a chevron): on a
// right-to-left page forward is to the left, so they are drawn mirrored
// there. Symbols of the media controls keep their form, as in print.
bool pointsAlongTheLine(QStringView name)
{
    return name == u"arrow_back" || name == u"arrow_forward" || name == u"chevron_left" || name == u"chevron_right";
}

// Whether a symbol drawn now for a pixmap or an icon is mirrored: the
// pixmap stands on pages of the application's direction.
bool mirroredNow(QStringView name)
{
    return pointsAlongTheLine(name) && QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

std::optional<char16_t> codeFor(QStringView name)
{
    // The comparison answers whether the glyph's name sorts before the one sought, so the search
    // ends at the first entry that is not smaller. This relies on the order checked by
    // glyphsSorted.
    const auto it = std::lower_bound(std::begin(Glyphs), std::end(Glyphs), name, [](const Glyph &g, QStringView n) {
        return n.compare(QLatin1StringView(g.name)) > 0;
    });
    // The entry found is only the place where the name would stand. "arrow_up", for example, lands
    // on "aspect_ratio" and is rejected here, and a name behind the last entry gives the end,
    // which must not be read.
    if (it == std::end(Glyphs) || QLatin1StringView(it->name) != name)
        return std::nullopt;
    return it->code;
}

// Drawn symbols by name, size, colour and pixel ratio: a page asks for the
// same few on every build, and drawing a glyph costs a font raster each time.
// Small (the symbols in use at a few sizes and colours); emptied when the
// icon font changes and before the application goes.
struct DrawnKey {
    QString name;
    int size;
    QRgb colour;
    // Keeps an icon's entry apart from the pixmap entries of the same name, size and colour, which
    // carry their real ratio.
    qreal dpr; // 0: the icon with both ratios
    // Part of the key so that a change of the application's direction misses the old entry instead
    // of returning an arrow that points the wrong way.
    bool mirrored;
    bool operator==(const DrawnKey &) const = default;
};

// Found by QCache for its key type. It must cover no field that operator== ignores, or equal keys
// could hash differently and miss their entry.
size_t qHash(const DrawnKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.name, k.size, k.colour, k.dpr, k.mirrored);
}

// A cache entry with one half filled: appPixmap stores the pixmap, appIcon the icon. The key's
// ratio tells which of them to read.
struct Drawn {
    QPixmap pixmap;
    QIcon icon;
};

QCache<DrawnKey, Drawn> &drawnSymbols()
{
    // Each insert uses the default cost of 1, so this is a limit of 256 entries, beyond which the
    // least recently used ones are dropped.
    static QCache<DrawnKey, Drawn> cache(256);
    // The static initialiser registers the clean-up once, on the first call. The cache itself is
    // destroyed only at program exit, when a QPixmap may no longer be released because the
    // application object has gone.
    static const bool cleanUp = [] {
        qAddPostRoutine([] { cache.clear(); }); // pixmaps go before the application
        return true;
    }();
    Q_UNUSED(cleanUp);
    return cache;
}

// Draws a symbol afresh, without the cache. With size 24 and ratio 2.0 the pixmap has 48 by 48
// device pixels, but the painter still works in logical units from 0 to 24, so the rectangle
// passed on stays the same at any ratio.
QPixmap drawPixmap(QStringView name, const QColor &color, int size, qreal dpr)
{
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, and the glyph covers only part of it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // paintAppIcon mirrors by the painter's direction. Setting it from the application keeps the
    // picture in step with mirroredNow, which fills the cache key.
    p.setLayoutDirection(QGuiApplication::layoutDirection());
    paintAppIcon(&p, name, QRectF(0, 0, size, size), color);
    return pm;
}

} // namespace

// A value without an entry in the table gives an empty name. No glyph has that name, so the
// functions that take names treat it as unknown.
QStringView appIconName(AppIcon icon)
{
    for (const auto &[symbol, name] : SymbolNames)
        if (symbol == icon)
            return QStringView(name);
    return {};
}

void setAppIconFontFile(const QString &path)
{
    FontState &s = fontState();
    // Only a font that was really loaded has an id to give back; before the first use and after a
    // failure it is -1.
    if (s.id >= 0)
        QFontDatabase::removeApplicationFont(s.id);
    // The unset family makes iconFamily load again on its next call.
    s = FontState{path, std::nullopt, -1};
    // The key does not contain the font, so pictures from the old one would otherwise still be
    // found. Blank ones cached while a font was missing go with them.
    drawnSymbols().clear();
}

bool paintAppIcon(QPainter *p, QStringView name, const QRectF &rect, const QColor &color)
{
    const std::optional<char16_t> code = codeFor(name);
    if (!code)
        return false;
    const QString family = iconFamily();
    // The name is known, so the answer is still true: the result tells about the name, not about
    // whether something became visible.
    if (family.isEmpty())
        return true; // nothing to draw with
    QFont font(family);
    // The glyph is as tall as the shorter side: a rectangle of 24 by 20 gives 20 pixels. The lower
    // bound of 1 is there because QFont refuses a pixel size of zero or less.
    font.setPixelSize(std::max(1, qRound(std::min(rect.width(), rect.height()))));
    // Without merging, a code the icon font lacks is not taken from some other font, where the
    // same private code may be an unrelated sign.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
    // Stands behind the early returns, so that each save meets its restore and the caller gets the
    // painter back with its own font, pen and transformation.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    p->setFont(font);
    p->setPen(color);
    if (pointsAlongTheLine(name) && p->layoutDirection() == Qt::RightToLeft) {
        // Mirrors about the rectangle's vertical centre line: x becomes twice the centre minus x.
        // In a rectangle from 0 to 24 the centre is 12, so a point at 4 moves to 20 and the glyph
        // stays inside. Scaling alone would flip it about the painter's origin and out of the
        // rectangle.
        p->translate(rect.center().x(), 0);
        p->scale(-1, 1);
        p->translate(-rect.center().x(), 0);
    }
    p->drawText(rect, Qt::AlignCenter, QString(QChar(*code)));
    p->restore();
    return true;
}

void paintAppIcon(QPainter *p, AppIcon icon, const QRectF &rect, const QColor &color)
{
    paintAppIcon(p, appIconName(icon), rect, color);
}

QPixmap appPixmap(QStringView name, const QColor &color, int size, qreal dpr)
{
    // Unknown names leave before the cache, so they take up no entries.
    if (!codeFor(name))
        return {};
    // The key owns a copy of the name, since the caller's view may not outlive this call. The
    // colour goes in with its alpha, so the same tone at another opacity is a separate picture.
    const DrawnKey key{name.toString(), size, color.rgba(), dpr, mirroredNow(name)};
    // The pointer belongs to the cache and may die with a later insert, so the pixmap is copied
    // out at once; the copy shares its data.
    if (const Drawn *hit = drawnSymbols().object(key))
        return hit->pixmap;
    const QPixmap pm = drawPixmap(name, color, size, dpr);
    drawnSymbols().insert(key, new Drawn{pm, {}});
    return pm;
}

namespace {

// The icon of a symbol that points along the line: it draws its picture
// when it is asked for one, in the application's direction at that moment,
// so a button keeps pointing the right way after a language change turns
// the application.
class TurningIconEngine : public QIconEngine {
public:
    TurningIconEngine(QString name, QColor color, int size) : m_name(std::move(name)), m_color(color), m_size(size) {}

    // QIcon calls this when a shared icon is about to be changed and needs an engine of its own.
    // The members are plain values, so copying them is enough.
    QIconEngine *clone() const override { return new TurningIconEngine(*this); }
    QString key() const override { return QStringLiteral("vyl-turning-symbol"); }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Never larger than the size it was made for, as a drawn picture.
        const int side = std::min({size.width(), size.height(), m_size});
        return {side, side};
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // The size counts device pixels here, hence the ratio 1.0. Going through appPixmap looks
        // up the direction at this moment and still reuses a picture drawn earlier for it.
        QPixmap pm = appPixmap(m_name, m_color, std::max(1, std::min(size.width(), size.height())), 1.0);
        // The cache holds only the normal look. For the other modes, such as disabled, the style
        // derives a picture from it with the current palette, and the result is not kept.
        if (mode != QIcon::Normal && QApplication::style()) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        return pm;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        // Asks for the picture in device pixels and then marks it with the ratio: a 24 by 24
        // rectangle at 2.0 gets 48 by 48 pixels that again cover 24 logical units, so it stays
        // sharp. Setting the ratio detaches pm, so the cached pixmap keeps its own.
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

private:
    QString m_name;
    QColor m_color;
    int m_size;
};

} // namespace

QIcon appIcon(QStringView name, const QColor &color, int size)
{
    if (!codeFor(name))
        return {};
    // Must come before the cached way below, whose pictures are fixed once drawn and would not
    // follow a later change of direction. The QIcon takes ownership of the engine.
    if (pointsAlongTheLine(name))
        return QIcon(new TurningIconEngine(name.toString(), color, size));
    const DrawnKey key{name.toString(), size, color.rgba(), 0, mirroredNow(name)};
    if (const Drawn *hit = drawnSymbols().object(key))
        return hit->icon;
    QIcon i;
    // Two fixed pictures, 24 and 48 pixels wide for a size of 24, from which QIcon picks by the
    // screen's ratio. Both calls also leave their pixmaps in the cache under their own ratios.
    i.addPixmap(appPixmap(name, color, size, 1.0));
    i.addPixmap(appPixmap(name, color, size, 2.0));
    drawnSymbols().insert(key, new Drawn{{}, i});
    return i;
}

QPixmap appPixmap(AppIcon icon, const QColor &color, int size, qreal dpr)
{
    return appPixmap(appIconName(icon), color, size, dpr);
}

QIcon appIcon(AppIcon icon, const QColor &color, int size)
{
    return appIcon(appIconName(icon), color, size);
}

} // namespace vyl
