// The run-time error object of the system's procedures: a number, a
// description and a source naming the module and procedure
// ("IniFile::ReadIni"). Raised as an exception inside one deliverable only;
// it never crosses the plug-in contract, where a Status stands for it.
#pragma once

#include <stdexcept>
#include <string>

namespace zel {

class ZelError : public std::runtime_error {
public:
    ZelError(int number, std::string description, std::string source)
        : std::runtime_error(description), number_(number), description_(std::move(description)),
          source_(std::move(source)) {}
    int number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }

private:
    int number_;
    std::string description_;
    std::string source_;
};

// Error numbers of the run-time that callers compare against.
constexpr int kErrInvalidCall = 5;
constexpr int kErrOverflow = 6;
constexpr int kErrOutOfMemory = 7;
constexpr int kErrSubscript = 9;
constexpr int kErrTypeMismatch = 13;
constexpr int kErrFileNotFound = 53;
constexpr int kErrPathNotFound = 76;
// A connection asked to do what its state does not allow (send without a
// connection).
constexpr int kErrWrongState = 40006;

// The text of kErrSubscript, for the error types that carry a number and a
// text of their own.
constexpr const char* kSubscriptOutOfRange = "Subscript out of range";

// Raises "Subscript out of range" (9) from source: an index outside what a
// table or a screen holds.
[[noreturn]] inline void raiseSubscript(std::string source) {
    throw ZelError(kErrSubscript, kSubscriptOutOfRange, std::move(source));
}

} // namespace zel
