#include "core/config/device_id.h"

#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"

#include <QFile>
#include <QUuid>
#include <optional>

namespace vyl {

namespace {

std::optional<QString> &held()
{
    static std::optional<QString> id;
    return id;
}

} // namespace

QCoro::Task<QString> DeviceId::get()
{
    // Copies: the coroutine would move out of the static itself.
    if (held())
        co_return QString(*held());
    const QString path = AppPaths::supportFile(QString::fromLatin1(FileName));
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(f.readAll()).trimmed();
        if (!text.isEmpty()) {
            held() = text;
            co_return text;
        }
    }
    f.close();
    const QString made = QUuid::createUuid().toString(QUuid::Id128);
    held() = made;
    try {
        // Written at once (a few bytes), so two first callers never make two ids.
        safefile::writeAtomicBlocking(path, made.toUtf8());
    } catch (const std::exception &) {
        // Not kept: this run still gets a place of its own.
    }
    co_return QString(*held());
}

void DeviceId::resetForTest() { held().reset(); }

} // namespace vyl
