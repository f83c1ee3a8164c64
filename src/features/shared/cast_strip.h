#pragma once

#include "core/models/person.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QListView;
class QProgressBar;

namespace vyl {

class CastModel;

// The cast of a movie or series: a heading and a horizontal list of cards
// (portrait, name, role). Follows the given load: a thin progress bar while
// it runs, the error line when it fails, nothing at all for an empty cast.
// Without a TMDB key only the note that one is missing; a key TMDB refuses
// gets the note that it must be changed. Choosing a card
// raises personChosen; the page opens that person's filmography.
class CastStrip : public QWidget {
    Q_OBJECT
public:
    enum class State { NoKey, KeyRefused, Loading, Failed, Empty, Filled };

    static constexpr int CardWidth = 90;
    static constexpr int PortraitHeight = 110;
    static constexpr int ListHeight = 190;
    static constexpr int CardSpacing = 12;

    explicit CastStrip(QCoro::Task<PersonList> cast, QWidget *parent = nullptr);

    State state() const { return m_state; }
    QListView *listView() const { return m_list; }
    QString errorText() const;

Q_SIGNALS:
    void personChosen(vyl::PersonPtr person);

private:
    friend QCoro::Task<void> followCast(QPointer<CastStrip> strip, QCoro::Task<PersonList> cast);
    void showState(State state, const QString &error = {});
    void fill(PersonList cast);

    State m_state = State::Loading;
    QLabel *m_note = nullptr;
    QLabel *m_heading = nullptr;
    QProgressBar *m_progress = nullptr;
    QListView *m_list = nullptr;
    CastModel *m_model = nullptr;
};

} // namespace vyl
