#include "core/text/json_dom.h"

#include "core/text/json_reader.h"
#include "core/text/utf8.h"

#include <QLocale>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <limits>

namespace vyl::jsondom {

namespace {
std::string_view sv(Element e)
{
    std::string_view v;
    (void)e.get_string().get(v);
    return v;
}
} // namespace

Document::Document(const QByteArray &text) : m_parser(std::make_unique<simdjson::dom::parser>())
{
    auto err = m_parser->parse(text.constData(), size_t(text.size())).get(m_root);
    if (err == simdjson::UTF8_ERROR) {
        const QByteArray repaired = text::replaceInvalidUtf8(text);
        err = m_parser->parse(repaired.constData(), size_t(repaired.size())).get(m_root); // the parser keeps a copy
    }
    if (err)
        throw JsonError(QStringLiteral("Ungültige Antwort des Anbieters (kein gültiges JSON: %1).")
                              .arg(QString::fromLatin1(simdjson::error_message(err))));
}

std::optional<Element> member(Element object, std::string_view key)
{
    Element v;
    if (!object.is_object() || object[key].get(v) || v.is_null())
        return std::nullopt;
    return v;
}

bool isObject(const std::optional<Element> &e) { return e && e->is_object(); }

std::optional<qint64> readInt(const std::optional<Element> &e)
{
    if (!e)
        return std::nullopt;
    switch (e->type()) {
    case simdjson::dom::element_type::INT64: return int64_t(*e);
    case simdjson::dom::element_type::UINT64: {
        const uint64_t u = uint64_t(*e);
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
    const std::string_view v = sv(*e);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

QString textForm(const std::optional<Element> &e)
{
    if (!e)
        return {};
    switch (e->type()) {
    case simdjson::dom::element_type::STRING: {
        const std::string_view v = sv(*e);
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }
    case simdjson::dom::element_type::INT64: return QString::number(int64_t(*e));
    case simdjson::dom::element_type::UINT64: return QString::number(uint64_t(*e));
    case simdjson::dom::element_type::DOUBLE: {
        const double d = double(*e);
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d)) + QStringLiteral(".0"); // 7.0 stays 7.0
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case simdjson::dom::element_type::BOOL: return bool(*e) ? QStringLiteral("true") : QStringLiteral("false");
    default: return QString::fromStdString(simdjson::minify(*e));
    }
}

QDateTime parseIsoDate(const QString &input)
{
    QString t = input.trimmed();
    if (t.isEmpty())
        return {};
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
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
        QVariantMap map;
        for (auto [k, v] : simdjson::dom::object(e))
            map.insert(QString::fromUtf8(k.data(), qsizetype(k.size())), toVariant(v));
        return map;
    }
    case simdjson::dom::element_type::INT64: return qlonglong(int64_t(e));
    case simdjson::dom::element_type::UINT64: return qulonglong(uint64_t(e));
    case simdjson::dom::element_type::DOUBLE: return double(e);
    case simdjson::dom::element_type::STRING: {
        const std::string_view v = sv(e);
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }
    case simdjson::dom::element_type::BOOL: return bool(e);
    case simdjson::dom::element_type::NULL_VALUE: return QVariant();
    }
    return {};
}

} // namespace vyl::jsondom
