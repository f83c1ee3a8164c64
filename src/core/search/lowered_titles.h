#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <vector>

namespace vyl {

// Titles lower-cased once, kept one after the other in a single buffer, so
// a query runs through all of them in one pass over contiguous memory
// instead of visiting every title's own string.
class LoweredTitles {
public:
    void reserve(qsizetype count, qsizetype units = 0);
    // Appends the title's lower-case form (QString::toLower).
    void append(const QString &title);

    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    // The lower-cased title at i.
    QStringView at(qsizetype i) const;
    // The indexes, ascending, of the titles that contain needle (which the
    // caller lower-cased): the same titles as at(i).contains(needle).
    // An empty needle is found in every title.
    QList<qsizetype> find(QStringView needle) const;

private:
    QList<qsizetype> findEach(QStringView needle) const;

    // The titles, each followed by one U+0000, then room for whole-block reads.
    QString m_text;
    std::vector<qsizetype> m_starts{0}; // title i runs from m_starts[i] to m_starts[i + 1] - 1
};

} // namespace vyl
