#pragma once

// The scenes vyl-shots takes pictures of: one entry per screen or state,
// each opened through the route table (or a section of the home shell) and
// driven by keys where the scene says so.
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace vyl {
class IptvApp;
}

namespace vyl::shots {

class ShotWorld;
class ShotState;

struct SceneRun {
    const ShotWorld &world;
    const ShotState &state;
    IptvApp &app;
};

struct Scene {
    QString name;
    // Draws with OpenGL (a player): needs an X display.
    bool gl = false;
    // The window's first page; none: the home shell.
    std::function<QWidget *()> home;
    // Opens pages and presses keys once the window is active; false when
    // the scene did not reach its state (the reason was printed).
    std::function<bool(SceneRun &)> drive;
    // The language of the texts (a language code); none: English.
    QString language = {};
    // The clock stands an hour after the fake catalogue's last movie was
    // added, so that the catalogue counts as new (the start page shows it).
    bool catalogueNew = false;
};

const QList<Scene> &sceneTable();

// Runs events until no page load in the window is running and the pictures
// had time to arrive; false when a load is still running after the deadline.
bool settle(QWidget *window);

} // namespace vyl::shots
