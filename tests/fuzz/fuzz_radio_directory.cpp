// Answers of the radio directory of any shape: the reader never throws or
// crashes, every station it keeps has an id, a name and a stream address,
// and a kept station goes through the station file's form and back unchanged.

#include "core/radio/radio_list_rules.h"
#include "core/utils/json_map.h"
#include "fuzz_check.h"

#include <QJsonObject>
#include <cstddef>
#include <cstdint>

using namespace vyl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const RadioStation &s : radio::stationsOfAnswer(body)) {
        FUZZ_CHECK(!s.stationuuid.isEmpty() && !s.name.isEmpty());
        FUZZ_CHECK(s.url.startsWith(QLatin1String("http")));
        (void)s.untertitel();
        (void)isNetworkStreamAddress(s.url);
        const std::optional<RadioStation> back = RadioStation::fromJson(QJsonValue(s.toJson().toObject()));
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(back->stationuuid == s.stationuuid && back->name == s.name && back->url == s.url);
        FUZZ_CHECK(back->favicon == s.favicon && back->tags == s.tags && back->gruppe == s.gruppe);
        FUZZ_CHECK(back->codec == s.codec && back->country == s.country && back->language == s.language);
    }
    return 0;
}
