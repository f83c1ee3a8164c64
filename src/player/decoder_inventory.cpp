/*
 * Lists the video decoders at hand as EngineDecoder entries, taking software decoders from
 * FFmpeg's registry and hardware decoders from devices it can open. A VA-API driver is asked
 * profile by profile for bit depth and largest picture; for VDPAU and CUDA only the codecs'
 * declared device support is read, so those values stay at false and 0. query() puts hardware
 * before software, and install() registers it as the decoder source of CodecInventar.
 */
#include "player/decoder_inventory.h"

#include <QLoggingCategory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vaapi.h>
#include <va/va.h>
}

#include <memory>
#include <vector>

// Starts at info level, so the debug note about a missing device appears only when this category
// is turned up.
Q_LOGGING_CATEGORY(lcDecoders, "vyl.player.decoders", QtInfoMsg)

namespace vyl {

namespace {

// The formats the inventory names, by the codec library's id.
constexpr AVCodecID KnownCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC,  AV_CODEC_ID_AV1,
                                     AV_CODEC_ID_VP9,  AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG2VIDEO};

// Limits the software list to the formats in KnownCodecs; the hardware paths have their own tables
// or loop over it.
bool known(AVCodecID id)
{
    for (AVCodecID k : KnownCodecs)
        if (k == id)
            return true;
    return false;
}

// Names the format, not the decoder: the libdav1d decoder also yields "av1", so entries for one
// format share a name.
QString engineName(AVCodecID id) { return QString::fromLatin1(avcodec_get_name(id)); }

// Whether a decoder's profiles include one with 10-bit pictures.
bool decodesTenBit(const AVCodec *codec)
{
    // A decoder without a profile list counts as not decoding 10 bit, although that only means it
    // declares nothing.
    if (!codec->profiles)
        return false;
    // The list has no length; an entry with the unknown profile ends it.
    for (const AVProfile *p = codec->profiles; p->profile != FF_PROFILE_UNKNOWN; ++p) {
        // Profile numbers have meaning only within one codec, so the codec is decided first.
        switch (codec->id) {
        case AV_CODEC_ID_H264:
            if (p->profile == FF_PROFILE_H264_HIGH_10 || p->profile == FF_PROFILE_H264_HIGH_10_INTRA)
                return true;
            break;
        case AV_CODEC_ID_HEVC:
            if (p->profile == FF_PROFILE_HEVC_MAIN_10)
                return true;
            break;
        case AV_CODEC_ID_VP9:
            if (p->profile == FF_PROFILE_VP9_2)
                return true;
            break;
        case AV_CODEC_ID_AV1:
            if (p->profile == FF_PROFILE_AV1_MAIN) // 8 and 10 bit
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// Owns one reference to a device context and drops it on leaving the scope, also when it is still
// null. It must not be copied, as both copies would release the same reference.
struct DeviceRef {
    AVBufferRef *ref = nullptr;
    ~DeviceRef() { av_buffer_unref(&ref); }
};

// A VA-API profile, the codec it decodes and whether it carries 10-bit pictures.
struct VaProfile {
    VAProfile profile;
    AVCodecID codec;
    bool tenBit;
};

// One codec may have several rows, so H.264 can yield up to three entries. The order here is the
// order of the result.
constexpr VaProfile VaProfiles[] = {
    {VAProfileH264ConstrainedBaseline, AV_CODEC_ID_H264, false},
    {VAProfileH264Main, AV_CODEC_ID_H264, false},
    {VAProfileH264High, AV_CODEC_ID_H264, false},
    {VAProfileHEVCMain, AV_CODEC_ID_HEVC, false},
    {VAProfileHEVCMain10, AV_CODEC_ID_HEVC, true},
    {VAProfileAV1Profile0, AV_CODEC_ID_AV1, true},
    {VAProfileVP9Profile0, AV_CODEC_ID_VP9, false},
    {VAProfileVP9Profile2, AV_CODEC_ID_VP9, true},
    {VAProfileMPEG4Simple, AV_CODEC_ID_MPEG4, false},
    {VAProfileMPEG4AdvancedSimple, AV_CODEC_ID_MPEG4, false},
    {VAProfileMPEG4Main, AV_CODEC_ID_MPEG4, false},
    {VAProfileMPEG2Simple, AV_CODEC_ID_MPEG2VIDEO, false},
    {VAProfileMPEG2Main, AV_CODEC_ID_MPEG2VIDEO, false},
};

// The largest picture of one decoding configuration; 0 when the driver does
// not say.
void largestPicture(VADisplay display, VAConfigID config, EngineDecoder &out)
{
    // Asks twice: first without a buffer to learn the count, then with one of that size to fetch
    // the attributes.
    unsigned int count = 0;
    if (vaQuerySurfaceAttributes(display, config, nullptr, &count) != VA_STATUS_SUCCESS || count == 0)
        return;
    std::vector<VASurfaceAttrib> attribs(count);
    if (vaQuerySurfaceAttributes(display, config, attribs.data(), &count) != VA_STATUS_SUCCESS)
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const VASurfaceAttrib &a = attribs[i];
        // The value is a union, so the integer may be read only when the type says it holds one.
        if (a.value.type != VAGenericValueTypeInteger)
            continue;
        if (a.type == VASurfaceAttribMaxWidth)
            out.maxWidth = a.value.value.i;
        else if (a.type == VASurfaceAttribMaxHeight)
            out.maxHeight = a.value.value.i;
    }
}

// The decoding profiles of a VA-API device, one entry each.
QList<EngineDecoder> vaapiDecoders(AVBufferRef *device)
{
    QList<EngineDecoder> out;
    // The cast of hwctx holds for a VA-API device only, which the caller has to ensure. The
    // display belongs to the device context and is valid only while that reference lives.
    auto *hw = reinterpret_cast<AVHWDeviceContext *>(device->data);
    VADisplay display = static_cast<AVVAAPIDeviceContext *>(hw->hwctx)->display;
    // The query takes no buffer length, so the array must have room for the maximum the driver
    // states.
    const int maxProfiles = vaMaxNumProfiles(display);
    if (maxProfiles <= 0)
        return out;
    std::vector<VAProfile> profiles(static_cast<std::size_t>(maxProfiles));
    int profileCount = 0;
    if (vaQueryConfigProfiles(display, profiles.data(), &profileCount) != VA_STATUS_SUCCESS)
        return out;
    // At least one slot, so the buffer is never empty even if the driver states no maximum.
    const int maxEntrypoints = std::max(vaMaxNumEntrypoints(display), 1);
    std::vector<VAEntrypoint> entrypoints(static_cast<std::size_t>(maxEntrypoints));
    // Goes through the table rather than the driver's list, so profiles without a row are left
    // out.
    for (const VaProfile &known : VaProfiles) {
        bool offered = false;
        for (int i = 0; i < profileCount && !offered; ++i)
            offered = profiles[std::size_t(i)] == known.profile;
        if (!offered)
            continue;
        int entrypointCount = 0;
        if (vaQueryConfigEntrypoints(display, known.profile, entrypoints.data(), &entrypointCount) !=
            VA_STATUS_SUCCESS)
            continue;
        bool decodes = false;
        // VLD is the entry point for decoding a whole bitstream; a profile offered only for
        // encoding drops out here.
        for (int i = 0; i < entrypointCount && !decodes; ++i)
            decodes = entrypoints[std::size_t(i)] == VAEntrypointVLD;
        if (!decodes)
            continue;
        EngineDecoder d{engineName(known.codec), true, known.tenBit, 0, 0};
        // The configuration exists only to ask for picture sizes. If it cannot be created, the
        // decoder is still listed, with both sizes at 0.
        VAConfigID config = VA_INVALID_ID;
        if (vaCreateConfig(display, known.profile, VAEntrypointVLD, nullptr, 0, &config) == VA_STATUS_SUCCESS) {
            largestPicture(display, config, d);
            vaDestroyConfig(display, config);
        }
        out << d;
    }
    return out;
}

// Whether a decoder can hand its work to a device of this type.
bool usesDevice(const AVCodec *codec, AVHWDeviceType type)
{
    // The library lists configurations by index and returns null past the last one, which ends the
    // loop.
    for (int i = 0;; ++i) {
        const AVCodecHWConfig *config = avcodec_get_hw_config(codec, i);
        if (!config)
            return false;
        // methods is a set of bits. The one tested means the decoder accepts a device context, the
        // kind hardwareDecoders() opens.
        if (config->device_type == type && (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
            return true;
    }
}

// The known codecs that some decoder can hand to a device of this type.
QList<EngineDecoder> decodersFor(AVHWDeviceType type)
{
    QList<EngineDecoder> out;
    for (AVCodecID id : KnownCodecs) {
        // The iterator's state must start as null, and each codec needs a fresh pass over the
        // registry.
        void *it = nullptr;
        while (const AVCodec *codec = av_codec_iterate(&it)) {
            if (codec->id == id && av_codec_is_decoder(codec) && usesDevice(codec, type)) {
                // Which bit depths and sizes the device takes is not reported.
                out << EngineDecoder{engineName(id), true, false, 0, 0};
                // One entry per codec is enough, however many decoders support the device.
                break;
            }
        }
    }
    return out;
}

} // namespace

QList<EngineDecoder> DecoderInventory::softwareDecoders()
{
    QList<EngineDecoder> out;
    void *it = nullptr;
    while (const AVCodec *codec = av_codec_iterate(&it)) {
        // Each remaining decoder gets its own entry, so a format with two software decoders
        // appears twice.
        if (!av_codec_is_decoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO || !known(codec->id))
            continue;
        // Wrappers around a device's own decoder (and ones that may be):
        // their presence says nothing about a device being there.
        if (codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))
            continue;
        // A decoder that works only with a hardware accelerator.
        if (codec->id == AV_CODEC_ID_AV1 && QLatin1String(codec->name) == QLatin1String("av1"))
            continue;
        out << EngineDecoder{engineName(codec->id), false, decodesTenBit(codec), 0, 0};
    }
    return out;
}

QList<EngineDecoder> DecoderInventory::hardwareDecoders()
{
    QList<EngineDecoder> out;
    // The device types the player engine decodes with on this platform.
    for (AVHWDeviceType type : {AV_HWDEVICE_TYPE_VAAPI, AV_HWDEVICE_TYPE_VDPAU, AV_HWDEVICE_TYPE_CUDA}) {
        // Tells only whether the library was built with this type; whether the machine has such a
        // device shows when it is opened below.
        bool compiled = false;
        for (AVHWDeviceType t = av_hwdevice_iterate_types(AV_HWDEVICE_TYPE_NONE); t != AV_HWDEVICE_TYPE_NONE;
             t = av_hwdevice_iterate_types(t))
            compiled = compiled || t == type;
        if (!compiled)
            continue;
        // Lives for one pass of the loop, so the device is closed again on each path, after its
        // entries have been made.
        DeviceRef device;
        // The null device name asks for the default device. Failure is the normal case on a
        // machine without such hardware, so it only skips the type.
        if (av_hwdevice_ctx_create(&device.ref, type, nullptr, nullptr, 0) < 0 || !device.ref) {
            qCDebug(lcDecoders) << "no" << av_hwdevice_get_type_name(type) << "device";
            continue;
        }
        // Only VA-API can be asked for its profiles here, and its function relies on that device
        // type.
        out << (type == AV_HWDEVICE_TYPE_VAAPI ? vaapiDecoders(device.ref) : decodersFor(type));
    }
    return out;
}

QList<EngineDecoder> DecoderInventory::query()
{
    // Probes the devices anew on each call, as no result is kept here.
    return hardwareDecoders() + softwareDecoders();
}

// Hands over the function itself rather than a list made at this point.
void DecoderInventory::install() { CodecInventar::setDecoderSource(&DecoderInventory::query); }

} // namespace vyl
