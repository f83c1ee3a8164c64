/*
 * Tracks whether the start section is offered, with state changes going through become(), which
 * reports a change just when the section appears or disappears.
 */
#include "core/shell/start_offer.h"

namespace vyl {

StartOffer::Change StartOffer::become(State next, const QByteArray &key)
{
    const bool wasOffered = offered();
    m_state = next;
    // The key is kept on a return to Offered; pageBuilt() compares it only while the section is
    // away.
    if (next != State::Offered)
        m_key = key;
    // Withheld to Left gives None, as the section was already gone.
    if (wasOffered == offered())
        return Change::None;
    return wasOffered ? Change::Gone : Change::Back;
}

StartOffer::Change StartOffer::left(const QByteArray &key)
{
    return become(State::Left, key);
}

StartOffer::Change StartOffer::collected(Collection collection, const QByteArray &key)
{
    switch (collection) {
    case Collection::Boards:
        // Only a withheld section comes back: one given up stays given up.
        return m_state == State::Withheld ? become(State::Offered, key) : Change::None;
    case Collection::NothingNew:
        return become(State::Left, key);
    case Collection::Failed:
        return m_state == State::Offered ? become(State::Withheld, key) : Change::None;
    }
    return Change::None;
}

void StartOffer::pageBuilt(const QByteArray &key)
{
    if (!offered() && key != m_key)
        become(State::Offered, key);
}

} // namespace vyl
