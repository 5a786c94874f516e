// The program's escape trees: tree 0 holds the patterns recognised while no
// plug-in holds the stream (the common tree, with the five built-in host
// commands), tree i (1 to 100) the own patterns of plug-in i, recognised
// while that plug-in holds the stream.
//
// Plain C++ (no Qt).
#pragma once

#include "host/core/PluginTable.h"
#include "plugin-interfaces/zelfastpath.h"
#include "shared/EscProgram.h"
#include "shared/clsEscTree.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace zel {

// Codes of the built-in host commands, carried by their leaves with plug-in
// index 0.
constexpr int16_t kCmdAddInQuery = 2;
constexpr int16_t kCmdHold = 3;
constexpr int16_t kCmdAccepted = 4;
constexpr int16_t kCmdLogin = 100;
constexpr int16_t kCmdLogout = 101;

// Something that kept a plug-in's patterns out of the trees.
struct EscBuildIssue {
    int plugin = 0;  // plug-in index
    int pattern = 0; // 1-based pattern index, 0 when the plug-in itself failed
    std::string what;
};

class EscTrees {
public:
    static constexpr int kTreeCount = PluginTable::kMaxPlugins + 1; // 0 to 100

    // The root of tree t, or null when it has not been created.
    clsEscTree* root(int t) const;
    // The root of tree t, created empty when missing.
    clsEscTree& ensureRoot(int t) {
        const auto& r = roots_.at(static_cast<size_t>(t));
        return r ? *r : makeRoot(t);
    }

    // Enters the patterns of every switched-on plug-in in load order, then
    // the five built-in commands into tree 0, sets the current tree to 0 and
    // compiles every tree for the matcher. Stores each plug-in's pattern
    // object in the table, switched on or not, and holds it for as long as
    // the trees stand. A failing plug-in member or a bad pattern ends that
    // plug-in's part of the build (what was entered stays); the build goes
    // on with the next plug-in, and the built-in commands are always
    // entered. Returns what went wrong, for the caller to log.
    std::vector<EscBuildIssue> build(PluginTable& plugins);

    // Releases every tree and the pattern objects held with them.
    void destroy() noexcept;

    // Plug-in i's pattern object as the build stored it (null when it has
    // none or the trees are destroyed). The trees hold a reference.
    IClientEscTree* escTree(int i) const {
        return i > 0 && i < kTreeCount ? escTrees_[static_cast<size_t>(i)].get() : nullptr;
    }
    // The same object's shortcut for running patterns with arguments as
    // views, when it offers one (null otherwise); held as long.
    IClientFastPath* fastPath(int i) const {
        return i > 0 && i < kTreeCount ? fastPaths_[static_cast<size_t>(i)].get() : nullptr;
    }

private:
    clsEscTree& makeRoot(int t);
    std::array<std::unique_ptr<clsEscTree>, kTreeCount> roots_{};
    std::array<ZelPtr<IClientEscTree>, kTreeCount> escTrees_{};
    std::array<ZelPtr<IClientFastPath>, kTreeCount> fastPaths_{};
};

} // namespace zel
