#pragma once

class QWidget;

namespace vyl {

// Whether the online services have a backend to talk to. Without one the
// entry points say so at once instead of waiting for an answer that never
// comes (or are not offered at all).
bool onlineServiceConfigured();
// onlineServiceConfigured(); when false, the notice that the online service
// is not set up is shown in the window of context.
bool onlineServiceReady(QWidget *context);

} // namespace vyl
