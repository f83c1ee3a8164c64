#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringView>

class QPainter;

namespace vyl {

// The symbols of the shell and its dialogs. Each one is a glyph of the
// system's Material Design icon font, so it stays sharp at every size and
// takes any colour.
enum class AppIcon {
    Home, HomeFilled, Search, LiveTv, LiveTvFilled, Movie, MovieFilled, VideoLibrary, VideoLibraryFilled,
    Apps, Settings, SettingsFilled, Public, FolderSpecial, RecordDot, Radio,
    WifiOff, ErrorCircle, Warning, Close, SupportAgent, Flask, Eye, EyeOff, QrCode, Server,
    Playlist, Router, Lock, Child, ChevronRight, ArrowForward, Refresh, Play, ChatUnread,
    // avatars
    Face, Face2, Face3, BabyFace, Paw, Gamepad, Rocket, Star, Heart, Film, MusicNote, Football,
};

// The icon font's name of a symbol ("live_tv").
QStringView appIconName(AppIcon icon);

// Symbols by their icon font name. An unknown name gives a null pixmap and
// an empty icon; without the icon font nothing is drawn (a transparent
// pixmap of the size asked for). Arrows and chevrons point the other way
// on right-to-left pages: a painted one by the painter's direction, a pixmap
// or an icon by the application's.
QPixmap appPixmap(QStringView name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon appIcon(QStringView name, const QColor &color, int size = 24);
// Paints the symbol into a square; false for an unknown name.
bool paintAppIcon(QPainter *painter, QStringView name, const QRectF &rect, const QColor &color);

QPixmap appPixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon appIcon(AppIcon icon, const QColor &color, int size = 24);
void paintAppIcon(QPainter *painter, AppIcon icon, const QRectF &rect, const QColor &color);

// For tests: the icon font file to load in place of the system's (empty:
// the system's again). The next symbol drawn loads it.
void setAppIconFontFile(const QString &path);

} // namespace vyl
