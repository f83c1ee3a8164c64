#pragma once

// The loading and writing that the metadata caches share (used by their
// sources only: it brings the JSON parser along).
//
// A cache's state lives behind a shared pointer, so a load or a write that
// is still running holds it alive and never touches a replaced one. The
// file is parsed on a worker (the caches hold one entry per title); a write
// takes the map when its turn on the file's write queue comes (a shared
// copy: the next change copies it once) and encodes and writes it on a
// worker. A damaged file is read from its backup copy.
//
// A Codec names the file and reads and writes its entries:
//   using Map = ...;                          // default-constructible; copies share the
//                                             // entries until one side changes (copy on write)
//   static constexpr const char *FileName;
//   static constexpr bool PerSource;          // entries belong to one source
//   static void decode(simdjson::dom::object root, Map &map, qint64 nowMs);
//   static void encode(const Map &map, JsonWriter &out);
//   static void mergeNewer(Map &loaded, const Map &newer); // entries stored while loading win
// and optionally, for a quicker read of the usual file:
//   static bool decodePlain(simdjson::padded_string_view text, Map &map, QString &source);
//                                             // false (map left to be dropped) when the text is
//                                             // anything but what it reads in full

#include "core/storage/safe_file.h"
#include "core/storage/write_queue.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <simdjson.h>

namespace vyl::metadata {

// The member of a per-source file that holds the source's digest.
inline constexpr std::string_view SourceMember = "source";

// Appends one JSON object's members as compact UTF-8 text.
class JsonWriter {
public:
    explicit JsonWriter(QByteArray &out) : m_out(out) { m_out.append('{'); }
    void finish() { m_out.append('}'); }

    void key(std::string_view text)
    {
        comma();
        m_out.append('"').append(text.data(), qsizetype(text.size())).append("\":");
    }
    void key(const QString &text)
    {
        comma();
        string(text);
        m_out.append(':');
    }
    // A decimal key ("123" or "m123").
    void key(char prefix, qint64 id)
    {
        comma();
        m_out.append('"');
        if (prefix)
            m_out.append(prefix);
        number(id);
        m_out.append("\":");
    }
    void number(qint64 n)
    {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        m_out.append(buf, qsizetype(r.ptr - buf));
    }
    void boolean(bool b) { m_out.append(b ? "true" : "false"); }
    void string(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        m_out.append('"');
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                m_out.append('\\').append(c);
            } else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char esc[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
                m_out.append(esc, 6);
            } else {
                m_out.append(c);
            }
        }
        m_out.append('"');
    }
    // Opens a nested object as the value of the last key.
    void open()
    {
        m_out.append('{');
        m_first = true;
    }
    void close()
    {
        m_out.append('}');
        m_first = false;
    }

private:
    void comma()
    {
        if (!m_first)
            m_out.append(',');
        m_first = false;
    }
    QByteArray &m_out;
    bool m_first = true;
};

// A decimal integer that fits into int (an optional minus, digits only).
inline std::optional<int> parseId(std::string_view text)
{
    int value = 0;
    if (text.empty())
        return std::nullopt;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A JSON number cut toward zero (0 for anything else), as QJsonValue's
// numbers are read.
inline qint64 truncatedNumber(simdjson::dom::element e)
{
    int64_t i = 0;
    if (e.get_int64().get(i) == simdjson::SUCCESS)
        return i;
    double d = 0;
    if (e.get_double().get(d) == simdjson::SUCCESS && std::isfinite(d) && std::fabs(d) < 9.2e18)
        return qint64(std::trunc(d));
    return 0;
}

// An integral JSON number that fits into int.
inline std::optional<int> integerValue(simdjson::dom::element e)
{
    int64_t i = 0;
    if (e.get_int64().get(i) != simdjson::SUCCESS) {
        double d = 0;
        if (!e.is_double() || e.get_double().get(d) != simdjson::SUCCESS || d != std::trunc(d) || std::fabs(d) > 2.2e9)
            return std::nullopt;
        i = int64_t(d);
    }
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(i);
}

inline QString stringOf(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

template <typename Map>
struct CacheLoad {
    Map map;
    QString source;
};

template <typename Map>
struct CacheState {
    Map map;
    std::optional<QString> file; // set by the first init
    bool loaded = false;
    QString source;         // digest of the source the map belongs to
    quint64 generation = 0; // raised when a load's result is no longer wanted
    std::optional<QFuture<CacheLoad<Map>>> running;
    QString runningSource;
};

template <typename Codec>
class CacheFile {
public:
    using Map = typename Codec::Map;

    using Loaded = CacheLoad<Map>;
    using State = CacheState<Map>;

    static std::shared_ptr<State> make() { return std::make_shared<State>(); }

    // Reads the file, else its backup copy; an empty result when neither
    // holds a JSON object. Runs on a worker.
    static Loaded loadBlocking(const QString &file, qint64 nowMs)
    {
        for (const QString &path : {file, file + QStringLiteral(".bak")}) {
            simdjson::padded_string text;
            if (simdjson::padded_string::load(QFile::encodeName(path).toStdString()).get(text) != simdjson::SUCCESS)
                continue;
            if constexpr (requires(Map &m, QString &src) { Codec::decodePlain(simdjson::padded_string_view(), m, src); }) {
                Loaded out;
                if (Codec::decodePlain(text, out.map, out.source))
                    return out;
            }
            simdjson::dom::parser parser;
            simdjson::dom::object root;
            if (parser.parse(text).get_object().get(root) != simdjson::SUCCESS) {
                qDebug().noquote() << QStringLiteral("Zwischenspeicher unlesbar: %1").arg(path);
                continue;
            }
            Loaded out;
            if constexpr (Codec::PerSource) {
                std::string_view source;
                if (root.at_key(SourceMember).get_string().get(source) == simdjson::SUCCESS)
                    out.source = stringOf(source);
            }
            Codec::decode(root, out.map, nowMs);
            return out;
        }
        return {};
    }

    // Loads once per source. Every call during a running load awaits that
    // load; a call for another source (scoped caches) starts empty unless the
    // file belongs to that source.
    static QCoro::Task<void> init(std::shared_ptr<State> st, QString source)
    {
        if constexpr (!Codec::PerSource)
            source.clear();
        for (;;) {
            if (st->loaded) {
                if (st->source == source)
                    co_return;
                forget(*st);
            }
            if (!st->running || st->runningSource != source) {
                if (st->running)
                    ++st->generation; // the other source's result is not wanted any more
                const QString file = AppPaths::supportFile(QString::fromLatin1(Codec::FileName));
                st->file = file;
                const qint64 now = Clock::instance().nowMs();
                st->running = QtConcurrent::run([file, now] { return loadBlocking(file, now); });
                st->runningSource = source;
            }
            QFuture<Loaded> running = *st->running;
            const quint64 generation = st->generation;
            Loaded loaded = co_await running;
            if (st->generation != generation) {
                if (st->running && st->runningSource != source)
                    co_return; // a load for a newer source took over
                continue;      // forgotten meanwhile: load again
            }
            if (st->loaded)
                continue; // another caller took the result: look again
            if (loaded.source != source)
                loaded.map = Map{};
            Codec::mergeNewer(loaded.map, st->map);
            st->map = std::move(loaded.map);
            st->source = source;
            st->loaded = true;
            st->running.reset();
            co_return;
        }
    }

    // The source changed: the entries are another source's.
    static void forget(State &st)
    {
        st.map = Map{};
        st.loaded = false;
        st.running.reset();
        ++st.generation;
    }

    // Writes the whole map (when init has run). Throws IoError.
    static QCoro::Task<void> save(std::shared_ptr<State> st)
    {
        if (!st->file)
            co_return;
        const QString file = *st->file;
        co_await WriteQueue::run(file, [st, file] { return writeTurn(st, file); });
    }

private:
    static QCoro::Task<void> writeTurn(std::shared_ptr<State> st, QString file)
    {
        if (!st->loaded)
            co_return; // the map is another source's or not read yet
        const Map snapshot = st->map;
        const QString source = st->source;
        const QString error = co_await QtConcurrent::run([snapshot, source, file]() -> QString {
            try {
                QByteArray bytes;
                JsonWriter out(bytes);
                if constexpr (Codec::PerSource) {
                    out.key(SourceMember);
                    out.string(source);
                }
                Codec::encode(snapshot, out);
                out.finish();
                safefile::writeSafeBlocking(file, bytes);
                return {};
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
        });
        if (!error.isEmpty())
            throw IoError(error.toStdString());
    }
};

} // namespace vyl::metadata
