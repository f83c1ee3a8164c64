#pragma once

// The fakes every scene of vyl-shots draws from, started once per run, and
// the fresh application state each picture starts in.
#include "core/models/catalogue.h"
#include "core/models/radio_station.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace vyl::test {
class FakeBackend;
class FakeIcyStreams;
class FakeLibraryShare;
class FakeProvider;
class FakeRadioDirectory;
class FakeTmdb;
class TempAppFolder;
} // namespace vyl::test

namespace vyl::shots {

class ShotWorld {
public:
    ShotWorld();
    ~ShotWorld();

    // Makes the test media and starts every fake on 127.0.0.1; false with
    // the reason in *error.
    bool start(QString *error);

    test::FakeProvider &provider() const { return *m_provider; }

    // Catalogue records of the fake provider, as its lists deliver them.
    LiveChannelList channels(int count) const;
    VodItemPtr movie(int index) const;
    SeriesItemPtr series(int index) const;
    PersonPtr person() const;
    QList<RadioStation> stations() const;

private:
    QTemporaryDir m_backendDir;
    std::unique_ptr<test::FakeProvider> m_provider;
    std::unique_ptr<test::FakeTmdb> m_tmdb;
    std::unique_ptr<test::FakeBackend> m_backend;
    std::unique_ptr<test::FakeIcyStreams> m_streams;
    std::unique_ptr<test::FakeRadioDirectory> m_radio;
    std::unique_ptr<test::FakeLibraryShare> m_share;
    friend class ShotState;
};

// The state one picture starts in: a fresh data folder, every service reset
// (TV mode or desktop), one profile, the fake provider as the source, the
// fake TMDB, backend and radio directory, a library category on the fake
// share. Ends pending work and closes dialogs when it goes.
class ShotState {
public:
    ShotState(const ShotWorld &world, bool tv);
    ~ShotState();
    QString root() const;
    // The recording in the recordings folder (a copy of the test clip).
    QString recording() const { return m_recording; }

private:
    QString m_recording;
    std::unique_ptr<test::TempAppFolder> m_folder;
};

} // namespace vyl::shots
