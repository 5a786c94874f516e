/*
 * Reads modem answers from the gathered text: checkModemResponse finds the first listed word,
 * ModemAnswerText gathers reads with a bounded buffer, ConnectLineEnd strips the rest of the
 * CONNECT line across reads, and two helpers map dial answers to status text and clean phone
 * numbers.
 */
#include "connections/ModemResponse.h"

#include <algorithm>
#include <cctype>

namespace zel::net {

ModemAnswer checkModemResponse(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // List order wins over position: for "RING\r\nOK" the answer is "OK".
    for (const char* word : kModemAnswers) {
        const size_t at = upper.find(word);
        if (at != std::string::npos)
            return {word, at + std::char_traits<char>::length(word)};
    }
    return {};
}

ModemAnswer ModemAnswerText::add(std::string_view bytes) {
    text_.append(bytes);
    ModemAnswer found = checkModemResponse(text_);
    // Trims only when nothing was found, so a found word's end still indexes the kept text.
    if (found.word.empty() && text_.size() > kGatherLimit)
        text_.erase(0, text_.size() - kTailKept);
    return found;
}

std::string dialPrefixAfter(const std::string& answer, const std::string& prefix) {
    if (answer == "NO CARRIER")
        return "No Carrier.";
    if (answer == "ERROR")
        return "Modem Error.";
    if (answer == "BUSY")
        return "Busy.";
    if (answer == "NO ANSWER")
        return "NO Answer.";
    if (answer == "NO DIAL")
        return "No Dial Tone.";
    if (answer == "RING")
        return "Ring Received.";
    return prefix;
}

std::string cleanPhoneNumber(std::string_view phone) {
    std::string out;
    std::copy_if(phone.begin(), phone.end(), std::back_inserter(out),
                 [](char c) { return c != '\r' && c != '\n'; });
    return out;
}

std::string ConnectLineEnd::take(std::string_view bytes) {
    size_t at = 0;
    while (state_ != State::done && at < bytes.size()) {
        const char c = bytes[at];
        // A read ending right after the carriage return leaves afterCr, so the next read's first
        // byte decides.
        if (state_ == State::afterCr) {
            // A line feed after the carriage return ends the same line.
            if (c == '\n')
                ++at;
            state_ = State::done;
            break;
        }
        ++at;
        if (c == '\n') {
            state_ = State::done;
        } else if (c == '\r') {
            state_ = State::afterCr;
        } else if (++dropped_ >= kLimit) {
            state_ = State::done;
        }
    }
    // For "28800\r\nHELLO" five bytes drop, the line end goes, and "HELLO" returns.
    return std::string(bytes.substr(at));
}

} // namespace zel::net
