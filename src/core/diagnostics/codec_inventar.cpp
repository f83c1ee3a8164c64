/*
 * Answers which video formats the device decodes in hardware, from a list that is obtained once
 * and then kept. The questions and the summary go through laden(), which asks the decoder source
 * on a worker thread and lets simultaneous callers share that query. Engine codec names are mapped
 * to MIME types before anything is stored. All state sits in one static object, and a generation
 * number tells a waiting laden() that its answer has become outdated. The source should be set
 * before the first question, since without one an empty list is kept until the source is set.
 */
#include "core/diagnostics/codec_inventar.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

struct State {
    // None means not loaded yet; an empty list is a finished answer and is kept as well.
    std::optional<QList<CodecEintrag>> kept;
    std::optional<QList<CodecEintrag>> platform; // set by tests in place of the source
    CodecInventar::DecoderSource source;
    std::optional<QFuture<QList<EngineDecoder>>> asking; // the one query on its way
    quint64 generation = 0;                               // raised by every reset
};

State &st()
{
    static State s;
    return s;
}

struct Format {
    const char *mime;
    const char *name;
};

// The order here is the order of the summary lines. The MIME types must match those in
// EngineCodecs, or a format would be listed as not present.
constexpr Format Formate[] = {
    {"video/avc", "H.264"},       {"video/hevc", "HEVC (H.265)"}, {"video/av01", "AV1"},
    {"video/x-vnd.on2.vp9", "VP9"}, {"video/mp4v-es", "MPEG-4"},  {"video/mpeg2", "MPEG-2"},
};

// The engine's codec names of the known formats.
struct EngineCodec {
    const char *codec;
    const char *mime;
};

constexpr EngineCodec EngineCodecs[] = {
    {"h264", "video/avc"},           {"hevc", "video/hevc"},     {"av1", "video/av01"},
    {"vp9", "video/x-vnd.on2.vp9"}, {"mpeg4", "video/mp4v-es"}, {"mpeg2video", "video/mpeg2"},
};

} // namespace

void CodecInventar::setDecoderSource(DecoderSource source)
{
    State &s = st();
    s.source = std::move(source);
    // What the former source reported must not answer for the new one. A query already running
    // goes on, but the raised generation stops its result from being kept.
    s.kept.reset();
    s.asking.reset();
    ++s.generation;
}

QList<CodecEintrag> CodecInventar::entriesFrom(const QList<EngineDecoder> &decoders)
{
    QList<CodecEintrag> out;
    for (const EngineDecoder &d : decoders) {
        for (const EngineCodec &c : EngineCodecs) {
            if (d.codec != QLatin1String(c.codec))
                continue;
            // A decoder yields at most one entry, and a negative size becomes 0, the value for not
            // reported.
            out << CodecEintrag{QString::fromLatin1(c.mime), d.hardware, d.tenBit, std::max(d.maxWidth, 0),
                                std::max(d.maxHeight, 0)};
            break;
        }
    }
    return out;
}

QCoro::Task<QList<CodecEintrag>> CodecInventar::laden()
{
    State &s = st();
    if (s.kept)
        co_return QList<CodecEintrag>(*s.kept);
    // A list set by a test goes before the source.
    if (s.platform || !s.source) {
        s.kept = s.platform.value_or(QList<CodecEintrag>{});
        co_return QList<CodecEintrag>(*s.kept);
    }
    if (!s.asking) {
        // The worker gets its own copy of the source, because setDecoderSource() may replace the
        // stored one during the query.
        s.asking = QtConcurrent::run([source = s.source]() -> QList<EngineDecoder> {
            try {
                return source();
            } catch (...) {
                // Ends up as an empty inventory, which is kept like any other answer, so the
                // source is not asked again.
                return {};
            }
        });
    }
    // Number and future are copied before the wait, as a reset may clear the state while this
    // coroutine is suspended.
    const quint64 generation = s.generation;
    QFuture<QList<EngineDecoder>> asking = *s.asking;
    const QList<CodecEintrag> found = entriesFrom(co_await asking);
    State &after = st();
    if (after.generation != generation)
        co_return found; // forgotten meanwhile: keep nothing
    // Several callers may have waited on the same query; the first to resume stores the list and
    // the others return it.
    if (!after.kept)
        after.kept = found;
    after.asking.reset();
    co_return QList<CodecEintrag>(*after.kept);
}

std::optional<bool> CodecInventar::kannHardwareIn(const QList<CodecEintrag> &inventar, const QString &mime,
                                                  bool zehnBit)
{
    // An empty inventory means unknown, while a filled one without a match is a definite no. A
    // hardware HEVC decoder limited to 8 bits gives true normally, but false when zehnBit is
    // asked.
    if (inventar.isEmpty())
        return std::nullopt;
    for (const CodecEintrag &e : inventar)
        if (e.mime == mime && e.hardware && (!zehnBit || e.zehnBit))
            return true;
    return false;
}

QCoro::Task<std::optional<bool>> CodecInventar::kannHardware(QString mime, bool zehnBit)
{
    const QList<CodecEintrag> inventar = co_await laden();
    co_return kannHardwareIn(inventar, mime, zehnBit);
}

QCoro::Task<std::optional<bool>> CodecInventar::exoPlayerEmpfohlen()
{
    // Hardware HEVC alone is enough for a yes; H.264 is asked only when HEVC is definitely
    // missing. An unknown inventory stays none and does not turn into false.
    const std::optional<bool> hevc = co_await kannHardware(QStringLiteral("video/hevc"));
    if (!hevc)
        co_return std::nullopt;
    if (*hevc)
        co_return true;
    const std::optional<bool> avc = co_await kannHardware(QStringLiteral("video/avc"));
    co_return avc.value_or(false);
}

QStringList CodecInventar::summaryFor(const QList<CodecEintrag> &inventar)
{
    QStringList lines;
    if (inventar.isEmpty())
        return lines;
    const std::shared_ptr<const L> tx = AppTexte::texte();
    for (const Format &f : Formate) {
        const QString mime = QString::fromLatin1(f.mime);
        bool present = false;
        bool hardware = false;
        int breite = 0;
        int hoehe = 0;
        for (const CodecEintrag &e : inventar) {
            if (e.mime != mime)
                continue;
            present = true;
            // A software decoder only marks the format as present; its picture size does not
            // count.
            if (e.hardware) {
                hardware = true;
                breite = std::max(breite, e.maxDecodeWidth);
                hoehe = std::max(hoehe, e.maxDecodeHeight);
            }
        }
        QString text;
        if (!present)
            text = tx->codecNotPresent();
        else if (hardware) {
            text = tx->codecHardware();
            // A size of 0 was not reported, so the limit is left out unless both sides are known.
            if (breite >= 1 && hoehe >= 1)
                text += QStringLiteral(", ") + tx->codecUpTo(breite, hoehe);
        } else
            text = tx->codecSoftwareOnly();
        lines << QString::fromLatin1(f.name) + QStringLiteral(": ") + text;
    }
    return lines;
}

QCoro::Task<QStringList> CodecInventar::zusammenfassung()
{
    const QList<CodecEintrag> inventar = co_await laden();
    co_return summaryFor(inventar);
}

void CodecInventar::setInventarForTest(QList<CodecEintrag> inventar)
{
    st().platform = std::move(inventar);
    // Makes the next laden() take up the list just set instead of the one already kept.
    st().kept.reset();
}

void CodecInventar::resetForTest()
{
    // The number must survive the replacement: a fresh State starts at 0 again, and a laden()
    // begun at 0 would then keep its outdated list.
    const quint64 generation = st().generation;
    st() = State{};
    st().generation = generation + 1;
}

} // namespace vyl
