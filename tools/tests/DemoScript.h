// The text of the demo session's script, tools/demo/demo.script, from the
// source tree the tests were built from ("" when it cannot be read).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace demotest {

inline std::string demoScript() {
    const char* source = std::getenv("ZEL_TEST_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/tools/demo/demo.script");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace demotest
