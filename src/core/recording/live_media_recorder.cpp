#include "core/recording/live_media_recorder.h"

namespace vyl {

// A segment is new when it comes after the last delivered one of its
// playlist, or lies on a later timeline (a discontinuity sequence that grew:
// the stream started again with its numbers). Numbers that fall back on the
// same timeline are not new: a playlist that is not told to have grown
// (EXT-X-DISCONTINUITY-SEQUENCE) loses its discontinuities from the window,
// so the timeline alone never makes an old segment new.
bool MediaRecordMemory::delivered(const QString &playlist, SegmentNumber number) const
{
    const auto it = m_newest.constFind(playlist);
    return it != m_newest.constEnd() && number.discontinuity <= it->discontinuity && number.sequence <= it->sequence;
}

void MediaRecordMemory::remember(const QString &playlist, SegmentNumber number)
{
    m_newest.insert(playlist, number);
}

void MediaRecordMemory::listed(const QString &playlist, SegmentNumber newest, qint64 count)
{
    if (count <= 0)
        return; // an answer without segments tells nothing
    const auto it = m_newest.constFind(playlist);
    if (it != m_newest.constEnd() && newest.sequence < it->sequence - count)
        m_newest.remove(playlist); // numbered anew: all it lists now is new
}

void MediaRecordMemory::remember(const QString &address)
{
    if (m_known.contains(address))
        return;
    m_addresses.append(address);
    m_known.insert(address);
    while (m_addresses.size() > Keep)
        m_known.remove(m_addresses.takeFirst());
}

} // namespace vyl
