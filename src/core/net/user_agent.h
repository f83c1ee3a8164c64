#pragma once

namespace vyl {

// The User-Agent of provider and media requests.
inline constexpr const char *VylUserAgent = "Vyl/1.19.213";

} // namespace vyl
