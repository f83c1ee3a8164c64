#include "player/mpv_player_controller.h"

#include "player/mpv_engine_parts.h"
#include "core/player/hardware_decoder_memory.h"
#include "player/mpv_video_surface.h"

#include <QDebug>

namespace vyl {

using namespace mpvparts;

// MpvPlayerController: its picture (the video surface, the start with the
// first frame on screen, the hardware decoders).

// --- picture ------------------------------------------------------------------

bool MpvPlayerController::holdForFrame()
{
    // The engine would otherwise run its clock and sound from the moment
    // its first frame is handed to the picture output, which may show it
    // only much later (a busy window, a frame thread still starting): the
    // viewer would first see a later frame, and the clock ahead of it.
    m_heldForFrame = m_flags.startsWithShownFrame && m_pictureOn && m_surface && m_surface->canShowPicture();
    if (m_heldForFrame)
        setPropQueued("pause", QStringLiteral("yes"));
    return m_heldForFrame;
}

void MpvPlayerController::awaitShownFrame()
{
    if (!m_mpv || !m_surface) {
        releaseFrameHold();
        return;
    }
    // A stream without a video track (sound only) has no frame to wait for.
    mpv_get_property_async(m_mpv, PictureReply | (m_generation & GenerationBits), "current-tracks/video/id",
                           MPV_FORMAT_INT64);
    m_surface->watchForShownFrame();
}

void MpvPlayerController::frameShown()
{
    if (m_heldForFrame && m_restarted)
        releaseFrameHold();
}

void MpvPlayerController::releaseFrameHold()
{
    if (!m_heldForFrame)
        return;
    m_heldForFrame = false;
    setPropQueued("pause", QStringLiteral("no"));
    updateStates();
}

QWidget *MpvPlayerController::buildVideo(bool showControls)
{
    requireEngine();
    if (!m_surface) {
        m_surface = new MpvVideoSurface(this, showControls);
        applyPictureScale();
    } else {
        m_surface->setControlsVisible(showControls);
    }
    return m_surface;
}

void MpvPlayerController::applyPictureScale()
{
    // Live TV on the safe picture path draws at the scale step (the chosen
    // video scale, or what the automatic measured); other players at full size.
    if (m_surface)
        m_surface->setPictureScale(m_flags.live && m_flags.reliableDecode ? m_meter.currentStep() : 1.0);
}

void MpvPlayerController::surfaceAttached()
{
    if (!m_mpv)
        return;
    // Nothing here waits for the engine's core, which may be busy for a
    // while (decoding, or closing a stream): every setting is queued to it
    // in order, and the end of the file is the last one the engine reported
    // (its reports waiting in the queue are taken first).
    drainEvents();
    if (!m_mpv)
        return;
    const bool endedUnseen = m_openedWithoutPicture && !m_openedTarget.isEmpty() && m_eof;
    setPropQueued("vo", QStringLiteral("libmpv"));
    setPropQueued("hwdec", engineOverrides().value(QStringLiteral("hwdec"), QStringLiteral("auto")));
    m_hardwareSearch = true;
    applyHardwareCodecs();
    // The engine draws the subtitles into the picture: white text of size
    // 32 on a translucent black box, centred, 16 from the sides, 24 from
    // the bottom.
    setPropQueued("sub-font-size", QStringLiteral("32"));
    setPropQueued("sub-bold", QStringLiteral("no"));
    setPropQueued("sub-color", QStringLiteral("#FFFFFFFF"));
    setPropQueued("sub-back-color", QStringLiteral("#AA000000"));
    setPropQueued("sub-border-size", QStringLiteral("0"));
    setPropQueued("sub-shadow-offset", QStringLiteral("0"));
    setPropQueued("sub-spacing", QStringLiteral("0"));
    setPropQueued("sub-justify", QStringLiteral("center"));
    setPropQueued("sub-align-x", QStringLiteral("center"));
    setPropQueued("sub-align-y", QStringLiteral("bottom"));
    setPropQueued("sub-margin-x", QStringLiteral("16"));
    setPropQueued("sub-margin-y", QStringLiteral("24"));
    setPropQueued("sub-visibility", QStringLiteral("yes"));
    setPropQueued("vid", QStringLiteral("auto"));
    m_pictureOn = true;
    if (m_loadOnPicture) {
        // The stream that waited for its picture starts now, with it.
        startWaiting();
        return;
    }
    if (m_heldForFrame && m_restarted)
        m_surface->watchForShownFrame(); // a new surface shows the held frame
    // A file begun without a picture shows it only after the engine reads
    // it again from the current place; a stream that cannot seek there
    // would stay black with its clock stopped, so it is loaded anew (also
    // while the engine does not know yet whether it can seek). A file that
    // played to its end before the picture came (a slow window) was never
    // seen: it starts again and plays, though its end paused the engine.
    if (m_openedWithoutPicture && !m_openedTarget.isEmpty()) {
        m_openedWithoutPicture = false;
        if (endedUnseen || m_seekable != true)
            reloadQueued();
        if (endedUnseen)
            setPropQueued("pause", QStringLiteral("no"));
    }
}

void MpvPlayerController::applyHardwareCodecs()
{
    // Codecs known to have no hardware decoder here are not searched again
    // at every file (the search costs each channel change up to 25 ms).
    if (!m_learnHardwareDecoder || !m_hardwareSearch)
        return;
    const QString codecs =
        HardwareDecoderMemory::instance().codecsAt(m_hardwareCodecsDefault, Clock::instance().nowMs());
    if (codecs == m_hardwareCodecs)
        return;
    setPropQueued("hwdec-codecs", codecs);
    m_hardwareCodecs = codecs;
}

void MpvPlayerController::learnHardwareDecoder()
{
    // Only a codec that was searched for teaches anything; the answer is
    // complete once the decoder delivered its first picture.
    if (!m_learnHardwareDecoder || !m_hardwareSearch || m_videoFormat.isEmpty() || m_pixelFormat.isEmpty()
        || !m_hardwareCodecs.split(QLatin1Char(',')).contains(m_videoFormat))
        return;
    HardwareDecoderMemory::instance().learn(m_videoFormat, m_hwdecCurrent, m_pixelFormat, Clock::instance().nowMs());
}

void MpvPlayerController::surfaceUnavailable()
{
    // No picture output will come: a waiting stream plays without a picture
    // rather than never.
    releaseFrameHold();
    if (!m_loadOnPicture || !m_mpv)
        return;
    m_openedWithoutPicture =
        engineOverrides().value(QStringLiteral("vid"), QStringLiteral("no")) == QLatin1String("no");
    startWaiting();
}

void MpvPlayerController::surfaceDetached()
{
    if (!m_mpv)
        return;
    // Without its picture output a stream has no frame to wait for.
    releaseFrameHold();
    m_hardwareSearch = false;
    m_pictureOn = false;
    setPropQueued("vid", engineOverrides().value(QStringLiteral("vid"), QStringLiteral("no")));
    setPropQueued("sub-visibility", QStringLiteral("no"));
    setPropQueued("vo", QStringLiteral("null"));
}

} // namespace vyl
