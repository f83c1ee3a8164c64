#include "core/diagnostics/codec_inventar.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

namespace {

struct State {
    std::optional<QList<CodecEintrag>> kept;
    QList<CodecEintrag> platform; // desktop systems: none
};

State &st()
{
    static State s;
    return s;
}

struct Format {
    const char *mime;
    const char *name;
};

constexpr Format Formate[] = {
    {"video/avc", "H.264"},       {"video/hevc", "HEVC (H.265)"}, {"video/av01", "AV1"},
    {"video/x-vnd.on2.vp9", "VP9"}, {"video/mp4v-es", "MPEG-4"},  {"video/mpeg2", "MPEG-2"},
};

} // namespace

QCoro::Task<QList<CodecEintrag>> CodecInventar::laden()
{
    State &s = st();
    if (!s.kept)
        s.kept = s.platform;
    co_return QList<CodecEintrag>(*s.kept);
}

std::optional<bool> CodecInventar::kannHardwareIn(const QList<CodecEintrag> &inventar, const QString &mime,
                                                  bool zehnBit)
{
    if (inventar.isEmpty())
        return std::nullopt;
    for (const CodecEintrag &e : inventar)
        if (e.mime == mime && e.hardware && (!zehnBit || e.zehnBit))
            return true;
    return false;
}

QCoro::Task<std::optional<bool>> CodecInventar::kannHardware(QString mime, bool zehnBit)
{
    const QList<CodecEintrag> inventar = co_await laden();
    co_return kannHardwareIn(inventar, mime, zehnBit);
}

QCoro::Task<std::optional<bool>> CodecInventar::exoPlayerEmpfohlen()
{
    const std::optional<bool> hevc = co_await kannHardware(QStringLiteral("video/hevc"));
    if (!hevc)
        co_return std::nullopt;
    if (*hevc)
        co_return true;
    const std::optional<bool> avc = co_await kannHardware(QStringLiteral("video/avc"));
    co_return avc.value_or(false);
}

QStringList CodecInventar::zusammenfassungFuer(const QList<CodecEintrag> &inventar)
{
    QStringList lines;
    if (inventar.isEmpty())
        return lines;
    const std::shared_ptr<const L> tx = AppTexte::texte();
    for (const Format &f : Formate) {
        const QString mime = QString::fromLatin1(f.mime);
        bool present = false;
        bool hardware = false;
        int breite = 0;
        int hoehe = 0;
        for (const CodecEintrag &e : inventar) {
            if (e.mime != mime)
                continue;
            present = true;
            if (e.hardware) {
                hardware = true;
                breite = std::max(breite, e.maxBreite);
                hoehe = std::max(hoehe, e.maxHoehe);
            }
        }
        QString text;
        if (!present)
            text = tx->codecNotPresent();
        else if (hardware) {
            text = tx->codecHardware();
            if (breite >= 1 && hoehe >= 1)
                text += QStringLiteral(", ") + tx->codecUpTo(breite, hoehe);
        } else
            text = tx->codecSoftwareOnly();
        lines << QString::fromLatin1(f.name) + QStringLiteral(": ") + text;
    }
    return lines;
}

QCoro::Task<QStringList> CodecInventar::zusammenfassung()
{
    const QList<CodecEintrag> inventar = co_await laden();
    co_return zusammenfassungFuer(inventar);
}

void CodecInventar::setInventarForTest(QList<CodecEintrag> inventar)
{
    st().platform = std::move(inventar);
    st().kept.reset();
}

void CodecInventar::resetForTest() { st() = State{}; }

} // namespace vyl
