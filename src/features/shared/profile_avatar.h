#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// A profile's avatar: a filled circle in the avatar's colour with its white
// symbol. size is the circle's radius.
class ProfileAvatar : public QWidget {
    Q_OBJECT
public:
    ProfileAvatar(int avatarIndex, int size, QWidget *parent = nullptr);
    int slot() const;
    QSize sizeHint() const override { return QSize(2 * m_size, 2 * m_size); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_index;
    int m_size;
};

// The avatar choice dialog: the twelve avatars in a grid of four columns;
// the current one is ringed. None when dismissed.
QCoro::Task<std::optional<int>> showAvatarPicker(QWidget *context, int current);

} // namespace vyl
