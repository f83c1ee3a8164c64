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
// or decoded (also a format this build cannot read). Never throws. An FTP
// file is fetched on the FTP transfer threads (FtpTransfers); owner given, the fetch ends
// (null image) once the owner is gone (its page closed).
class LibraryPictures {
public:
    static QCoro::Task<QImage> load(LibImage image, QSize bounds, QPointer<QObject> owner = {});

private:
    LibraryPictures() = delete;
};

} // namespace vyl
