#pragma once

#include "core/diagnostics/box_benchmark.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

namespace vyl::benchmark_report {

// A real number in its shortest form that reads back to the same value,
// with at least one decimal (25.0, 59.666666666666664).
QString shortNumber(double value);

// The rows (label, value) of the device card, only those with a value.
QList<QPair<QString, QString>> deviceRows(const QVariantMap &figures);

// The text sent as a problem report for one run.
QString text(const BenchmarkErgebnis &result, const QVariantMap &figures);

// The result of a run from its parts; the five picture values stay empty
// without a measurement.
struct Readings {
    double rechenLeistung = 0;
    double oberflaecheFps = 0;
    double zaehProzent = 0;
    QVariantMap figures;
    bool hasPicture = false;
    int breite = 0;
    int hoehe = 0;
    double fps = 0;
    double verworfenJeSekunde = 0;
    std::optional<QString> decoder;
    std::optional<QString> cpu;
    std::optional<bool> h264, hevc, hevc10, av1;
};
BenchmarkErgebnis toResult(const Readings &m);

} // namespace vyl::benchmark_report
