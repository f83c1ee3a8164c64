#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;

namespace vyl {

// The symbols of the shell and its dialogs, drawn as vector shapes so they
// stay sharp at every size and take any colour.
enum class AppIcon {
    Home, HomeFilled, Search, LiveTv, LiveTvFilled, Movie, MovieFilled, VideoLibrary, VideoLibraryFilled,
    Apps, Settings, SettingsFilled, Public, FolderSpecial, RecordDot, Radio,
    WifiOff, ErrorCircle, Warning, Close, SupportAgent, Flask, Eye, EyeOff, QrCode, Server,
    Playlist, Router, Lock, Child, ChevronRight, ArrowForward, Refresh, Play, ChatUnread,
    // avatars
    Face, Face2, Face3, BabyFace, Paw, Gamepad, Rocket, Star, Heart, Film, MusicNote, Football,
};

QPixmap appPixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon appIcon(AppIcon icon, const QColor &color, int size = 24);
// Paints the symbol into a square.
void paintAppIcon(QPainter *painter, AppIcon icon, const QRectF &rect, const QColor &color);

} // namespace vyl
