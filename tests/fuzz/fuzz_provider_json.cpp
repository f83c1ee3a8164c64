// Provider answers of any shape through the JSON readers that the catalogue
// client decodes its smaller answers with (categories, series details,
// movie info, short guide, account): every field reader applied to every
// value never crashes, and only a type error or a broken document may throw
// (JsonError); the answer decoders never throw at all. The raw-token reader of the list parsers is checked
// against its own full decoder.

#include "core/text/json_dom.h"
#include "core/text/json_reader.h"
#include "core/xtream/xtream_answers.h"
#include "core/xtream/xtream_parsers.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <simdjson.h>

using namespace vyl;

namespace {

void readAllWays(const std::optional<jsondom::Element> &e)
{
    (void)jsondom::readInt(e);
    (void)jsondom::readInt32(e);
    (void)jsondom::readReal(e);
    (void)jsondom::textForm(e);
    try {
        (void)jsondom::text(e, "field");
        (void)jsondom::readDate(e, "field");
        (void)jsondom::readHms(e, "field");
    } catch (const jsondom::JsonError &) {
        // not a text: the type error the decoders raise
    }
}

void walkDom(jsondom::Element e)
{
    readAllWays(e);
    if (e.is_object()) {
        for (auto field : simdjson::dom::object(e)) {
            (void)jsondom::member(e, field.key);
            walkDom(field.value);
        }
    } else if (e.is_array()) {
        for (jsondom::Element x : simdjson::dom::array(e))
            walkDom(x);
    }
}

void checkToken(std::string_view token)
{
    const json::RawValue v = json::fromToken(token);
    (void)json::textForm(v);
    (void)json::readInt(v);
    (void)json::readReal(v);
    if (v.kind != json::RawValue::String)
        return;
    const QString decoded = json::decodeString(v);
    std::string scratch;
    std::string_view utf8;
    if (json::unescapedUtf8(v, scratch, utf8))
        FUZZ_CHECK(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())) == decoded);
}

// Every scalar the way the list parsers see it: as its raw token.
void walkTokens(simdjson::ondemand::value v)
{
    simdjson::ondemand::json_type type;
    if (v.type().get(type))
        return;
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object o;
        if (v.get_object().get(o))
            return;
        for (auto field : o) {
            simdjson::ondemand::value fv;
            if (field.value().get(fv))
                return;
            walkTokens(fv);
        }
    } else if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array a;
        if (v.get_array().get(a))
            return;
        for (auto element : a) {
            simdjson::ondemand::value ev;
            if (element.get(ev))
                return;
            walkTokens(ev);
        }
    } else {
        checkToken(v.raw_json_token());
    }
}

// The decoders of the other provider answers (categories, series details,
// movie info, short guide, account): pure functions that report a bad
// answer as an error value and never throw.
void decodeAnswers(const QByteArray &text)
{
    const auto categories = parseCategoryList(text);
    FUZZ_CHECK(categories.error.isEmpty() || categories.items.isEmpty());
    (void)parseSeriesDetails(ParseJob{text, QStringLiteral("http://h:1"), QStringLiteral("u"), QStringLiteral("p")});
    (void)parseVodInfo(text);
    const auto item = std::make_shared<const VodItem>();
    const auto details = parseVodDetails(text, item);
    FUZZ_CHECK(!details.error.isEmpty() || details.value.item);
    (void)parseVodMeta(text);
    (void)parseShortEpg(text);
    (void)parseAccount(text);
    (void)isLoginRefusal(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));

    try {
        const jsondom::Document doc(text);
        walkDom(doc.root());
        (void)jsondom::toVariant(doc.root());
    } catch (const jsondom::JsonError &) {
        // not JSON: the decoder's error
    }

    static simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(text.constData(), size_t(text.size()));
    simdjson::ondemand::document doc;
    if (!parser.iterate(padded).get(doc)) {
        simdjson::ondemand::value root;
        if (!doc.get_value().get(root))
            walkTokens(root);
    }

    decodeAnswers(text);

    // The plain text helpers, on the whole input.
    const std::string_view raw(reinterpret_cast<const char *>(data), size);
    (void)json::parseDecimalInt(raw);
    (void)json::parseReal(raw);
    const QString asText = QString::fromUtf8(text);
    (void)jsondom::parseIsoDate(asText);
    (void)_splitTitleYear(asText);
    const QString extension = stream::safeExtension(asText);
    FUZZ_CHECK(extension.size() <= 8);
    const QString segment = stream::segment(asText);
    FUZZ_CHECK(!segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('?')) &&
               !segment.contains(QLatin1Char('#')));
    return 0;
}
