#pragma once

namespace vyl {

// The engine's media libraries (FFmpeg) log through one process-wide
// callback. libmpv takes it for the first engine that starts and routes
// every engine's messages into that one engine's log; when that engine ends
// while others still play, libmpv hands the callback back to FFmpeg's
// default writer, which prints to stderr at information level, addresses in
// clear (an HLS stream's segment addresses carry the account's login in
// their path). The app keeps the callback for itself instead: FFmpeg's
// errors and warnings go to the app's log with access data masked (category
// "vyl.media", off unless asked for), the rest nowhere, and the default
// writer stays silent for good, so the moments in which libmpv has put it
// back print nothing either.
class MediaLibraryLog {
public:
    // Takes FFmpeg's log for the app (again). Called at start and after
    // every engine start and end, which is when libmpv changes it; cheap,
    // and safe on any thread.
    static void claim();

private:
    MediaLibraryLog() = delete;
};

} // namespace vyl
