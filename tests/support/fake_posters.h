#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace vyl::test {

// Generated posters for the fake provider: every movie and series gets its
// own picture (a colour worked out from its id, a second colour for a
// band, the title written in when a font is at hand), so screens show real,
// distinct posters without anything from outside.
class FakePosters {
public:
    static constexpr int Width = 300;
    static constexpr int Height = 450;

    // The poster of one id with this title; kind only varies the look
    // ("movie" or "series").
    static QImage draw(int id, const QString &title, const QString &kind);
    // The same as JPEG bytes.
    static QByteArray jpeg(int id, const QString &title, const QString &kind);
    // The main colour of an id's poster (what tests compare).
    static QRgb colourOf(int id);
};

} // namespace vyl::test
