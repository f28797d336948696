// What the command line asks of a command: the options given, named by the one table
// that says how each is written (options.cpp), and the words after them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "command_line.h"

namespace commands {

// Every option of the test and of the commands.
enum class Option {
    kRecord, kNoRecord, kCandidate, kMaterial, kAttempts, kShuffle, kCsv, kHtml, kText, kTables, kAllAttempts, kReason,
    kMinutes, kEveryAttempt, kKey, kAccept, kCreditAll, kUndo, kDryRun, kWatch
};

// The exit status of a mistake in the command line.
inline constexpr int kUsageError = 2;

// The whole number that `value` writes in decimal digits alone, if it is one from 1 to
// `most`.
std::optional<int> whole_number(const std::string& value, int most);

// Says on standard error what is wrong with the command line of `who` ("cstest",
// "cstest report") and where its options are listed; returns kUsageError.
int usage_error(const std::string& who, const std::string& what);

class Request {
public:
    Request(std::string who, std::set<Option> flags, std::map<Option, std::string> values, std::vector<std::string> words,
            const Lent& lent)
        : who_(std::move(who)), flags_(std::move(flags)), values_(std::move(values)), words_(std::move(words)), lent_(lent) {}

    bool has(Option option) const { return flags_.count(option) || values_.count(option); }
    // The value given to an option that takes one; none if it was not given.
    std::optional<std::string> value(Option option) const {
        const auto found = values_.find(option);
        return found == values_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // The value given to an option that takes a whole number, which the option table
    // has checked; none if it was not given.
    std::optional<int> number(Option option) const;
    // The value given to an option that takes an answer's letter, 'A' to 'E', which the
    // option table has checked; none if it was not given.
    std::optional<char> letter(Option option) const;
    // The words after the options that belong to no option (the proof sheet's list).
    const std::vector<std::string>& words() const { return words_; }
    const Lent& lent() const { return lent_; }

    // The name the command's messages go under, "cstest report".
    const std::string& who() const { return who_; }
    // Says `what` on standard error under the command's name.
    void tell(const std::string& what) const;
    // The same, for what made the command fail; returns its exit status, 1.
    int fail(const std::string& what) const;
    int usage_error(const std::string& what) const { return commands::usage_error(who_, what); }

private:
    std::string who_;
    std::set<Option> flags_;
    std::map<Option, std::string> values_;
    std::vector<std::string> words_;
    const Lent& lent_;
};

}  // namespace commands
