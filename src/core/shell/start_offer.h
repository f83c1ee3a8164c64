#pragma once

#include <QByteArray>

namespace vyl {

// Whether the home shell offers its start section (the showcase start page)
// on the rail and the bottom bar.
//
// The section is given up when the viewer leaves the start page or when the
// page's collection finds nothing new: then for good, until a start page is
// built for other access data or for a profile that may see other titles
// (another key, see the shell's start page key). A collection that failed
// (the provider did not answer, or refused) says nothing about what is new:
// the section is withheld while the page has nothing to show, and offered
// again as soon as a later collection of the page brings boards, as the
// other sections' lists come back when the provider answers again.
class StartOffer {
public:
    // What one collection of the start page came to.
    enum class Collection { Boards, NothingNew, Failed };
    // What a step changed for the shell: nothing, the section went from
    // the rail and the bar (the shell moves on from it when it shows it), or
    // it is back on them (the viewer stays where they are).
    enum class Change { None, Gone, Back };

    // The viewer left the start page built for key.
    Change left(const QByteArray &key);
    // A collection of the start page built for key ended.
    Change collected(Collection collection, const QByteArray &key);
    // A start page is built for key: a section given up for another key is
    // offered again, and the new page decides anew.
    void pageBuilt(const QByteArray &key);

    bool offered() const { return m_state == State::Offered; }
    // Not offered until the provider answers with something to show.
    bool withheld() const { return m_state == State::Withheld; }

private:
    enum class State { Offered, Withheld, Left };
    Change become(State next, const QByteArray &key);

    State m_state = State::Offered;
    QByteArray m_key; // the page's key when the section went
};

} // namespace vyl
