// Turns the bytes a terminal sends into the console's key events. Pure: it is fed
// bytes and told when the escape delay has passed, so it is tested without a terminal.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "codes.h"

namespace console {

class KeyDecoder {
public:
    // Key strings the terminal's description names (e.g. its PgDn), each with the
    // extended code it stands for; they are tried before the common forms.
    using Table = std::vector<std::pair<std::string, int>>;
    explicit KeyDecoder(Table terminal_keys = {});

    void feed(const char* bytes, std::size_t count);
    // The escape delay passed with no further byte: a lone Esc is taken as Esc, an
    // unfinished sequence is dropped, and a LF no longer belongs to the CR before it.
    void timeout();

    // True while the bytes so far could still be the start of a longer sequence, or a
    // CR (an Enter already given) could still be followed by the LF of the same key, so
    // the caller should wait at most the escape delay and then call timeout().
    bool waiting_for_more() const { return !partial_.empty() || after_cr_; }
    bool has_key() const { return !keys_.empty(); }
    int peek() const { return keys_.front(); }
    // A plain code 0-255, or key::kEvent plus the second code.
    int pop();

private:
    void take(unsigned char byte);
    void take_plain(unsigned char byte);
    void finish_escape();
    bool match_terminal_key();
    bool escape_complete() const;
    void decode_escape();
    void decode_utf8();

    Table terminal_keys_;
    std::string partial_;  // an escape or UTF-8 sequence not yet complete
    std::deque<int> keys_;
    bool after_cr_ = false;
};

}  // namespace console
