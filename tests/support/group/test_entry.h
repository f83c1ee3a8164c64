#pragma once

// Included before the own code of every test file that is built into its
// folder's test executable (tests/CMakeLists.txt). The test files stay as
// they are, ending in QTEST_MAIN, QTEST_GUILESS_MAIN or QTEST_APPLESS_MAIN:
// here those macros register the test under its file name instead of
// defining main(). The application object is chosen as before, by the macro
// and the Qt modules the file is compiled with. test_group_main.cpp runs the
// test its first argument names. The test file's own later include of
// <QTest> finds QtTest's include guard and changes nothing.

#include <QTest>

namespace vyl::test {

using TestEntry = int (*)(int argc, char **argv);

// Registers the test of source file `file` (its name without folder and
// extension is the test's name). Always true.
bool registerTestEntry(const char *file, TestEntry entry);

} // namespace vyl::test

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                   \
    namespace {                                                                               \
    int vylTestEntry(int argc, char *argv[])                                                  \
    {                                                                                         \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                    \
        __VA_ARGS__                                                                           \
        TestObject tc;                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                            \
        return QTest::qExec(&tc, argc, argv);                                                 \
    }                                                                                         \
    [[maybe_unused]] const bool vylTestEntryRegistered =                                      \
        ::vyl::test::registerTestEntry(__FILE__, vylTestEntry);                               \
    }
