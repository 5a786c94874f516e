/*
 * Builds the escape trees from the plug-in table and releases them again. build drops the pattern
 * objects and shortcuts it held, asks each loaded plug-in for its pattern object, keeps it in the
 * table and in its own arrays, and enters the patterns of switched-on plug-ins through
 * enterPlugin. It then adds the built-in commands to tree 0 and compiles every root. build never
 * empties a root, so ReceivePath destroys the trees first.
 */
#include "host/core/EscTrees.h"

#include "shared/ZelError.h"

namespace zel {

namespace {

struct BuiltIn {
    const char* pattern;
    int16_t code;
    const char* desc;
};

// Entered into tree 0 with plug-in index 0, so that a match runs the built-in command whose code
// the leaf carries.
constexpr BuiltIn kBuiltIns[] = {
    {"<31>zeladdin<31>", kCmdAddInQuery, "Add-in query"},
    {"<31>zelcmdoff<31>", kCmdHold, "Command hold"},
    {"<31>zelcmdon<31>", kCmdAccepted, "Command accepted"},
    {"<31>zellogin<31>", kCmdLogin, "Log-in"},
    {"<31>zellogoff<31>", kCmdLogout, "Log-out"},
};

std::string statusText(const char* member, Status s) {
    return std::string(member) + " failed with status " + std::to_string(s);
}

// Enters plug-in i's patterns. Returns false, with the issue filled in, at
// the first member that fails or the first bad pattern.
bool enterPlugin(EscTrees& trees, IClientEscTree& esc, int i, EscBuildIssue& issue) {
    issue.plugin = i;
    int16_t count = 0;
    if (Status s = esc.get_EscTreeCount(&count); failed(s)) {
        issue.what = statusText("EscTreeCount", s);
        return false;
    }
    // Pattern indices run from 1; a count of zero or less enters nothing, and issue.pattern names
    // the failing one.
    for (int index = 1; index <= count; ++index) {
        const auto j = static_cast<int16_t>(index);
        issue.pattern = j;
        std::string pattern, desc;
        int32_t flag = 0;
        if (Status s = esc.get_EscTreeString(j, &pattern); failed(s)) {
            issue.what = statusText("EscTreeString", s);
            return false;
        }
        if (Status s = esc.get_EscTreeDesc(j, &desc); failed(s)) {
            issue.what = statusText("EscTreeDesc", s);
            return false;
        }
        if (Status s = esc.get_EscTreeCreateFlag(j, &flag); failed(s)) {
            issue.what = statusText("EscTreeCreateFlag", s);
            return false;
        }
        try {
            // Checked whole before anything is entered.
            const auto tokens = parseEscPattern(pattern);
            // Flag 1 puts the pattern in the plug-in's own tree i; any other flag puts it in the
            // common tree 0. The leaf keeps i and j, and the receive path reads them back to run
            // the action.
            trees.ensureRoot(flag == 1 ? i : 0)
                .enterTokens(tokens, desc, static_cast<int16_t>(i), j);
        } catch (const ZelError& e) {
            issue.what = "pattern \"" + pattern + "\": " + e.description();
            return false;
        }
    }
    return true;
}

} // namespace

clsEscTree* EscTrees::root(int t) const {
    if (t < 0 || t >= kTreeCount)
        return nullptr;
    return roots_[static_cast<size_t>(t)].get();
}

clsEscTree& EscTrees::makeRoot(int t) {
    // Unlike root(), an index outside 0 to 100 throws here; an existing root is replaced.
    auto& r = roots_.at(static_cast<size_t>(t));
    r = std::make_unique<clsEscTree>();
    return *r;
}

std::vector<EscBuildIssue> EscTrees::build(PluginTable& plugins) {
    std::vector<EscBuildIssue> issues;
    for (auto& f : fastPaths_)
        f.reset();
    for (auto& e : escTrees_)
        e.reset();
    for (int i = 1; i <= plugins.count(); ++i) {
        PluginEntry& p = plugins.at(i);
        EscBuildIssue issue;
        issue.plugin = i;
        if (!p.main) {
            p.escTree.reset();
            continue;
        }
        // A call that succeeds but hands back no object is reported as well.
        if (Status s = p.main->get_ClientEscTree(p.escTree.put()); failed(s) || !p.escTree) {
            p.escTree.reset();
            issue.what = failed(s) ? statusText("ClientEscTree", s) : "no pattern object";
            issues.push_back(issue);
            continue;
        }
        // Stored before Enabled is asked, so a switched-off plug-in keeps its pattern object too.
        escTrees_[static_cast<size_t>(i)] = p.escTree;
        fastPaths_[static_cast<size_t>(i)] = p.escTree.query<IClientFastPath>();
        VBool on = kFalse;
        if (Status s = p.main->get_Enabled(&on); failed(s)) {
            issue.what = statusText("Enabled", s);
            issues.push_back(issue);
            continue;
        }
        if (fromVBool(on) && !enterPlugin(*this, *p.escTree.get(), i, issue))
            issues.push_back(issue);
    }
    plugins.currentTree = 0;
    clsEscTree& common = ensureRoot(0);
    for (const BuiltIn& b : kBuiltIns)
        common.CreateTree(b.pattern, b.desc, 0, b.code, 0);
    // Compiled only once every pattern, built-in ones included, is in.
    for (const auto& r : roots_)
        if (r)
            EscProgram::of(*r);
    return issues;
}

void EscTrees::destroy() noexcept {
    for (auto& r : roots_) {
        // Each tree is taken apart before its root is released.
        if (r)
            r->DestoryTree();
        r.reset();
    }
    for (auto& f : fastPaths_)
        f.reset();
    for (auto& e : escTrees_)
        e.reset();
}

} // namespace zel
