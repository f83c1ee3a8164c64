#pragma once

#include "core/diagnostics/device_probe.h"
