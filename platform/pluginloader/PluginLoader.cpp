/*
 * Creates plug-in objects from ProgIDs. createPlugin first checks the name's grammar. findLibrary
 * then maps the library part to a .so in the fixed folder: the exact spelling first, else a single
 * match without case. openLibrary loads that file once, checks its ABI tag and factory, and keeps
 * it in libraries_. The factory then builds the class, which must also offer IClientReceive.
 * Reasons for failure are gathered along the way and handed out only when nothing was made.
 */
#include "platform/pluginloader/PluginLoader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zel {

namespace {

// True when s[from, to) is not empty and holds only ASCII letters, digits and "_". "lib-x" fails
// at the "-", and the empty range refuses ".cls" and "lib.".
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

// Case is folded for ASCII only, by adding 32 to 'A'..'Z'. Bytes are read as unsigned char, so
// bytes above 127 compare as they are.
bool sameNameWithoutCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

// Reads /proc/self/exe and gives "." when the link cannot be read or holds no slash. One byte of
// the buffer is kept spare.
std::string executableFolder() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating null, so n bounds the string.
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
    // Only the first dot splits. In "lib.cls.more" the class part "cls.more" then fails the name
    // check on its own dot.
    const size_t dot = progId.find('.');
    if (dot == std::string::npos)
        return false;
    return isNamePart(progId, 0, dot) && isNamePart(progId, dot + 1, progId.size());
}

std::string PluginLoader::defaultFolder() {
    // An empty variable counts as unset.
    if (const char* dir = std::getenv("ZEL_PLUGIN_DIR"); dir && *dir)
        return dir;
    return executableFolder();
}

// ProgIDs are names without case where they come from, so a term.ini written
// elsewhere may spell a library otherwise than its file is named. The file
// spelt exactly as given is taken when it is there; otherwise the folder's
// libraries are looked through, and only a name that itself has the
// ProgID's form can answer.
std::string PluginLoader::findLibrary(const std::string& libName, std::string& error) const {
    struct stat st {};
    // The exact file is looked for first, so it wins even when other files in the folder match
    // without case.
    if (stat((folder_ + "/" + libName + ".so").c_str(), &st) == 0)
        return libName;
    std::vector<std::string> matches;
    if (DIR* dir = opendir(folder_.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string file = e->d_name;
            // Only names ending in ".so" with at least one character before it are candidates.
            if (file.size() <= 3 || file.compare(file.size() - 3, 3, ".so") != 0)
                continue;
            const std::string stem = file.substr(0, file.size() - 3);
            // The stem must itself have the name form, so a file such as "zel-testrec.so" never
            // matches.
            if (isNamePart(stem, 0, stem.size()) && sameNameWithoutCase(stem, libName))
                matches.push_back(stem);
        }
        closedir(dir);
    }
    // The match comes back spelt as its file is named; openLibrary uses that spelling for the path
    // and as the cache key.
    if (matches.size() == 1)
        return matches.front();
    if (matches.empty()) {
        error = folder_ + "/" + libName + ".so: no such library";
        return {};
    }
    // Every clashing file is listed so the user can see which names collide.
    error = "\"" + libName + "\" names more than one library without regard to case:";
    for (const std::string& m : matches)
        error += " " + m + ".so";
    return {};
}

PluginLoader::Library PluginLoader::openLibrary(const std::string& libName, std::string& error) {
    // The cache is keyed by file stem, so ProgIDs that differ only in case but resolve to the same
    // file share one handle.
    if (auto it = libraries_.find(libName); it != libraries_.end())
        return it->second;

    Library lib;
    const std::string path = folder_ + "/" + libName + ".so";
    // RTLD_NOW resolves every symbol now, so a library with missing symbols fails here and not at
    // a later call. RTLD_LOCAL keeps its symbols out of other libraries' lookups.
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        const char* why = dlerror();
        error = why ? why : ("cannot load " + path);
        return {};
    }
    auto tagFn = reinterpret_cast<AbiTagFn>(dlsym(lib.handle, kAbiTagSymbol));
    const char* tag = tagFn ? tagFn() : nullptr;
    // A missing tag function, a null tag or a different text all refuse the library. Refused
    // libraries are closed and not cached, so a later call tries them again.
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
    // Only a library that passed both checks is cached.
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
        const std::string libName = findLibrary(progId.substr(0, dot), why);
        // When findLibrary fails, lib.create stays null and creation is skipped, with why already
        // set.
        Library lib = libName.empty() ? Library{} : openLibrary(libName, why);
        if (lib.create) {
            void* out = nullptr;
            const Status st = lib.create(className.c_str(), &IClientMain::iid, &out);
            // The factory's result is attached rather than referenced again, so obj releases it on
            // every refusal path. The tests see a refused clsNoReceive destroyed at once.
            ZelPtr<IClientMain> obj = ZelPtr<IClientMain>::attach(static_cast<IClientMain*>(out));
            if (failed(st) || !obj)
                why = progId + ": the library does not create this class";
            else if (!obj.query<IClientReceive>())
                why = progId + ": the object has no IClientReceive interface";
            else
                result = std::move(obj);
        }
    }
    // On success error is set to empty, which clears any text the caller left in it.
    if (error)
        *error = result ? std::string() : why;
    return result;
}

} // namespace zel
