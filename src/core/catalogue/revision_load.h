#pragma once

#include "core/catalogue/shared_load.h"
#include "core/config/app_settings.h"

#include <qcoro/qcorotask.h>

namespace vyl {

// One load of a whole list of the active source per settings revision,
// shared by every caller: a caller that comes while it runs joins it, one
// that comes later gets the held list (callers must not change it). A failed
// load reaches every caller that waited for it and is forgotten, so the next
// call loads again. Its owner lives for the whole process (a singleton).
template <typename List>
class RevisionLoad {
public:
    using Loader = QCoro::Task<List> (*)();
    explicit RevisionLoad(Loader loader) : m_loader(loader) {}

    QCoro::Task<List> get()
    {
        const int revision = AppSettings::instance().revision();
        if (m_load.isNull() || m_revisionSeen != revision) {
            m_revisionSeen = revision;
            const quint64 ticket = ++m_lastTicket;
            m_loadTicket = ticket;
            m_load = {};
            const SharedLoad<List> load(settle(this, ticket, m_loader()));
            if (m_loadTicket == ticket) // not failed at once
                m_load = load;
            co_return co_await load.result();
        }
        const SharedLoad<List> held = m_load;
        co_return co_await held.result();
    }

    // Forgets the held list; the next get loads anew (a load that runs keeps
    // its callers).
    void refresh()
    {
        m_load = {};
        m_loadTicket = 0;
    }

    // As at the start of the process.
    void reset()
    {
        refresh();
        m_revisionSeen = -1;
    }

private:
    static QCoro::Task<List> settle(RevisionLoad *self, quint64 ticket, QCoro::Task<List> load)
    {
        try {
            co_return co_await std::move(load);
        } catch (...) {
            // Only its own load is dropped (self lives for the process).
            if (self->m_loadTicket == ticket) {
                self->m_load = {};
                self->m_loadTicket = 0;
            }
            throw;
        }
    }

    Loader m_loader;
    SharedLoad<List> m_load;
    quint64 m_loadTicket = 0; // the held load; 0: none
    quint64 m_lastTicket = 0;
    int m_revisionSeen = -1;
};

} // namespace vyl
