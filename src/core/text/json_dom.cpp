/*
 * Parses JSON with simdjson and reads single values from it leniently: most readers answer none or
 * an empty value for a missing or unfit one, while text throws on a wrong type. A Document owns
 * the parser, and its elements are usable only while it lives. Since simdjson keeps numbers only
 * as values, each Document also registers a NumberTexts under its parser's address, where textForm
 * finds the digits as they were written. A read-write lock guards that registry, which all
 * documents share.
 */
#include "core/text/json_dom.h"

#include "core/text/json_reader.h"
#include "core/text/utf8.h"

#include <QHash>
#include <QLocale>
#include <QReadWriteLock>
#include <QStringDecoder>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace vyl::jsondom {

// The written text of the numbers of one document, by their place on the
// parser's tape. Built on the first request for a number's text form.
class NumberTexts {
public:
    NumberTexts(QByteArray text, Element root) : m_text(std::move(text)), m_root(root) {}
    // The written text of the number at a tape index; empty when unknown.
    QString textAt(size_t tapeIndex);

private:
    void build();

    // Must stay unchanged as long as this object lives, because the views in m_byIndex point into
    // it.
    QByteArray m_text;
    Element m_root;
    std::once_flag m_built;
    QHash<size_t, std::string_view> m_byIndex;
};

namespace {

// Points into the parser's memory without copying; an element that is no string gives an empty
// view.
std::string_view sv(Element e)
{
    std::string_view v;
    (void)e.get_string().get(v);
    return v;
}

// UTF-8 to a string; a U+FEFF at the start stays (QString::fromUtf8 drops
// it as a byte-order mark).
QString fromUtf8(std::string_view v)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(v.data(), qsizetype(v.size())));
}

// The place of an element: the document it belongs to and its index on the
// document's tape. An element is exactly these two (simdjson keeps them
// private; the layout is checked below).
struct TapePlace {
    const void *document;
    size_t index;
};
// Checks size and copyability only, so the order of the two members has to be compared by hand
// when simdjson is updated.
static_assert(sizeof(Element) == sizeof(TapePlace) && std::is_trivially_copyable_v<Element>);

TapePlace placeOf(Element e)
{
    TapePlace place;
    std::memcpy(&place, &e, sizeof place);
    return place;
}

bool isNumber(Element e)
{
    const auto t = e.type();
    return t == simdjson::dom::element_type::INT64 || t == simdjson::dom::element_type::UINT64 ||
           t == simdjson::dom::element_type::DOUBLE;
}

// The tape places of the document's numbers, in the order they are written.
void collectNumbers(Element e, QList<size_t> &out)
{
    // Visits values in written order, which build relies on: {"a": 1, "b": [2.50, 3]} yields the
    // places of 1, 2.50 and 3.
    if (e.is_array()) {
        for (Element x : simdjson::dom::array(e))
            collectNumbers(x, out);
    } else if (e.is_object()) {
        for (auto [k, v] : simdjson::dom::object(e))
            collectNumbers(v, out);
    } else if (isNumber(e)) {
        out.append(placeOf(e).index);
    }
}

// The number tokens of a valid JSON text, in the order they are written.
QList<std::string_view> numberTokens(const QByteArray &text)
{
    QList<std::string_view> out;
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end) {
        const char c = *p;
        // Strings, keys included, are skipped whole so that digits in them are not taken for
        // numbers. A backslash also skips the character after it, so an escaped quote does not end
        // the string: {"a1": "x\"2", "b": -7.50} yields only -7.50.
        if (c == '"') {
            for (++p; p < end && *p != '"'; ++p)
                if (*p == '\\')
                    ++p;
            ++p;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const char *start = p;
            // strchr also finds the terminating zero of its list, so a zero byte has to be ruled
            // out separately.
            while (p < end && (std::strchr("0123456789+-.eE", *p) != nullptr && *p != 0))
                ++p;
            out.append(std::string_view(start, size_t(p - start)));
        } else {
            ++p;
        }
    }
    return out;
}

// The number texts of the living documents, by their parser's document.
QReadWriteLock &registryLock()
{
    // Never destroyed: documents held by other statics end after it.
    static auto *lock = new QReadWriteLock;
    return *lock;
}
// Weak pointers leave the lifetime of the texts to their Document; an entry here does not keep
// them alive.
QHash<const void *, std::weak_ptr<NumberTexts>> &registry()
{
    static auto *map = new QHash<const void *, std::weak_ptr<NumberTexts>>;
    return *map;
}

std::shared_ptr<NumberTexts> numberTextsOf(const void *document)
{
    QReadLocker lock(&registryLock());
    // An unknown document gives an empty weak pointer and so null. Otherwise the shared pointer
    // keeps the texts alive after the lock is released.
    return registry().value(document).lock();
}

} // namespace

void NumberTexts::build()
{
    QList<size_t> places;
    collectNumbers(m_root, places);
    const QList<std::string_view> tokens = numberTokens(m_text);
    if (tokens.size() != places.size())
        return; // never for a text the parser accepted; the parsed value is used then
    m_byIndex.reserve(places.size());
    // Both lists run in written order, so the i-th place belongs to the i-th token; the count
    // check above guards this pairing.
    for (qsizetype i = 0; i < places.size(); ++i)
        m_byIndex.insert(places.at(i), tokens.at(i));
}

QString NumberTexts::textAt(size_t tapeIndex)
{
    // Most documents may never need this, so the walk waits for the first request; call_once makes
    // threads that arrive together wait for one finished map.
    std::call_once(m_built, [this] { build(); });
    const auto it = m_byIndex.constFind(tapeIndex);
    return it == m_byIndex.constEnd() ? QString() : QString::fromLatin1(it->data(), qsizetype(it->size()));
}

Document::Document(const QByteArray &text) : m_parser(std::make_unique<simdjson::dom::parser>())
{
    QByteArray parsed = text;
    auto err = m_parser->parse(parsed.constData(), size_t(parsed.size())).get(m_root);
    // Only an encoding error gets a second try, with the bad bytes replaced. From then on parsed
    // is the repaired text, and the number tokens must be cut from that same text.
    if (err == simdjson::UTF8_ERROR) {
        parsed = text::replaceInvalidUtf8(text);
        err = m_parser->parse(parsed.constData(), size_t(parsed.size())).get(m_root); // the parser keeps a copy
    }
    if (err)
        throw JsonError(QStringLiteral("Ungültige Antwort des Anbieters (kein gültiges JSON: %1).")
                              .arg(QString::fromLatin1(simdjson::error_message(err))));
    m_numbers = std::make_shared<NumberTexts>(std::move(parsed), m_root);
    QWriteLocker lock(&registryLock());
    // The parser lives behind a unique_ptr, so the address used as key stays the same when the
    // Document is moved.
    registry().insert(placeOf(m_root).document, m_numbers);
}

Document::~Document()
{
    if (!m_numbers)
        return; // moved from
    QWriteLocker lock(&registryLock());
    // Runs before the members are destroyed, so no new parser can have taken this address yet and
    // lose its own entry.
    registry().remove(placeOf(m_root).document);
}

std::optional<Element> member(Element object, std::string_view key)
{
    Element v;
    // A JSON null counts as missing, as does any lookup in something that is no object.
    if (!object.is_object() || object[key].get(v) || v.is_null())
        return std::nullopt;
    return v;
}

bool isObject(const std::optional<Element> &e) { return e && e->is_object(); }

// Accepts integers and strings that parse as one; a number written with a fraction is refused, so
// 7.0 gives none.
std::optional<qint64> readInt(const std::optional<Element> &e)
{
    if (!e)
        return std::nullopt;
    switch (e->type()) {
    case simdjson::dom::element_type::INT64: return int64_t(*e);
    case simdjson::dom::element_type::UINT64: {
        const uint64_t u = uint64_t(*e);
        // A value beyond the signed range would wrap to a negative one: 9223372036854775808 is one
        // too large and gives none.
        if (u > uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    case simdjson::dom::element_type::STRING: return json::parseDecimalInt(sv(*e));
    default: return std::nullopt;
    }
}

std::optional<int> readInt32(const std::optional<Element> &e)
{
    const auto v = readInt(e);
    // Out of range gives none instead of a cut-off number, for example 2147483648.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*v);
}

std::optional<double> readReal(const std::optional<Element> &e)
{
    if (!e)
        return std::nullopt;
    switch (e->type()) {
    case simdjson::dom::element_type::INT64: return double(int64_t(*e));
    case simdjson::dom::element_type::UINT64: return double(uint64_t(*e));
    case simdjson::dom::element_type::DOUBLE: return double(*e);
    case simdjson::dom::element_type::STRING: return json::parseReal(sv(*e));
    default: return std::nullopt;
    }
}

QString text(const std::optional<Element> &e, const char *field)
{
    if (!e)
        return {};
    if (!e->is_string())
        throw JsonError(
            QStringLiteral("Ungültige Antwort des Anbieters: Das Feld \u201e%1\u201c hat den falschen Datentyp.")
                .arg(QLatin1String(field)));
    return fromUtf8(sv(*e));
}

QString textForm(const std::optional<Element> &e)
{
    if (!e)
        return {};
    switch (e->type()) {
    case simdjson::dom::element_type::STRING: return fromUtf8(sv(*e));
    default: break;
    }
    if (isNumber(*e)) {
        const TapePlace place = placeOf(*e);
        // Prefers the digits as written, so 1.50 stays "1.50" where the parsed double would give
        // "1.5". Without a registered text the value is formatted below.
        if (const std::shared_ptr<NumberTexts> numbers = numberTextsOf(place.document)) {
            const QString written = numbers->textAt(place.index);
            if (!written.isEmpty())
                return written;
        }
    }
    switch (e->type()) {
    case simdjson::dom::element_type::INT64: return QString::number(int64_t(*e));
    case simdjson::dom::element_type::UINT64: return QString::number(uint64_t(*e));
    case simdjson::dom::element_type::DOUBLE: {
        const double d = double(*e);
        // Below this bound a whole double converts to an integer exactly; larger ones take the
        // shortest form that reads back the same.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d)) + QStringLiteral(".0"); // 7.0 stays 7.0
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case simdjson::dom::element_type::BOOL: return bool(*e) ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays, objects and null come out as compact JSON.
    default: return QString::fromStdString(simdjson::minify(*e));
    }
}

QDateTime parseIsoDate(const QString &input)
{
    QString t = input.trimmed();
    if (t.isEmpty())
        return {};
    // Ten characters can only be a plain date, which becomes midnight local time.
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    // Qt's ISO format expects a T between date and time, so a blank at index 10 is swapped first.
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    return dt.isValid() ? dt : QDateTime();
}

QDateTime readDate(const std::optional<Element> &e, const char *field) { return parseIsoDate(text(e, field)); }

std::optional<int> readHms(const std::optional<Element> &e, const char *field)
{
    const QString t = text(e, field).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    qint64 v[3];
    for (int i = 0; i < 3; ++i) {
        const QByteArray b = parts[i].toUtf8();
        const auto n = json::parseDecimalInt(std::string_view(b.constData(), size_t(b.size())));
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    qint64 hours = 0, minutes = 0, secs = 0;
    // 1:2:3 gives 3600 + 120 + 3 = 3723. Each step is checked because signed overflow is undefined
    // in C++. Minutes and seconds have no upper limit of 59, so 0:90:0 is 5400.
    if (__builtin_mul_overflow(v[0], qint64(3600), &hours) || __builtin_mul_overflow(v[1], qint64(60), &minutes) ||
        __builtin_add_overflow(hours, minutes, &secs) || __builtin_add_overflow(secs, v[2], &secs))
        return std::nullopt; // far out of range either way
    if (secs < std::numeric_limits<int>::min() || secs > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(secs);
}

QVariant toVariant(Element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
        QVariantList list;
        for (Element x : simdjson::dom::array(e))
            list.append(toVariant(x));
        return list;
    }
    case simdjson::dom::element_type::OBJECT: {
        // QVariantMap sorts by key, so the written order is lost, and of a repeated key the last
        // value remains.
        QVariantMap map;
        for (auto [k, v] : simdjson::dom::object(e))
            map.insert(QString::fromUtf8(k.data(), qsizetype(k.size())), toVariant(v));
        return map;
    }
    case simdjson::dom::element_type::INT64: return qlonglong(int64_t(e));
    case simdjson::dom::element_type::UINT64: return qulonglong(uint64_t(e));
    case simdjson::dom::element_type::DOUBLE: return double(e);
    case simdjson::dom::element_type::STRING: return fromUtf8(sv(e));
    case simdjson::dom::element_type::BOOL: return bool(e);
    // Null becomes an invalid QVariant but keeps its place in a list or map.
    case simdjson::dom::element_type::NULL_VALUE: return QVariant();
    }
    return {};
}

} // namespace vyl::jsondom
