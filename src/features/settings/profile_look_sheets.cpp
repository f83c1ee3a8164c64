/*
 * Shows the sheets in which a viewer picks the look of a profile. The design sheet stays open: a
 * click on a row goes through chooseDesign, which awaits the write to ProfileManager and then
 * calls fillDesign to build the rows anew from the profile the manager now holds. The look and
 * language sheets write nothing; their rows close the dialog with an index, which is turned back
 * into the value for the caller. The sheets share choiceRow for their rows and sheetList for the
 * scrolling list inside the AppDialog.
 */
#include "features/settings/profile_look_sheets.h"

#include "core/config/app_accent.h"
#include "core/profiles/profile_manager.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/settings_widgets.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QApplication>
#include <QBoxLayout>
#include <QScrollBar>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <memory>

namespace vyl::profile_look_sheets {

namespace {

// A choice row: the icon, its title and subtitle; the chosen one is marked
// with a check at its end and the accent colour.
SettingsTile *choiceRow(SettingsList *list, const QString &name, const QString &icon, const QString &title,
                        const QString &subtitle, bool selected)
{
    auto *row = list->addRow(new SettingsTile(icon, title, subtitle));
    row->setObjectName(name);
    row->setChevron(false);
    row->setProperty("vylSelected", selected);
    if (selected) {
        auto *check = new QLabel(row);
        check->setPixmap(appPixmap(QStringLiteral("check"), row->palette().color(QPalette::Highlight), 26));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The cast is unchecked, so the tile's layout must be a QBoxLayout; adding the label last
        // puts the check at the end of the row.
        static_cast<QBoxLayout *>(row->layout())->addWidget(check);
    }
    return row;
}

// A filled circle in an accent's primary colour.
QWidget *swatch(const QColor &color)
{
    QPixmap pm(28, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(2, 2, 24, 24));
    p.end();
    auto *l = new QLabel;
    l->setPixmap(pm);
    l->setFixedSize(28, 28);
    return l;
}

// A sheet's list: as high as asked where the window has the room, lower
// on a low window (a TV shows 540 points), so that the sheet stays inside
// the window and the list scrolls within it.
class SheetList : public SettingsList {
public:
    SheetList(int height, QWidget *parent) : SettingsList(parent), m_height(height) {}
    QSize sizeHint() const override { return QSize(SettingsList::sizeHint().width(), m_height); }
    // The floor to which a layout may shrink the list. It never exceeds the asked height: 460
    // gives a preferred height of 460 and a minimum of 160, while 120 would give 120 for both.
    QSize minimumSizeHint() const override
    {
        return QSize(SettingsList::minimumSizeHint().width(), std::min(m_height, 160));
    }

private:
    int m_height;
};

SettingsList *sheetList(AppDialog *dialog, int height)
{
    auto *list = new SheetList(height, dialog);
    list->setFixedWidth(520);
    dialog->addContent(list);
    return list;
}

void fillDesign(AppDialog *dialog, SettingsList *list, const QString &id, const std::function<void()> &onChange);

void chooseDesign(QPointer<AppDialog> dialog, QPointer<SettingsList> list, QString id, std::function<void()> onChange,
                  ProfileManager::LookChange change)
{
    // The lambda captures nothing and takes its values as parameters: a coroutine keeps its
    // parameters in its own frame, whereas captures would die with this temporary lambda at the
    // first suspension. onChange also runs when the sheet was closed during the write; only the
    // refill needs the dialog and the list alive.
    [](QPointer<AppDialog> dialog, QPointer<SettingsList> list, QString id, std::function<void()> onChange,
       ProfileManager::LookChange change) -> QCoro::Task<void> {
        const StoreWrite write = co_await ProfileManager::instance().saveProfileLook(id, change);
        storedOrSaid(dialog, write, UnstoredChange::TakenBack);
        if (onChange)
            onChange();
        if (dialog && list)
            fillDesign(dialog, list, id, onChange);
    }(std::move(dialog), std::move(list), std::move(id), std::move(onChange), std::move(change));
}

// Builds all rows from the profile as the manager holds it now, on the first fill and after each
// choice. A profile that has gone by the time of a refill closes the sheet with no answer.
void fillDesign(AppDialog *dialog, SettingsList *list, const QString &id, const std::function<void()> &onChange)
{
    const auto tx = L::of(dialog);
    const Profile *p = ProfileManager::instance().profileById(id);
    if (!p) {
        dialog->closeWith(std::nullopt);
        return;
    }
    const QString accent = p->accent;
    const QString glass = p->glass;
    QWidget *focused = QApplication::focusWidget();
    // The name outlives the row that carries it. It stays empty when the focus is outside the
    // list, for example on the close button, and then no row is given the focus at the end.
    const QString focusName = focused && list->isAncestorOf(focused) ? focused->objectName() : QString();
    const int scroll = list->verticalScrollBar()->value();
    for (QWidget *w : list->body()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Out of the list at once, so the new rows are the ones found by name.
        w->hide();
        w->setParent(nullptr);
        // A refill may run inside the clicked signal of one of these rows, if the write completes
        // without suspending, so the sender must outlive its own signal.
        w->deleteLater();
    }
    QPointer<AppDialog> d(dialog);
    QPointer<SettingsList> l(list);
    auto set = [d, l, id, onChange](ProfileManager::LookChange change) { chooseDesign(d, l, id, onChange, change); };
    auto *device = choiceRow(list, QStringLiteral("accent-device"), QStringLiteral("settings_suggest"),
                             tx->setAccentLikeDevice(), QString(), accent.isEmpty());
    // An empty accent is a choice of its own, the one for which this row shows the check. With the
    // dialog as context the connection ends when the dialog is destroyed.
    QObject::connect(device, &QPushButton::clicked, dialog, [set] { set({.accent = QString()}); });
    for (const AppAccent &a : AppAccent::values()) {
        auto *row = choiceRow(list, QStringLiteral("accent-") + a.name(), QString(), a.label(), QString(),
                              accent == a.name());
        row->setLeading(swatch(a.primary()));
        const QString name = a.name();
        QObject::connect(row, &QPushButton::clicked, dialog, [set, name] { set({.accent = name}); });
    }
    list->addHeading(tx->setGlassDesign());
    struct GlassRow {
        QString value, icon, title, subtitle;
    };
    const QList<GlassRow> rows{
        {QString(), QStringLiteral("settings_suggest"), tx->setLikeDevice(), tx->setLikeDeviceHint()},
        {QStringLiteral("an"), QStringLiteral("blur_on"), tx->setGlassStateOn(), tx->setGlassOnHint()},
        {QStringLiteral("aus"), QStringLiteral("blur_off"), tx->shOff(), tx->setGlassOffHint()},
    };
    for (const GlassRow &g : rows) {
        // An empty value would leave the name without an ending, so the first row is called
        // glass-device; a profile with "aus" gets its check on glass-aus.
        auto *row = choiceRow(list, QStringLiteral("glass-") + (g.value.isEmpty() ? QStringLiteral("device") : g.value),
                              g.icon, g.title, g.subtitle, glass == g.value);
        const QString value = g.value;
        QObject::connect(row, &QPushButton::clicked, dialog, [set, value] { set({.glass = value}); });
    }
    list->verticalScrollBar()->setValue(scroll);
    if (!focusName.isEmpty())
        if (auto *w = list->body()->findChild<QWidget *>(focusName))
            w->setFocus(Qt::OtherFocusReason);
}

} // namespace

QCoro::Task<void> design(QWidget *context, QString profileId, std::function<void()> onChange)
{
    const auto tx = L::of(context);
    auto *dialog = new AppDialog(context);
    dialog->setObjectName(QStringLiteral("designSheet"));
    dialog->setTitle(tx->setDesign());
    SettingsList *list = sheetList(dialog, 460);
    // The rows must exist before the initial focus is looked up by name.
    fillDesign(dialog, list, profileId, onChange);
    dialog->setInitialFocus(list->body()->findChild<QWidget *>(QStringLiteral("accent-device")));
    dialog->addAction(tx->actionClose(), 0, true);
    co_await dialog->run();
}

QCoro::Task<std::optional<QString>> look(QWidget *context, QString current)
{
    const auto tx = L::of(context);
    auto *dialog = new AppDialog(context);
    dialog->setObjectName(QStringLiteral("lookSheet"));
    dialog->setTitle(tx->setLook());
    SettingsList *list = sheetList(dialog, 300);
    list->addNote(tx->setLookHint());
    // The three lists run in parallel and the index is the dialog's answer: a click on the third
    // row closes with 2, and values[2] is "kacheln".
    const QStringList values{QString(), QStringLiteral("klassisch"), QStringLiteral("kacheln")};
    const QStringList icons{QStringLiteral("settings_suggest"), QStringLiteral("list"), QStringLiteral("dashboard")};
    const QStringList titles{tx->setLookLikeDevice(), tx->setLookClassic(), tx->setLookTiles()};
    QWidget *first = nullptr;
    for (int i = 0; i < values.size(); ++i) {
        auto *row = choiceRow(list, QStringLiteral("look-%1").arg(i), icons[i], titles[i], QString(),
                              current == values[i]);
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, i] { dialog->closeWith(i); });
        // The first row is the fallback and a later match replaces it. With "klassisch" the focus
        // starts on look-1, with an unknown value on look-0.
        if (!first || current == values[i])
            first = row;
    }
    dialog->setInitialFocus(first);
    const std::optional<int> answer = co_await dialog->run();
    // None means closed without a choice, which must stay distinct from the empty string, a valid
    // choice (like the device).
    if (!answer || *answer < 0 || *answer >= values.size())
        co_return std::nullopt;
    co_return values[*answer];
}

QCoro::Task<std::optional<QString>> language(QWidget *context, QString current)
{
    const auto tx = L::of(context);
    auto *dialog = new AppDialog(context);
    dialog->setObjectName(QStringLiteral("languageSheet"));
    dialog->setTitle(tx->language());
    SettingsList *list = sheetList(dialog, 480);
    QStringList values{QString()};
    auto *device = choiceRow(list, QStringLiteral("lang-device"), QStringLiteral("settings_suggest"),
                             tx->setLikeDevice(), QString(), current.isEmpty());
    QObject::connect(device, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(0); });
    QWidget *initial = device;
    for (const LocaleController::Language &l : LocaleController::languages()) {
        // Read before the append, so it is the position the code is about to take: index 0 belongs
        // to the device row, the first language gets 1.
        const int i = int(values.size());
        values << l.code;
        auto *row = choiceRow(list, QStringLiteral("lang-") + l.code, QStringLiteral("translate"), l.label, QString(),
                              current == l.code);
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, i] { dialog->closeWith(i); });
        if (current == l.code)
            initial = row;
    }
    dialog->setInitialFocus(initial);
    const std::optional<int> answer = co_await dialog->run();
    if (!answer || *answer < 0 || *answer >= values.size())
        co_return std::nullopt;
    co_return values[*answer];
}

} // namespace vyl::profile_look_sheets
