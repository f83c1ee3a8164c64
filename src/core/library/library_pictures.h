#pragma once

#include "core/library/library_types.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <qcoro/qcorotask.h>

namespace vyl {

// Loads the pictures of the library: a local file or an HTTP(S) address
// (with the share's headers) through the image loader, an FTP file through
// the FTP engine of the listing with its source's login. Decoding and
// scaling run on a worker. A null image when the picture cannot be fetched
// or decoded (also a format this build cannot read). Never throws.
//
// An FTP file is fetched on the FTP transfer threads (FtpTransfers), once
// at a time: loads of a file that is being fetched share that transfer, and
// the files fetched last stay at hand (up to KeptBytes), so the viewer shows
// at once what the grid has just fetched. A load's time counts from the
// start of its own transfer, not from its wait for a turn. Owner given, the
// load ends (null image) once the owner is gone (its page closed); the
// transfer ends once no load of it is left.
class LibraryPictures {
public:
    // What a load gave; again: the picture says nothing about the file (its
    // transfer never got a turn, or its time was up while the file still
    // came), so it is worth asking for again.
    struct Loaded {
        QImage image;
        bool again = false;
    };
    // first: the picture the user is waiting for (the viewer's); it goes
    // ahead of the loads waiting for the same server.
    static QCoro::Task<Loaded> fetch(LibImage image, QSize bounds, QPointer<QObject> owner = {}, bool first = false);
    static QCoro::Task<QImage> load(LibImage image, QSize bounds, QPointer<QObject> owner = {}, bool first = false);

    // FTP files kept after their transfer, in bytes, the newest first.
    static constexpr qint64 KeptBytes = qint64(64) << 20;

private:
    LibraryPictures() = delete;
};

} // namespace vyl
