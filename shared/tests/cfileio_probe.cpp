// A plug-in library stand-in with its own copy of the file class: the test
// loads it from another folder and asks it where a bare name is read from.
#include "shared/cFileIO.h"

#include <string>

extern "C" __attribute__((visibility("default"))) const char*
zelCfileioProbeLocalPath(const char* name) {
    static std::string path;
    path = zel::files::localPathFor(name);
    return path.c_str();
}
