#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// One video decoder the platform offers.
struct CodecEintrag {
    QString mime;
    bool hardware = false;
    bool zehnBit = false;
    int maxBreite = 0;
    int maxHoehe = 0;
};

// The platform's video decoders: which formats the device decodes in
// hardware. Desktop systems report no inventory (the empty list), so every
// question about a decoder answers none.
class CodecInventar {
public:
    // Obtained once per process and kept.
    static QCoro::Task<QList<CodecEintrag>> laden();
    // None when the device cannot tell (empty inventory).
    static QCoro::Task<std::optional<bool>> kannHardware(QString mime, bool zehnBit = false);
    static QCoro::Task<std::optional<bool>> exoPlayerEmpfohlen();
    // One line per known format ("H.264: Hardware, up to 3840×2160").
    static QCoro::Task<QStringList> zusammenfassung();

    static std::optional<bool> kannHardwareIn(const QList<CodecEintrag> &inventar, const QString &mime, bool zehnBit);
    static QStringList zusammenfassungFuer(const QList<CodecEintrag> &inventar);

    // Test hooks: the platform's inventory; reset forgets the kept list.
    static void setInventarForTest(QList<CodecEintrag> inventar);
    static void resetForTest();

private:
    CodecInventar() = delete;
};

} // namespace vyl
