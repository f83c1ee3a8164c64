#include "player/hls_media_recorder.h"

#include "core/net/user_agent.h"
#include "core/recording/media_playlist.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorofuture.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vyl {

namespace {

constexpr int IoBufferBytes = 64 * 1024;
// A jump of the timestamps larger than this (or backwards) is a new
// timeline (a discontinuity, a restarted encoder): it is joined on.
constexpr int64_t MaxStepUs = 10 * AV_TIME_BASE;
constexpr int64_t JoinStepUs = AV_TIME_BASE / 25;
// Every address beyond these before the first media is refused (a master
// playlist that names thousands of variants).
constexpr int MaxOpensBeforeMedia = 256;
constexpr int PlaylistReadBytes = 64 * 1024;
// Enough of an answer to tell a playlist from media; a key is shorter.
constexpr int PeekBytes = 188;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString avText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// One run, shared by the thread that records and the caller.
struct Job {
    QByteArray url;
    QString file;
    int stallMs = 0;
    std::atomic<bool> cancel{false};
    std::atomic<qint64> written{0};
    std::atomic<qint64> lastMediaMs{0};
    // Worker thread only.
    bool stalled = false;
    QString failure;
    qint64 maxPlaylistBytes = 0;
    std::shared_ptr<MediaRecordMemory> memory; // the segments delivered by earlier runs
    // A segment this run opened: by its number in its playlist, or by its
    // address when no playlist of the run numbers it.
    struct Opened {
        QString playlist;
        SegmentNumber number;
        QString address; // empty when numbered
    };
    QList<Opened> segments;
    QHash<QString, QString> playlistIds;   // media playlist address -> its place among the run's
    int playlistCount = 0;                 // the media playlists the run has read so far
    QHash<QString, MediaPlaylist> latest;  // the last answer of each, by its id
    QSet<QString> opened;                  // the addresses opened before the first media
    bool reading = false;                  // the streams are known; media is read
    QString refused;                       // why an address was refused, when one was
    // Media time written, from the output's time stamps (microseconds).
    int64_t firstUs = AV_NOPTS_VALUE;
    int64_t endUs = AV_NOPTS_VALUE;
    int (*openDefault)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) = nullptr;
};

int interrupted(void *opaque)
{
    auto *job = static_cast<Job *>(opaque);
    if (job->cancel.load())
        return 1;
    if (nowMs() - job->lastMediaMs.load() > job->stallMs) {
        job->stalled = true;
        return 1;
    }
    return 0;
}

bool startsAsPlaylist(const uint8_t *data, int size)
{
    QByteArray head(reinterpret_cast<const char *>(data), size);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    return head.trimmed().startsWith("#EXTM3U");
}

// The number of a segment by its address in the run's last playlist
// answers, with the playlist's id; none when no playlist numbers it.
std::optional<Job::Opened> numberOf(const Job &job, const QString &address)
{
    for (auto it = job.latest.constBegin(); it != job.latest.constEnd(); ++it)
        if (const auto found = it->segments.constFind(address); found != it->segments.constEnd())
            return Job::Opened{it.key(), *found, {}};
    return std::nullopt;
}

bool isInitSection(const Job &job, const QString &address)
{
    for (const MediaPlaylist &p : job.latest)
        if (p.initSections.contains(address))
            return true;
    return false;
}

// Reads a playlist answer whole, at most job.maxPlaylistBytes (also when
// the server names no length), learns its segments' numbers and hands the
// text back to the reader from the context's buffer.
int takePlaylist(Job &job, AVIOContext *pb, const char *url)
{
    const QString tooLarge =
        QStringLiteral("Wiedergabeliste größer als %1 MiB").arg(job.maxPlaylistBytes / (1024 * 1024));
    if (avio_size(pb) > job.maxPlaylistBytes) {
        job.refused = tooLarge;
        return AVERROR_INVALIDDATA;
    }
    QByteArray text;
    std::vector<unsigned char> chunk(PlaylistReadBytes);
    for (;;) {
        if (job.cancel.load())
            return AVERROR_EXIT;
        const int n = avio_read(pb, chunk.data(), PlaylistReadBytes);
        if (n == AVERROR_EOF || n == 0)
            break;
        if (n < 0)
            return n;
        text.append(reinterpret_cast<const char *>(chunk.data()), n);
        if (text.size() > job.maxPlaylistBytes) {
            job.refused = tooLarge;
            return AVERROR_INVALIDDATA;
        }
    }
    QString base = QString::fromUtf8(url);
    uint8_t *location = nullptr;
    if (av_opt_get(pb, "location", AV_OPT_SEARCH_CHILDREN, &location) >= 0 && location)
        base = QString::fromUtf8(reinterpret_cast<const char *>(location));
    av_free(location);
    MediaPlaylist playlist = MediaPlaylist::parse(QString::fromUtf8(text), base);
    if (!playlist.master) {
        // The address asked for and the one it was sent on to (a provider's
        // stream address that answers with a redirect to its playlist, which
        // the reader then reloads directly) are one playlist: under two ids,
        // the next run's first answer would count the window a run delivered
        // as new and write it again.
        const QString address = QString::fromUtf8(url);
        QString id = job.playlistIds.value(address, job.playlistIds.value(base));
        if (id.isEmpty())
            id = QString::number(job.playlistCount++);
        job.playlistIds.insert(address, id);
        job.playlistIds.insert(base, id);
        if (job.memory)
            job.memory->listed(id, playlist.newest, playlist.count);
        job.latest.insert(id, std::move(playlist));
    }
    // The reader reads the same text from the buffer; the transfer is at its end.
    auto *buffer = static_cast<unsigned char *>(av_malloc(std::max<qsizetype>(text.size(), 1)));
    if (!buffer)
        return AVERROR(ENOMEM);
    memcpy(buffer, text.constData(), size_t(text.size()));
    av_freep(&pb->buffer);
    pb->buffer = buffer;
    pb->buffer_size = int(std::max<qsizetype>(text.size(), 1));
    pb->buf_ptr = buffer;
    pb->buf_end = buffer + text.size();
    pb->eof_reached = 0;
    return 0;
}

// Every address the HLS reader opens passes here: a stop refuses at once,
// a segment an earlier run of the recording delivered is refused (the
// reader skips it), playlists are read whole within a bound, and any
// address beyond a bound before the first media is refused.
int openAddress(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options)
{
    auto *job = static_cast<Job *>(s->opaque);
    if (job->cancel.load())
        return AVERROR_EXIT;
    // Parts of one file (byte ranges) differ by their offset.
    const AVDictionaryEntry *offset = options ? av_dict_get(*options, "offset", nullptr, 0) : nullptr;
    const QString address =
        MediaPlaylist::segmentAddress(QString::fromUtf8(url), offset ? QByteArray(offset->value).toLongLong() : -1);
    const std::optional<Job::Opened> numbered = numberOf(*job, address);
    if (job->memory && (numbered ? job->memory->delivered(numbered->playlist, numbered->number)
                                 : job->memory->delivered(address)))
        return AVERROR(ENOENT);
    if (!job->reading && !job->opened.contains(address)) {
        if (job->opened.size() >= MaxOpensBeforeMedia) {
            job->refused = QStringLiteral("mehr als %1 Adressen vor den ersten Daten").arg(MaxOpensBeforeMedia);
            return AVERROR_INVALIDDATA;
        }
        job->opened.insert(address);
    }
    int err = job->openDefault(s, pb, url, flags, options);
    if (err < 0 || !*pb)
        return err;
    uint8_t head[PeekBytes];
    const int n = avio_read(*pb, head, PeekBytes);
    if (n > 0 && avio_seek(*pb, 0, SEEK_SET) < 0) {
        // Cannot be read again from the start: open it anew.
        avio_closep(pb);
        return job->openDefault(s, pb, url, flags, options);
    }
    if (n > 0 && startsAsPlaylist(head, n)) {
        if ((err = takePlaylist(*job, *pb, url)) < 0) {
            avio_closep(pb);
            return err;
        }
    } else if (n >= PeekBytes && !isInitSection(*job, address)) {
        // Media (a key is shorter).
        job->segments.append(numbered ? *numbered : Job::Opened{{}, {}, address});
    }
    return 0;
}

struct Sink {
    QFile file;
    Job *job = nullptr;
};

int writeOut(void *opaque, uint8_t *buf, int size)
{
    auto *sink = static_cast<Sink *>(opaque);
    if (sink->file.write(reinterpret_cast<const char *>(buf), size) != size)
        return AVERROR(EIO);
    sink->job->written += size;
    return size;
}

// The streams to keep: picture and sound of the variant with the highest
// bit rate (all of them when the playlist names no variants).
std::vector<int> chooseStreams(AVFormatContext *in)
{
    const AVProgram *best = nullptr;
    long long bestRate = -1;
    for (unsigned p = 0; p < in->nb_programs; ++p) {
        const AVProgram *prog = in->programs[p];
        const AVDictionaryEntry *e = av_dict_get(prog->metadata, "variant_bitrate", nullptr, 0);
        const long long rate = e ? std::atoll(e->value) : 0;
        if (prog->nb_stream_indexes > 0 && rate > bestRate) {
            best = prog;
            bestRate = rate;
        }
    }
    std::vector<int> map(in->nb_streams, -1);
    int next = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVMediaType type = in->streams[i]->codecpar->codec_type;
        bool keep = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        if (keep && best) {
            keep = false;
            for (unsigned k = 0; k < best->nb_stream_indexes; ++k)
                keep = keep || best->stream_index[k] == i;
        }
        if (keep)
            map[i] = next++;
        else
            in->streams[i]->discard = AVDISCARD_ALL; // its segments are not fetched
    }
    return map;
}

class Remux {
public:
    explicit Remux(Job &job) : m_job(job) { m_sink.job = &job; }
    ~Remux()
    {
        if (m_out) {
            if (m_out->pb) {
                av_freep(&m_out->pb->buffer);
                avio_context_free(&m_out->pb);
            }
            avformat_free_context(m_out);
        }
        av_packet_free(&m_pkt);
        if (m_in)
            avformat_close_input(&m_in);
    }

    void run()
    {
        m_job.lastMediaMs = nowMs();
        m_in = avformat_alloc_context();
        m_in->interrupt_callback = AVIOInterruptCB{interrupted, &m_job};
        m_in->opaque = &m_job;
        m_job.openDefault = m_in->io_open;
        m_in->io_open = openAddress;
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, "user_agent", VylUserAgent, 0);
        // Every segment through io_open, where a repeated one is refused.
        av_dict_set(&opts, "http_persistent", "0", 0);
        av_dict_set(&opts, "rw_timeout", QByteArray::number(qint64(m_job.stallMs) * 1000).constData(), 0);
        // After a break: from the first segment the playlist lists, so that
        // everything after what was delivered is written (what was is skipped).
        if (m_job.memory && m_job.memory->hasNumbers())
            av_dict_set(&opts, "live_start_index", "0", 0);
        // Only playlists come here, also from addresses and answers that do
        // not name themselves as one (a ".ts" address that answers with one).
        int err = avformat_open_input(&m_in, m_job.url.constData(), av_find_input_format("hls"), &opts);
        av_dict_free(&opts);
        if (err < 0)
            return fail(err, QStringLiteral("Wiedergabeliste nicht lesbar"));
        if ((err = avformat_find_stream_info(m_in, nullptr)) < 0)
            return fail(err, QStringLiteral("Wiedergabeliste ohne lesbare Spuren"));
        m_map = chooseStreams(m_in);
        if (std::all_of(m_map.begin(), m_map.end(), [](int o) { return o < 0; })) {
            // Refused variants leave a playlist without streams: that is why.
            m_job.failure = m_job.refused.isEmpty()
                                ? QStringLiteral("Wiedergabeliste enthält weder Bild noch Ton")
                                : QStringLiteral("Wiedergabeliste nicht lesbar: %1").arg(m_job.refused);
            return;
        }
        m_job.reading = true;
        m_job.opened.clear();
        m_pkt = av_packet_alloc();
        for (;;) {
            if ((err = av_read_frame(m_in, m_pkt)) < 0)
                break;
            const int si = m_pkt->stream_index;
            const int o = si < int(m_map.size()) ? m_map[si] : -1;
            if (o >= 0 && !write(si, o)) {
                av_packet_unref(m_pkt);
                finish();
                return;
            }
            av_packet_unref(m_pkt);
        }
        finish();
        // A stall is a failure, also when the reader reports it as the end.
        if (err != AVERROR_EOF || m_job.stalled)
            fail(err, QStringLiteral("Wiedergabeliste abgebrochen"));
    }

private:
    void fail(int err, const QString &what)
    {
        if (m_job.cancel)
            return;
        if (m_job.stalled) // no media in time, whether the playlist or its segments held it back
            m_job.failure = QStringLiteral("Keine Daten seit %1 s").arg(m_job.stallMs / 1000.0);
        else if (!m_job.refused.isEmpty())
            m_job.failure = QStringLiteral("%1: %2").arg(what, m_job.refused);
        else
            m_job.failure = QStringLiteral("%1: %2").arg(what, avText(err));
    }

    bool openOutput()
    {
        m_sink.file.setFileName(m_job.file);
        if (!m_sink.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            m_job.failure = QStringLiteral("Datei nicht schreibbar: %1").arg(m_job.file);
            return false;
        }
        int err = avformat_alloc_output_context2(&m_out, nullptr, "mpegts", nullptr);
        if (err < 0 || !m_out) {
            m_job.failure = QStringLiteral("MPEG-TS nicht verfügbar: %1").arg(avText(err));
            return false;
        }
        for (unsigned i = 0; i < m_in->nb_streams; ++i) {
            if (m_map[i] < 0)
                continue;
            AVStream *st = avformat_new_stream(m_out, nullptr);
            if (!st || avcodec_parameters_copy(st->codecpar, m_in->streams[i]->codecpar) < 0) {
                m_job.failure = QStringLiteral("Spur nicht übernehmbar");
                return false;
            }
            st->codecpar->codec_tag = 0;
            st->time_base = m_in->streams[i]->time_base;
        }
        auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferBytes));
        m_out->pb = avio_alloc_context(buffer, IoBufferBytes, 1, &m_sink, nullptr, writeOut, nullptr);
        m_out->flags |= AVFMT_FLAG_CUSTOM_IO;
        if ((err = avformat_write_header(m_out, nullptr)) < 0) {
            m_job.failure = QStringLiteral("MPEG-TS-Kopf nicht schreibbar: %1").arg(avText(err));
            return false;
        }
        m_last.assign(m_out->nb_streams, AV_NOPTS_VALUE);
        m_lastUs.assign(m_out->nb_streams, AV_NOPTS_VALUE);
        return true;
    }

    // Writes one packet of input stream si as output stream o, on one
    // rising timeline.
    bool write(int si, int o)
    {
        if (!m_out && !openOutput())
            return false;
        const AVRational inTb = m_in->streams[si]->time_base;
        const AVRational outTb = m_out->streams[o]->time_base;
        int64_t dts = m_pkt->dts != AV_NOPTS_VALUE ? m_pkt->dts : m_pkt->pts;
        int64_t pts = m_pkt->pts;
        if (dts != AV_NOPTS_VALUE) {
            int64_t dUs = av_rescale_q(dts, inTb, AV_TIME_BASE_Q) + m_shiftUs;
            if (m_lastUs[o] != AV_NOPTS_VALUE && (dUs < m_lastUs[o] || dUs > m_lastUs[o] + MaxStepUs)) {
                m_shiftUs += m_lastUs[o] + JoinStepUs - dUs;
                dUs = m_lastUs[o] + JoinStepUs;
            }
            m_lastUs[o] = dUs;
            const int64_t shift = av_rescale_q(m_shiftUs, AV_TIME_BASE_Q, inTb);
            int64_t outDts = av_rescale_q(dts + shift, inTb, outTb);
            if (m_last[o] != AV_NOPTS_VALUE && outDts <= m_last[o])
                outDts = m_last[o] + 1;
            m_last[o] = outDts;
            int64_t outPts = pts != AV_NOPTS_VALUE ? av_rescale_q(pts + shift, inTb, outTb) : outDts;
            if (outPts < outDts)
                outPts = outDts;
            m_pkt->dts = outDts;
            m_pkt->pts = outPts;
        } else {
            m_pkt->pts = m_pkt->dts = AV_NOPTS_VALUE;
        }
        m_pkt->duration = av_rescale_q(m_pkt->duration, inTb, outTb);
        m_pkt->stream_index = o;
        m_pkt->pos = -1;
        noteMediaTime(o); // the write takes the packet's values
        const int err = av_interleaved_write_frame(m_out, m_pkt);
        if (err < 0) {
            m_job.failure = QStringLiteral("Schreiben fehlgeschlagen: %1").arg(avText(err));
            return false;
        }
        m_job.lastMediaMs = nowMs();
        return true;
    }

    // The media time written so far: from the first time stamp to the end
    // of the latest packet, on the output's one rising timeline.
    void noteMediaTime(int o)
    {
        if (m_pkt->dts == AV_NOPTS_VALUE)
            return;
        const AVRational tb = m_out->streams[o]->time_base;
        const int64_t at = av_rescale_q(m_pkt->dts, tb, AV_TIME_BASE_Q);
        const int64_t end = at + std::max<int64_t>(av_rescale_q(m_pkt->duration, tb, AV_TIME_BASE_Q), 0);
        if (m_job.firstUs == AV_NOPTS_VALUE || at < m_job.firstUs)
            m_job.firstUs = at;
        if (m_job.endUs == AV_NOPTS_VALUE || end > m_job.endUs)
            m_job.endUs = end;
    }

    void finish()
    {
        if (m_out && m_out->pb) {
            av_write_trailer(m_out);
            avio_flush(m_out->pb);
        }
        if (m_sink.file.isOpen())
            m_sink.file.close();
    }

    Job &m_job;
    Sink m_sink;
    AVFormatContext *m_in = nullptr;
    AVFormatContext *m_out = nullptr;
    AVPacket *m_pkt = nullptr;
    std::vector<int> m_map;
    std::vector<int64_t> m_last;   // last written dts per output stream, its time base
    std::vector<int64_t> m_lastUs; // the same in microseconds
    int64_t m_shiftUs = 0;
};

} // namespace

HlsMediaRecorder::HlsMediaRecorder(int stallMs, qint64 maxPlaylistBytes)
    : m_stallMs(stallMs), m_maxPlaylistBytes(maxPlaylistBytes)
{
    static std::once_flag once;
    std::call_once(once, [] { avformat_network_init(); });
}

QCoro::Task<MediaRecordEnd> HlsMediaRecorder::record(QString url, QString file, QObject *cancel,
                                                     std::function<void(qint64 written)> written,
                                                     std::shared_ptr<MediaRecordMemory> memory)
{
    if (!cancel)
        co_return MediaRecordEnd{};
    auto job = std::make_shared<Job>();
    job->url = url.toUtf8();
    job->file = file;
    job->stallMs = m_stallMs;
    job->maxPlaylistBytes = m_maxPlaylistBytes;
    job->memory = memory;
    QObject::connect(cancel, &QObject::destroyed, [job] { job->cancel = true; });

    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThread *thread = QThread::create([job, promise] {
        Remux(*job).run();
        promise->finish();
    });
    thread->setObjectName(QStringLiteral("HLS-Aufnahme"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The application ends: the run closes its file before the process goes.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, thread, [job, thread] {
            job->cancel = true;
            thread->wait(3000);
        });

    qint64 reported = 0;
    auto report = [&] {
        const qint64 now = job->written.load();
        if (now > reported) {
            reported = now;
            if (written)
                written(now);
        }
    };
    QTimer poll;
    poll.setInterval(250);
    QObject::connect(&poll, &QTimer::timeout, report);
    poll.start();
    thread->start();
    co_await done;
    poll.stop();
    report();
    // What this run opened counts as delivered: a later run skips it.
    if (memory)
        for (const Job::Opened &segment : job->segments) {
            if (segment.address.isEmpty())
                memory->remember(segment.playlist, segment.number);
            else
                memory->remember(segment.address);
        }
    const qint64 mediaMs = job->endUs == AV_NOPTS_VALUE ? (job->written.load() > 0 ? -1 : 0)
                                                        : (job->endUs - job->firstUs) / 1000;
    co_return MediaRecordEnd{job->failure, mediaMs};
}

} // namespace vyl
