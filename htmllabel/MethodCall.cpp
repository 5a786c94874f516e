#include "htmllabel/MethodCall.h"

#include <algorithm>

namespace zel::html {

namespace {

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upperAscii(x) == upperAscii(y);
           });
}

// Blanks (spaces only) removed at both ends.
std::string trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

// A quotation still open: the token starts with a quote and does not end
// with the same one. Looked at before trimming.
bool isOpenQuotation(const std::string& token) {
    return !token.empty() && isQuote(token.front()) && token.back() != token.front();
}

// Enclosed in a pair of the same quotes (a lone quote character counts).
bool isQuoted(const std::string& token) {
    return !token.empty() && isQuote(token.front()) && token.back() == token.front();
}

// The argument a finished token gives; false for a lone quote character,
// which cannot lose a pair of quotes and ends the parsing.
bool unquote(std::string& argument) {
    if (!isQuoted(argument))
        return true;
    if (argument.size() < 2)
        return false;
    argument = argument.substr(1, argument.size() - 2);
    return true;
}

} // namespace

bool isMethodCallTarget(std::string_view href) {
    return href.size() >= kMethodCallPrefix.size() &&
           sameNameIgnoringCase(href.substr(0, kMethodCallPrefix.size()), kMethodCallPrefix);
}

void mParseMethodCall(std::string_view text, std::string& name, std::vector<std::string>& args) {
    std::string token;
    for (const char c : text) {
        if (name.empty()) {
            // A blank before any name leaves the name empty and goes on.
            if (c == '(' || c == ' ') {
                name = trimmed(token);
                token.clear();
            } else {
                token += c;
            }
            continue;
        }
        if ((c == ')' || c == ',') && !isOpenQuotation(token)) {
            std::string argument = trimmed(token);
            if (!unquote(argument))
                return;
            // An empty argument is dropped, and its blanks or quotes stay
            // in the token.
            if (!argument.empty()) {
                args.push_back(std::move(argument));
                token.clear();
            }
            continue;
        }
        token += c;
    }
    std::string last = trimmed(token);
    if (last.empty())
        return;
    if (name.empty()) {
        name = std::move(last);
        return;
    }
    if (unquote(last))
        args.push_back(std::move(last));
}

void HostMethodTable::add(std::string name, Method method) {
    for (auto& [known, m] : methods_) {
        if (sameNameIgnoringCase(known, name)) {
            m = std::move(method);
            return;
        }
    }
    methods_.emplace_back(std::move(name), std::move(method));
}

bool HostMethodTable::call(const std::string& name, const std::vector<std::string>& args) const {
    for (const auto& [known, method] : methods_) {
        if (sameNameIgnoringCase(known, name)) {
            if (method)
                method(args);
            return true;
        }
    }
    return false;
}

HostMethodHandler HostMethodTable::handler() const {
    return
        [this](const std::string& name, const std::vector<std::string>& args) { call(name, args); };
}

} // namespace zel::html
