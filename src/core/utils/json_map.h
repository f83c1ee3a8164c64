#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace vyl {

// A JSON object that keeps its keys in insertion order (QJsonObject sorts
// them). Our files list their keys in a fixed order; this writes them so.
// Values are kept as compact JSON text.
class JsonMap {
public:
    // Inserts or replaces (a replaced key keeps its place).
    void insert(const QString &key, const QJsonValue &value);
    void insert(const QString &key, const JsonMap &value);
    // value must already be compact JSON text.
    void insertRaw(const QString &key, const QString &json);
    // Whether the key was there.
    bool remove(const QString &key);

    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    bool isEmpty() const { return m_items.isEmpty(); }
    int size() const { return int(m_items.size()); }
    QStringList keys() const;
    QJsonValue value(const QString &key) const;

    QJsonObject toObject() const;
    // Compact JSON text, keys in insertion order.
    QString toText() const;

    // Compact JSON text of any value (scalars included).
    static QString valueText(const QJsonValue &value);

private:
    int indexOf(const QString &key) const;
    QList<QPair<QString, QString>> m_items;
};

// A value of the wrong JSON type where a reader demands a certain type.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {
// A JSON number without fractional part that fits into 64 bits.
bool isInt(const QJsonValue &v);
// The value as number cut toward zero; 0 for anything that is no number.
qint64 truncated(const QJsonValue &v);
// Absent or null.
inline bool isNone(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }
} // namespace json

} // namespace vyl
