// The main() of a folder's test executable: runs one of the tests built into
// it (test_entry.h), named by the first argument or by the name the program
// was started under (a link named after the test). The remaining arguments go
// to QtTest as they would to a test of its own.

#include "support/group/test_entry.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, vyl::test::TestEntry> &entries()
{
    static std::map<std::string, vyl::test::TestEntry> all;
    return all;
}

std::string baseName(const char *path)
{
    std::string name(path);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    return name;
}

} // namespace

bool vyl::test::registerTestEntry(const char *file, TestEntry entry)
{
    std::string name = baseName(file);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    if (!entries().emplace(name, entry).second) {
        std::fprintf(stderr, "Two tests named %s in one test executable\n", name.c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char **argv)
{
    const std::string program = argc > 0 ? std::string(argv[0]) : std::string();
    std::string name = baseName(program.c_str());
    int first = 1;
    if (!entries().count(name)) {
        name = argc > 1 ? std::string(argv[1]) : std::string();
        first = 2;
    }
    // As the application's main: OpenGL contexts are shared (the web view
    // module, loaded on first use, draws through the shared one).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const auto entry = entries().find(name);
    if (entry == entries().end()) {
        if (!name.empty())
            std::fprintf(stderr, "No test named %s here.\n", name.c_str());
        std::fprintf(stderr, "usage: %s TEST [QtTest options]; the tests here:\n", baseName(program.c_str()).c_str());
        for (const auto &[known, run] : entries())
            std::fprintf(stderr, "  %s\n", known.c_str());
        return 2;
    }
    // The program name the test sees is its own (QCoreApplication takes the
    // application name from it), in the folder of this executable.
    const auto slash = program.find_last_of('/');
    std::string self = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + name;
    std::vector<char *> args{self.data()};
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);
    const int count = int(args.size());
    args.push_back(nullptr);
    return entry->second(count, args.data());
}
