#pragma once

#include "features/shared/trailer_web_view.h"

#include <QString>
#include <memory>
#include <optional>

namespace vyl {

// Loads the web view module (the only code linking Qt WebEngine) when the
// first trailer asks for a web view, and keeps it loaded. It is looked for
// next to the executable, then in the folder of the build that made it (for
// tests and benchmarks run from other folders).
class TrailerWebViewLoader {
public:
    // An empty web view reporting to events; nullptr when the module is
    // missing or does not load (the reason is logged once).
    static std::unique_ptr<TrailerWebView> make(const TrailerWebView::Events &events);
    // Test hook: the module is looked for only at path (none: as usual).
    // Forgets an earlier result, so the next make() looks again.
    static void setModulePathForTest(std::optional<QString> path);
};

} // namespace vyl
