#pragma once

// All catalogue records at once.
#include "core/models/episode.h"
#include "core/models/epg_entry.h"
#include "core/models/live_channel.h"
#include "core/models/person.h"
#include "core/models/series_item.h"
#include "core/models/vod_category.h"
#include "core/models/vod_item.h"
