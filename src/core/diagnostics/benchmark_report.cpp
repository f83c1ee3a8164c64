/*
 * Turns the figures of one performance test into the rows of a device card and into a plain text
 * report. The device figures arrive as a loosely typed map, so small helpers first settle whether
 * a key holds a usable value: deviceRows() leaves out what is missing, whereas text() prints a
 * question mark or null for most gaps. toResult() builds the result that text() reads, and text()
 * has the grade, hints and pixel rate worked out from it anew. Nothing is kept between calls.
 */
#include "core/diagnostics/benchmark_report.h"

#include "core/diagnostics/device_probe.h"

#include <QLocale>
#include <cmath>

namespace vyl::benchmark_report {

namespace {

QString trimmed(const QVariantMap &m, const char *key)
{
    // Missing and null values both become an empty text, which deviceRows() takes as the sign to
    // leave out a part or a whole row.
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v.toString().trimmed() : QString();
}

bool isNumber(const QVariant &v)
{
    return DeviceProbe::isInteger(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

QString orQuestion(const QVariantMap &m, const char *key)
{
    // The question mark stands only for a missing or null value; an existing empty text stays
    // empty. A double goes through shortNumber(), so 2048.0 reads "2048.0".
    const QVariant v = m.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return QStringLiteral("?");
    return v.typeId() == QMetaType::Double ? shortNumber(v.toDouble()) : v.toString();
}

QString optText(const std::optional<bool> &b)
{
    // A flag the device could not tell prints as null and so stays distinct from a plain false.
    return b ? (*b ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}
template <typename T>
QString optNum(const std::optional<T> &v)
{
    if (!v)
        return QStringLiteral("null");
    // Chosen at compile time by the stored type: a width of 1920 prints as "1920", a rate of 50 as
    // "50.0".
    if constexpr (std::is_floating_point_v<T>)
        return shortNumber(*v);
    else
        return QString::number(*v);
}
QString optStr(const std::optional<QString> &s) { return s ? *s : QStringLiteral("null"); }

std::optional<int> wholeNumber(const QVariantMap &m, const char *key)
{
    const QVariant v = m.value(QString::fromLatin1(key));
    if (!isNumber(v))
        return std::nullopt;
    // Cuts toward zero instead of rounding, so 1999.9 becomes 1999.
    return int(std::trunc(v.toDouble()));
}

} // namespace

QString shortNumber(double value)
{
    // Infinity and NaN leave early, because the check for a dot below would append ".0" to them.
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN") : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Only a bare integer lacks both marks: 25 becomes "25.0", while 59.94 and 1e+20 stay as they
    // are.
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

QList<QPair<QString, QString>> deviceRows(const QVariantMap &m)
{
    QList<QPair<QString, QString>> rows;
    auto add = [&rows](const char *label, const QString &value) {
        if (!value.isEmpty())
            rows << qMakePair(QString::fromLatin1(label), value);
    };
    add("Modell", trimmed(m, "modell"));

    const QString cpu = trimmed(m, "cpu");
    const QString maker = trimmed(m, "cpuHersteller");
    QString processor;
    // Avoids naming the maker twice. With maker "Abc", a cpu of "ABC X1" stays as it is, "X1"
    // becomes "Abc X1", and "ABC" alone takes the maker's spelling. Without a cpu name the maker
    // is not shown either.
    if (!cpu.isEmpty()) {
        if (cpu.compare(maker, Qt::CaseInsensitive) == 0)
            processor = maker;
        else if (maker.isEmpty() || cpu.startsWith(maker, Qt::CaseInsensitive))
            processor = cpu;
        else
            processor = maker + QLatin1Char(' ') + cpu;
    }
    QString cores = trimmed(m, "cpuKerne");
    // The descriptive text wins; the bare count is only a fallback, so 8 becomes "8 Kerne".
    if (cores.isEmpty() && DeviceProbe::isInteger(m.value(QStringLiteral("kerne"))))
        cores = QString::number(m.value(QStringLiteral("kerne")).toLongLong()) + QStringLiteral(" Kerne");
    QStringList cpuParts;
    for (const QString &p : {processor, cores})
        if (!p.isEmpty())
            cpuParts << p;
    add("CPU", cpuParts.join(QStringLiteral(" · ")));

    QString gpu = trimmed(m, "gpu");
    const QString gl = trimmed(m, "glEs");
    if (!gpu.isEmpty() && !gl.isEmpty())
        gpu += QStringLiteral(" (OpenGL ES ") + gl + QLatin1Char(')');
    add("GPU", gpu);

    const QVariant ram = m.value(QStringLiteral("ramTotalMb"));
    // Zero or a negative size counts as unknown and gives no row. From 1024 MB on the value is
    // shown in GB: 1536 gives "1.5 GB", 512 stays "512 MB".
    if (isNumber(ram) && ram.toDouble() > 0) {
        const double mb = ram.toDouble();
        add("RAM", mb >= 1024 ? QString::number(mb / 1024.0, 'f', 1) + QStringLiteral(" GB")
                              : QString::number(mb, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" MB"));
    }
    const QVariant rom = m.value(QStringLiteral("romTotalGb"));
    if (isNumber(rom) && rom.toDouble() > 0) {
        QString text = QString::number(rom.toDouble(), 'f', 0) + QStringLiteral(" GB");
        // Free space appears only beside a known total: 32 and 12.34 give a total of "32 GB" and
        // "12.3 GB" free.
        const QVariant frei = m.value(QStringLiteral("romFreiGb"));
        if (isNumber(frei))
            text += QStringLiteral(" \u2014 frei: ") + QString::number(frei.toDouble(), 'f', 1) + QStringLiteral(" GB");
        add("ROM", text);
    }
    return rows;
}

QString text(const BenchmarkErgebnis &r, const QVariantMap &m)
{
    QStringList lines;
    lines << QStringLiteral("LEISTUNGSTEST (vom Nutzer gestartet)");
    QString cores = orQuestion(m, "cpuKerne");
    // Adds the count to the text instead of replacing it, unlike deviceRows(): a missing cpuKerne
    // with kerne 8 reads "?, 8 Kerne".
    if (m.contains(QStringLiteral("kerne")))
        cores += QStringLiteral(", ") + m.value(QStringLiteral("kerne")).toString() + QStringLiteral(" Kerne");
    lines << QStringLiteral("Box: ") + orQuestion(m, "modell") + QStringLiteral(" · CPU ")
                 + m.value(QStringLiteral("cpuHersteller")).toString() + QLatin1Char(' ') + orQuestion(m, "cpu")
                 + QStringLiteral(" (") + cores + QStringLiteral(") · GPU ") + orQuestion(m, "gpu")
                 + QStringLiteral(" · RAM ") + orQuestion(m, "ramTotalMb") + QStringLiteral(" MB · ROM ")
                 + orQuestion(m, "romTotalGb") + QStringLiteral(" GB");
    lines << QStringLiteral("Ausstattung: H.264-HW=") + optText(r.h264) + QStringLiteral(" · HEVC=") + optText(r.hevc)
                 + QStringLiteral(" (10-Bit=") + optText(r.hevc10) + QStringLiteral(") · AV1=") + optText(r.av1);
    const QStringList hints = r.hinweise();
    if (!hints.isEmpty())
        lines << QStringLiteral("Hinweise: ") + hints.join(QStringLiteral(" / "));
    lines << QStringLiteral("Siegel: ") + guetesiegelWort(r.siegel());
    const std::optional<double> px = r.bildpunkteJeSekunde();
    // Rounded to whole millions: 1920 x 1080 at 50 shown frames is 103,680,000 pixels and prints
    // as 104.
    lines << QStringLiteral("Bildpunkte/s: ") + (px ? QString::number(std::llround(*px / 1000000.0)) : QStringLiteral("?"))
                 + QStringLiteral(" Mio.");
    lines << QStringLiteral("Bild: ") + optNum(r.breite) + QLatin1Char('x') + optNum(r.hoehe) + QStringLiteral(" @ ")
                 + optNum(r.fps) + QStringLiteral(" (verworfen ") + optNum(r.verworfenJeSekunde) + QStringLiteral("/s, ")
                 + optStr(r.decoder) + QLatin1Char(')');
    lines << QStringLiteral("Oberflaeche: ") + shortNumber(r.oberflaecheFps) + QStringLiteral(" B/s, zaeh ")
                 + shortNumber(r.zaehProzent) + QStringLiteral(" %");
    lines << QStringLiteral("Rechenleistung: ") + shortNumber(r.rechenLeistung) + QStringLiteral(" Mio./s");
    lines << QStringLiteral("Speicher: ") + optNum(r.availMb) + QLatin1Char('/') + optNum(r.totalMb)
                 + QStringLiteral(" MB, App-Grenze ") + optNum(r.limitMb) + QStringLiteral(" MB");
    QString out = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // Appended unchanged after the final line break, so this text brings its own line ends.
    if (r.cpu)
        out += *r.cpu;
    return out;
}

BenchmarkErgebnis toResult(const Readings &m)
{
    BenchmarkErgebnis r;
    r.rechenLeistung = m.rechenLeistung;
    r.oberflaecheFps = m.oberflaecheFps;
    r.zaehProzent = m.zaehProzent;
    r.totalMb = wholeNumber(m.figures, "totalMb");
    r.availMb = wholeNumber(m.figures, "availMb");
    r.limitMb = wholeNumber(m.figures, "limitMb");
    // Without a picture these optionals must stay empty: a copied 0 would print as a measured
    // value instead of null.
    if (m.hasPicture) {
        r.breite = m.breite;
        r.hoehe = m.hoehe;
        r.fps = m.fps;
        r.verworfenJeSekunde = m.verworfenJeSekunde;
        r.decoder = m.decoder;
    }
    r.cpu = m.cpu;
    r.h264 = m.h264;
    r.hevc = m.hevc;
    r.hevc10 = m.hevc10;
    r.av1 = m.av1;
    return r;
}

} // namespace vyl::benchmark_report
