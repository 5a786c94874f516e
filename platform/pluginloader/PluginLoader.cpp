#include "PluginLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zel {

namespace {

bool isNamePart(const std::string& s, size_t from, size_t to) {
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i) {
        const char c = s[i];
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::string executableFolder() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    std::string path(buf.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

PluginLoader::PluginLoader(std::string folder) : folder_(std::move(folder)) {}

// Libraries stay loaded for the life of the process: a plug-in object or
// something it started may outlive our last reference to it, and code that
// is unmapped under it would crash the program at exit.
PluginLoader::~PluginLoader() = default;

bool PluginLoader::isValidProgId(const std::string& progId) {
    const size_t dot = progId.find('.');
    if (dot == std::string::npos)
        return false;
    return isNamePart(progId, 0, dot) && isNamePart(progId, dot + 1, progId.size());
}

std::string PluginLoader::defaultFolder() {
    if (const char* dir = std::getenv("ZEL_PLUGIN_DIR"); dir && *dir)
        return dir;
    return executableFolder();
}

PluginLoader::Library PluginLoader::openLibrary(const std::string& libName, std::string& error) {
    if (auto it = libraries_.find(libName); it != libraries_.end())
        return it->second;

    Library lib;
    const std::string path = folder_ + "/" + libName + ".so";
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        const char* why = dlerror();
        error = why ? why : ("cannot load " + path);
        return {};
    }
    auto tagFn = reinterpret_cast<AbiTagFn>(dlsym(lib.handle, kAbiTagSymbol));
    const char* tag = tagFn ? tagFn() : nullptr;
    if (!tag || std::strcmp(tag, ZEL_ABI_TAG_STRING) != 0) {
        error = path + ": plug-in ABI tag \"" + (tag ? tag : "") + "\" does not match \"" +
                ZEL_ABI_TAG_STRING + "\"";
        dlclose(lib.handle);
        return {};
    }
    lib.create = reinterpret_cast<CreateObjectFn>(dlsym(lib.handle, kCreateObjectSymbol));
    if (!lib.create) {
        error = path + ": no " + kCreateObjectSymbol;
        dlclose(lib.handle);
        return {};
    }
    libraries_[libName] = lib;
    return lib;
}

ZelPtr<IClientMain> PluginLoader::createPlugin(const std::string& progId, std::string* error) {
    std::string why;
    ZelPtr<IClientMain> result;
    if (!isValidProgId(progId)) {
        why = "\"" + progId + "\" is not a plug-in name of the form library.Class";
    } else {
        const size_t dot = progId.find('.');
        const std::string className = progId.substr(dot + 1);
        Library lib = openLibrary(progId.substr(0, dot), why);
        if (lib.create) {
            void* out = nullptr;
            const Status st = lib.create(className.c_str(), &IClientMain::iid, &out);
            ZelPtr<IClientMain> obj = ZelPtr<IClientMain>::attach(static_cast<IClientMain*>(out));
            if (failed(st) || !obj)
                why = progId + ": the library does not create this class";
            else if (!obj.query<IClientReceive>())
                why = progId + ": the object has no IClientReceive interface";
            else
                result = std::move(obj);
        }
    }
    if (error)
        *error = result ? std::string() : why;
    return result;
}

} // namespace zel
