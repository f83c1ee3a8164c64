/*
 * Declares the form that collects the access data of a first start. One set of widgets serves
 * every source kind: m_kind and m_lock decide which boxes are visible, and m_busy blocks Next and
 * pairing while a save runs. The widget pointers are set during construction and belong to Qt's
 * parent tree, so the class deletes none of them itself.
 */
#pragma once

#include "core/shell/setup_form.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QButtonGroup;
class QVBoxLayout;

namespace vyl {

class TvTextField;

// The first-run form: the source kind, its access data, Next; or pairing
// with a phone. Usable with the direction keys alone.
class SetupScreen : public QWidget {
    Q_OBJECT
public:
    explicit SetupScreen(QWidget *parent = nullptr);

    SetupKind kind() const { return m_kind; }
    // Keeps what was typed and only changes which fields are visible.
    void setKind(SetupKind kind);
    bool busy() const { return m_busy; }
    // Locks or unlocks both buttons; the fields stay editable.
    void setBusy(bool on);
    // Runs Next (as the button does).
    void next();

    // Tests.
    TvTextField *serverField() const { return m_server; }
    TvTextField *userField() const { return m_user; }
    TvTextField *passField() const { return m_pass; }
    TvTextField *m3uField() const { return m_m3u; }
    TvTextField *macField() const { return m_mac; }
    QPushButton *nextButton() const { return m_next; }
    QWidget *kindSelector() const { return m_kinds; }
    QPushButton *pairButton() const { return m_pair; }
    // The message under a field (empty: none).
    QString messageFor(TvTextField *field) const;
    QString errorText() const;

    // Replaces how the form stores (tests).
    static SetupBackend &backend();

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildFormFrame();
    void buildIntro(QWidget *form, QVBoxLayout *col);
    QWidget *buildKindSelector(QWidget *form);
    void buildFields(QWidget *form, QVBoxLayout *col);
    QWidget *buildPasswordEye(QWidget *form);
    void buildActions(QWidget *form, QVBoxLayout *col);
    void refresh();
    void applyColours();
    void showErrors(const SetupErrors &errors);
    void pair();
    QIcon nextIcon() const;

    SetupKind m_kind = SetupKind::xtream;
    SetupLock m_lock;
    bool m_busy = false;
    // Remembers across a save that Next had the focus, so that a failed save can return it.
    bool m_nextHadFocus = false;
    bool m_showPassword = false;
    QWidget *m_kinds = nullptr;
    // Only set while buildKindSelector() runs, and null again afterwards.
    QButtonGroup *m_kindGroup = nullptr;
    // In the order of the SetupKind values, which setKind() relies on.
    QList<QPushButton *> m_kindButtons;
    TvTextField *m_server = nullptr;
    TvTextField *m_user = nullptr;
    TvTextField *m_pass = nullptr;
    TvTextField *m_m3u = nullptr;
    TvTextField *m_mac = nullptr;
    QWidget *m_serverBox = nullptr;
    QWidget *m_userBox = nullptr;
    QWidget *m_passBox = nullptr;
    QWidget *m_m3uBox = nullptr;
    QWidget *m_macBox = nullptr;
    QLabel *m_ardNote = nullptr;
    QWidget *m_note = nullptr;
    // Each message label is a child of its field's box and hidden while there is nothing to
    // report.
    QLabel *m_serverMsg = nullptr;
    QLabel *m_userMsg = nullptr;
    QLabel *m_passMsg = nullptr;
    QLabel *m_m3uMsg = nullptr;
    QLabel *m_macMsg = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_eye = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_pair = nullptr;
};

} // namespace vyl
