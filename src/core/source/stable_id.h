#pragma once

#include <QString>
#include <QStringView>

namespace vyl {

// The id of an item that has no numeric id of its own: 32-bit FNV-1a over
// the text's UTF-16 code units, reduced to 31 bits after every step; never
// 0. Callers pass a fixed kind prefix and the item's address or name
// ("m3u-live:" + address).
int stableId(QStringView text);

// The same, continued: stableId(a + b) == StableHash().add(a).add(b).id().
class StableHash {
public:
    StableHash &add(QStringView text)
    {
        // Masking to 31 bits after every step gives the same result as
        // masking once at the end: a product's low 31 bits depend only on
        // the factors' low 31 bits, and a code unit never reaches bit 31.
        quint32 h = m_h;
        for (QChar c : text)
            h = (h ^ c.unicode()) * 16777619u;
        m_h = h & 0x7FFFFFFFu;
        return *this;
    }
    StableHash &addLatin1(const char *text)
    {
        quint32 h = m_h;
        for (; *text; ++text)
            h = (h ^ static_cast<unsigned char>(*text)) * 16777619u;
        m_h = h & 0x7FFFFFFFu;
        return *this;
    }
    int id() const { return m_h == 0 ? 1 : int(m_h); }

private:
    quint32 m_h = 2166136261u;
};

} // namespace vyl
