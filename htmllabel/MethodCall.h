// Method-call links of the HTML label: a link target "KX:" (any letter
// case) followed by a method name and up to eight text arguments, as in
//
//     KX:ShowTopic(12,'Accounts',"Ledger, 2")
//
// asks the window that hosts the label to run one of its methods. The
// target comes from the host's document, so it reaches nothing but what
// the hosting window chose to offer: the window registers one handler with
// the label, normally a HostMethodTable of its own, and an unknown name
// does nothing.
//
// Free of widgets: the parser and the table are plain byte work, so the
// fuzz target and the tests use them directly. Names and arguments are
// Windows-1252 bytes, exactly as the document holds them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::html {

// The prefix of a method-call link's target, compared without letter case.
constexpr std::string_view kMethodCallPrefix = "KX:";
// More arguments than this call the method with none.
constexpr size_t kMaxMethodArguments = 8;

// True when the target starts with the method-call prefix in any case.
bool isMethodCallTarget(std::string_view href);

// Reads the text after the prefix into a method name and its arguments.
// name and args are expected empty; they hold what was read when the
// parsing ended (a token made of one quote character ends it early).
//
// The name ends at the first "(" or blank; the arguments end at "," or
// ")" outside an open quotation, are trimmed of blanks, lose one pair of
// enclosing quotes (double or single) and are dropped when that leaves
// them empty. What follows the last separator is an argument too, kept
// even when empty after unquoting. A quote counts as opening only as the
// token's first character: after a blank it is ordinary text.
void mParseMethodCall(std::string_view text, std::string& name, std::vector<std::string>& args);

// What the label calls for a method-call link: the method name (never
// empty) and one to eight arguments, or none.
using HostMethodHandler =
    std::function<void(const std::string& name, const std::vector<std::string>& args)>;

// The hosting window's explicit list of the methods a document may call.
// Names are compared without letter case (ASCII), as the names of a
// window's methods are; a name not registered calls nothing.
class HostMethodTable {
public:
    using Method = std::function<void(const std::vector<std::string>& args)>;

    // Registers (or replaces) the method of that name.
    void add(std::string name, Method method);
    // Runs the method of that name with the arguments; false when no method
    // of that name is registered.
    bool call(const std::string& name, const std::vector<std::string>& args) const;
    // A handler for the label that calls into this table, which must
    // outlive the label's use of it.
    HostMethodHandler handler() const;

private:
    std::vector<std::pair<std::string, Method>> methods_;
};

} // namespace zel::html
