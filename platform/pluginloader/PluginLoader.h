// Creating plug-in objects from their ProgIDs.
//
// A ProgID "lib.Class" names the library lib.so in one plug-in folder (the
// program's own folder in production) and a class that the library's C
// factory offers. The folder is fixed when the loader is made; nothing read
// from term.ini ever becomes part of a path: a name that is not strictly
// "[A-Za-z0-9_]+.[A-Za-z0-9_]+" is refused before any file is touched.
//
// ProgIDs do not depend on case: lib.so spelt as given is taken when it is
// there, else the one library of the folder whose name matches without case
// (when several do, none is taken); the factories compare class names
// without case too.
#pragma once

#include "plugin-interfaces/zelcltsupt.h"

#include <map>
#include <string>

namespace zel {

class PluginLoader {
public:
    // folder: where plug-in libraries live, without a trailing "/".
    explicit PluginLoader(std::string folder);
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // True when progId has exactly the shape "lib.Class" with both parts
    // made of letters, digits and "_".
    static bool isValidProgId(const std::string& progId);

    // The program's own folder, or the folder named by ZEL_PLUGIN_DIR when
    // that variable is set (tests point it at their own build output).
    static std::string defaultFolder();

    // Creates the object named by progId and returns its IClientMain
    // interface, or null when it cannot be created: a bad name, a library
    // that is missing or does not load, a wrong ABI tag, a factory that
    // refuses the class, or an object without IClientMain or IClientReceive
    // (the host needs both). error, when given, receives why.
    ZelPtr<IClientMain> createPlugin(const std::string& progId, std::string* error = nullptr);

    const std::string& folder() const { return folder_; }

private:
    struct Library {
        void* handle = nullptr;
        CreateObjectFn create = nullptr;
    };
    // The name of the library file (without ".so") that libName stands
    // for; empty, with error set, when there is none or no single one.
    std::string findLibrary(const std::string& libName, std::string& error) const;
    // Opens (once) and checks the library; null create function on failure.
    Library openLibrary(const std::string& libName, std::string& error);

    std::string folder_;
    std::map<std::string, Library> libraries_;
};

} // namespace zel
