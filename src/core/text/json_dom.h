#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <stdexcept>

namespace vyl::jsondom {

// An answer that cannot be read: not JSON, or a field of the wrong type.
// The message is German text for the user.
class JsonError : public std::runtime_error {
public:
    explicit JsonError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class NumberTexts;

// A decoded small answer (categories, details, guide, account). Keeps the
// parser alive as long as elements of it are read, and the text, so that a
// number's text form is the one written.
class Document {
public:
    // Throws JsonError with the decoder's message when text is not JSON.
    // Ill-formed UTF-8 is read as U+FFFD (one character per bad sequence).
    explicit Document(const QByteArray &text);
    ~Document();
    Document(Document &&) noexcept = default;
    Document &operator=(Document &&) = delete;
    simdjson::dom::element root() const { return m_root; }

private:
    std::unique_ptr<simdjson::dom::parser> m_parser;
    simdjson::dom::element m_root;
    std::shared_ptr<NumberTexts> m_numbers;
};

using Element = simdjson::dom::element;

// A member of an object; nothing (absent) when missing or null.
std::optional<Element> member(Element object, std::string_view key);
bool isObject(const std::optional<Element> &e);

// The field readers of the provider answers.
std::optional<qint64> readInt(const std::optional<Element> &e);
std::optional<int> readInt32(const std::optional<Element> &e);
std::optional<double> readReal(const std::optional<Element> &e);
// A field that must be text: null when absent, else the text; any other
// type throws JsonError (a type error).
QString text(const std::optional<Element> &e, const char *field);
// The text form: a string unchanged (a U+FEFF at its start too), a number
// as written, true/false.
QString textForm(const std::optional<Element> &e);
// "Read as a date": ISO 8601 date or date-time, trimmed; null otherwise
// (a date alone gives local midnight). The field must be text.
QDateTime readDate(const std::optional<Element> &e, const char *field);
// "Read as hours:minutes:seconds": exactly three integer parts.
std::optional<int> readHms(const std::optional<Element> &e, const char *field);
QDateTime parseIsoDate(const QString &text);

// The whole value as a QVariant (objects as QVariantMap, arrays as
// QVariantList, integers as qlonglong, other numbers as double).
QVariant toVariant(Element e);

} // namespace vyl::jsondom
