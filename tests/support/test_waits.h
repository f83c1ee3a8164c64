#pragma once

// Included into every test before its own code (tests/CMakeLists.txt): the
// QTRY_* waits of QtTest get deadlines that hold on a loaded two-core
// machine under the sanitizers, and a wait that runs out fails at once.
//
// Every wait lasts at least VYL_TEST_MIN_WAIT_MS (default 30 s; a longer
// timeout given by the test stays). QtTest's own macros wait a second time,
// twice as long, after a timeout only to report whether a larger timeout
// would have helped; here a timeout fails at its deadline, naming the
// condition that did not come true.

#include <QtGlobal>
#include <QTest>

namespace vyl::test {

inline int waitMs(int requested)
{
    static const int floorMs = [] {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue("VYL_TEST_MIN_WAIT_MS", &ok);
        return ok && v > 0 ? v : 30000;
    }();
    return qMax(requested, floorMs);
}

} // namespace vyl::test

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_timeoutValue = ::vyl::test::waitMs(timeout); \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50; \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) } \
    if (!(QTest::runningTest() && QTest::currentTestFailed()) && !(expr)) \
        qWarning("Waited %d ms in vain for: %s", qt_test_timeoutValue, #expr);
