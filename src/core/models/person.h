#pragma once

#include <QList>
#include <QString>
#include <memory>

namespace vyl {

// A cast member as TMDB lists it; immutable and shared by pointer.
struct Person {
    int id = 0; // TMDB person id
    QString name;
    QString character;  // the role played; null when absent
    QString profileUrl; // full portrait address (width w185); null when none

    using Ptr = std::shared_ptr<const Person>;
    static Ptr make(Person value) { return std::make_shared<const Person>(std::move(value)); }
};

using PersonPtr = Person::Ptr;
using PersonList = QList<PersonPtr>;

} // namespace vyl
