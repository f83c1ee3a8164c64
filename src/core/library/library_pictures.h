#pragma once

#include "core/library/library_types.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <qcoro/qcorotask.h>

namespace vyl {

// Loads the pictures of the library, of every kind of source: a local file
// through the image loader; a file of a share (an HTTP index, WebDAV, FTP)
// through one transfer per file, whoever asks for it. Decoding and scaling
// run on a worker. A null image when the picture cannot be fetched or
// decoded (also a format this build cannot read). Never throws.
//
// A share's file is fetched once at a time: loads of a file that is being
// fetched share that transfer, whatever size they decode it at (the grid's
// tile and the viewer), and the files fetched last stay at hand (up to
// KeptBytes), so the viewer shows at once what the grid has just fetched.
// The transfers wait in line for their server (FTP: FtpTransfers; HTTP:
// HttpPerServer at a time); the picture the user waits for goes first. A
// transfer's time counts from its own start, never from its wait in line,
// and it fails only on its own silence, its own time or an error. Nothing
// is kept of a failure: the next load of the file asks again. Owner given,
// the load ends (null image) once the owner is gone (its page closed); the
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
    // The user now waits for this picture: its transfer, while it still
    // waits in line, goes ahead of the others of its server.
    static void hurry(const LibImage &image);

    // Share files kept after their transfer, in bytes, the newest first.
    static constexpr qint64 KeptBytes = qint64(64) << 20;
    // Transfers of pictures to one web server at a time (one more for the
    // picture the user waits for).
    static constexpr int HttpPerServer = 4;

    // Test hook: forget the files kept.
    static void forgetForTest();

private:
    LibraryPictures() = delete;
};

} // namespace vyl
