#include "core/settings/licence_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <stdexcept>
#include <utility>

namespace vyl::licences {

namespace {

// Built on first use. An empty value means no override, and docRoot() then gives the system
// folder.
QString &testRoot()
{
    static QString root;
    return root;
}

} // namespace

QList<Component> components()
{
    return {
        {QStringLiteral("Qt 6"), QStringLiteral("LGPL-3.0"), {QStringLiteral("libqt6core6*"), QStringLiteral("qt6-base-dev")}},
        {QStringLiteral("QCoro"), QStringLiteral("MIT"), {QStringLiteral("libqcoro6core*"), QStringLiteral("qcoro-qt6-dev")}},
        {QStringLiteral("libmpv / mpv"), QStringLiteral("LGPL-2.1-or-later"),
         {QStringLiteral("libmpv[0-9]*"), QStringLiteral("mpv")}},
        {QStringLiteral("FFmpeg"), QStringLiteral("LGPL-2.1-or-later"),
         {QStringLiteral("libavcodec[0-9]*"), QStringLiteral("ffmpeg")}},
        {QStringLiteral("simdjson"), QStringLiteral("Apache-2.0"),
         {QStringLiteral("libsimdjson[0-9]*"), QStringLiteral("libsimdjson-dev")}},
        {QStringLiteral("OpenSSL"), QStringLiteral("Apache-2.0"), {QStringLiteral("libssl[0-9]*"), QStringLiteral("openssl")}},
        {QStringLiteral("libcurl"), QStringLiteral("curl"), {QStringLiteral("libcurl[0-9]*"), QStringLiteral("curl")}},
        {QStringLiteral("ICU"), QStringLiteral("Unicode-3.0"), {QStringLiteral("libicu[0-9]*"), QStringLiteral("icu-devtools")}},
        {QStringLiteral("QtKeychain"), QStringLiteral("BSD-3-Clause"),
         {QStringLiteral("libqt6keychain*"), QStringLiteral("qtkeychain-qt6-dev")}},
        {QStringLiteral("libqrencode"), QStringLiteral("LGPL-2.1-or-later"),
         {QStringLiteral("libqrencode[0-9]*"), QStringLiteral("qrencode")}},
        {QStringLiteral("Material Design Icons"), QStringLiteral("Apache-2.0"),
         {QStringLiteral("fonts-material-design-icons-iconfont")}},
    };
}

QString docRoot()
{
    return testRoot().isEmpty() ? QStringLiteral("/usr/share/doc") : testRoot();
}

void setDocRootForTest(const QString &root)
{
    testRoot() = root;
}

std::optional<QString> copyrightFile(const QString &root, const QStringList &packages)
{
    const QDir dir(root);
    for (const QString &pattern : packages) {
        // Package names carry no path; a pattern with one names nothing.
        if (pattern.isEmpty() || pattern.contains(QLatin1Char('/')) || pattern.contains(QLatin1String("..")))
            continue;
        const QStringList matches = dir.entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &package : matches) {
            const QString file = dir.filePath(package + QStringLiteral("/copyright"));
            if (QFileInfo(file).isFile())
                return file;
        }
    }
    return std::nullopt;
}

QString readText(const Component &component, const QString &root)
{
    const std::optional<QString> path = copyrightFile(root, component.packages);
    // The message names the first pattern as the expected place; value(0) gives an empty string
    // for an empty list, where at(0) would be out of range.
    if (!path)
        throw std::runtime_error(QStringLiteral("Kein Lizenztext für %1 installiert (%2).")
                                     .arg(component.name, QDir(root).filePath(component.packages.value(0)))
                                     .toStdString());
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Lizenztext nicht lesbar: %1 (%2)").arg(*path, file.errorString()).toStdString());
    // One byte more than the limit is requested to tell a full text from a cut one: 1048576 bytes
    // stay whole, 1048577 are shortened.
    QByteArray bytes = file.read(MaxTextBytes + 1);
    if (bytes.size() > MaxTextBytes) {
        bytes.truncate(MaxTextBytes);
        // Ending at the last line break keeps whole lines and avoids splitting a multi-byte UTF-8
        // character. With no break after the first byte the hard cut stays, and a line break is
        // added so the ellipsis gets its own line.
        const qsizetype end = bytes.lastIndexOf('\n');
        if (end > 0)
            bytes.truncate(end + 1);
        else
            bytes.append('\n');
        bytes.append("…\n");
    }
    return QString::fromUtf8(bytes);
}

QCoro::Task<QString> loadText(Component component)
{
    const QString root = docRoot();
    // The worker hands its failure back as text (an exception would reach
    // the caller only as an unnamed one) and it is raised here.
    const auto [text, error] = co_await QtConcurrent::run([component, root]() -> std::pair<QString, QString> {
        try {
            return {readText(component, root), {}};
        } catch (const std::exception &e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    });
    // The error text decides, not the licence text: an empty file loads as an empty string and is
    // no failure.
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    co_return text;
}

} // namespace vyl::licences
