/*
 * Hands out the installation's id from memory, else from its file, else newly made; get() never
 * suspends, so on one thread a first call finishes before another begins.
 */
#include "core/support/device_id.h"

#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"

#include <QFile>
#include <QUuid>

namespace vyl {

namespace {

QString &held()
{
    static QString *id = new QString;
    return *id;
}

} // namespace

QCoro::Task<QString> DeviceId::get()
{
    if (!held().isEmpty())
        co_return QString(held());
    const QString path = AppPaths::supportFile(QString::fromLatin1(FileName));
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QString stored = QString::fromUtf8(f.readAll()).trimmed();
        if (!stored.isEmpty()) {
            held() = stored;
            co_return stored;
        }
    }
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        // Written at once (a few bytes), so two first callers never make two ids.
        safefile::writeAtomicBlocking(path, fresh.toUtf8());
    } catch (const std::exception &) {
        // held() stays empty here, so the next call tries the file again, and an id that was not
        // saved is never handed out.
        co_return QString();
    }
    held() = fresh;
    co_return fresh;
}

void DeviceId::resetForTest() { held().clear(); }

} // namespace vyl
