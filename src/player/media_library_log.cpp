#include "player/media_library_log.h"

#include "core/utils/redact.h"

#include <QLoggingCategory>
#include <QString>

extern "C" {
#include <libavutil/log.h>
}

// Off unless asked for ("vyl.media.info=true" shows the errors,
// "vyl.media.debug=true" the warnings too): a hardware decoder the machine
// lacks alone gives a handful of errors at every channel.
Q_LOGGING_CATEGORY(lcMediaLibrary, "vyl.media", QtWarningMsg)

namespace vyl {

namespace {

void forward(void *context, int level, const char *format, va_list args)
{
    // Information and chatter (every opened address among it) stay unformatted.
    if (level > AV_LOG_WARNING)
        return;
    char line[4096];
    // Each thread continues its own line (a message may come in pieces).
    thread_local int printPrefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    const QString text = Redact::text(QString::fromUtf8(line).trimmed());
    if (text.isEmpty())
        return;
    if (level <= AV_LOG_ERROR)
        qCInfo(lcMediaLibrary).noquote() << text;
    else
        qCDebug(lcMediaLibrary).noquote() << text;
}

} // namespace

void MediaLibraryLog::claim()
{
    // The default writer honours this level; the app's callback gets every
    // message whatever it is.
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(&forward);
}

} // namespace vyl
