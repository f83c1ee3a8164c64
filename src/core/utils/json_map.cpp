/*
 * Keeps an object as a list of key and JSON text pairs, so writing it is plain joining in list
 * order and reading a value means parsing its text again. Every insert ends in insertRaw(), which
 * keeps keys unique by a linear search. The number helpers below guard conversions from JSON's
 * doubles to 64-bit integers.
 */
#include "core/utils/json_map.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace vyl {

int JsonMap::indexOf(const QString &key) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].first == key)
            return i;
    return -1;
}

void JsonMap::insertRaw(const QString &key, const QString &json)
{
    const int i = indexOf(key);
    if (i >= 0)
        m_items[i].second = json;
    else
        m_items.append({key, json});
}

bool JsonMap::remove(const QString &key)
{
    const int i = indexOf(key);
    if (i < 0)
        return false;
    m_items.removeAt(i);
    return true;
}

void JsonMap::insert(const QString &key, const QJsonValue &value) { insertRaw(key, valueText(value)); }

// Stores the text as it is now; later changes to the nested map do not reach this one.
void JsonMap::insert(const QString &key, const JsonMap &value) { insertRaw(key, value.toText()); }

QStringList JsonMap::keys() const
{
    QStringList out;
    for (const auto &it : m_items)
        out << it.first;
    return out;
}

QJsonValue JsonMap::value(const QString &key) const
{
    const int i = indexOf(key);
    if (i < 0)
        return QJsonValue(QJsonValue::Undefined);
    // The parser is given an array because a document holds an array or object at its top: 5 is
    // read as [5]. Text that does not parse leaves an empty array, whose at(0) is undefined, as
    // for a missing key.
    const QByteArray wrapped = "[" + m_items[i].second.toUtf8() + "]";
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

QJsonObject JsonMap::toObject() const
{
    return QJsonDocument::fromJson(toText().toUtf8()).object();
}

QString JsonMap::toText() const
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &it : m_items) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        // Keys go through valueText() for their quotes and escapes.
        out += valueText(QJsonValue(it.first));
        out += QLatin1Char(':');
        out += it.second;
    }
    out += QLatin1Char('}');
    return out;
}

QString JsonMap::valueText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // An undefined value is thus stored as null, and value() returns null for it.
    if (value.isUndefined())
        return QStringLiteral("null");
    // Scalars: serialise inside an array and strip the brackets.
    const QByteArray t = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(t.mid(1, t.size() - 2));
}

namespace json {

bool isInt(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The bound lies just under 2^63 (about 9.223e18), so a cast to qint64 cannot overflow. 3.0
    // passes, 3.5 does not.
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

qint64 truncated(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Out of range gives 0, not the nearest limit: 1e19 becomes 0, while -2.7 becomes -2.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return 0;
    return qint64(std::trunc(d));
}

} // namespace json

} // namespace vyl
