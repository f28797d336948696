#include "keys.h"

#include <cstdlib>

#include "cp866.h"

namespace console {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kLongestSequence = 32;

bool is_final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_parameter_or_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

int key_of_tilde_code(int code) {
    switch (code) {
    case 1: case 7: return key::kHome;
    case 2: return key::kInsert;
    case 3: return key::kDelete;
    case 4: case 8: return key::kEnd;
    case 5: return key::kPgUp;
    case 6: return key::kPgDn;
    default:
        if (code >= 11 && code <= 15) return key::kF1 + code - 11;
        if (code >= 17 && code <= 21) return key::kF1 + 5 + code - 17;
        return -1;
    }
}

// The final letter of CSI and SS3 cursor-key forms.
int key_of_letter(char letter) {
    switch (letter) {
    case 'A': return key::kUp;
    case 'B': return key::kDown;
    case 'C': return key::kRight;
    case 'D': return key::kLeft;
    case 'H': return key::kHome;
    case 'F': return key::kEnd;
    case 'P': case 'Q': case 'R': case 'S': return key::kF1 + (letter - 'P');
    default: return -1;
    }
}

// The application keypad sends SS3 forms for Enter and its digits and operators.
int plain_of_keypad(char letter) {
    if (letter == 'M') return 13;
    if (letter >= 'j' && letter <= 'y') return "*+,-./0123456789"[letter - 'j'];
    return -1;
}

}  // namespace

KeyDecoder::KeyDecoder(Table terminal_keys) {
    for (auto& entry : terminal_keys)
        if (entry.first.size() > 1 && entry.first[0] == kEsc) terminal_keys_.push_back(std::move(entry));
}

void KeyDecoder::feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) take(static_cast<unsigned char>(bytes[i]));
}

int KeyDecoder::pop() {
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}

void KeyDecoder::timeout() {
    if (partial_ == std::string(1, kEsc)) keys_.push_back(key::kEsc);
    partial_.clear();
    after_cr_ = false;  // a LF that comes later is an Enter of its own
}

void KeyDecoder::take(unsigned char byte) {
    if (partial_.empty()) {
        if (byte == kEsc || (byte >= 0xC2 && byte <= 0xF4)) {
            partial_ = static_cast<char>(byte);
            after_cr_ = false;
        } else {
            take_plain(byte);
        }
        return;
    }
    if (partial_[0] == kEsc) {
        if (partial_.size() == 1 && byte == kEsc) {
            keys_.push_back(key::kEsc);  // Esc pressed twice: the first stands alone
            return;
        }
        // An endless sequence is noise: keep only its start and look for its end.
        if (partial_.size() < kLongestSequence) {
            partial_ += static_cast<char>(byte);
        } else {
            partial_.back() = static_cast<char>(byte);
        }
        finish_escape();
        return;
    }
    if ((byte & 0xC0) != 0x80) {  // a broken UTF-8 sequence: drop it, start afresh
        partial_.clear();
        take(byte);
        return;
    }
    partial_ += static_cast<char>(byte);
    decode_utf8();
}

void KeyDecoder::take_plain(unsigned char byte) {
    const bool lf_after_cr = byte == '\n' && after_cr_;
    after_cr_ = byte == '\r';
    if (lf_after_cr) return;
    switch (byte) {
    case '\r': case '\n': keys_.push_back(key::kEnter); break;
    case 0x7F: keys_.push_back(key::kBackspace); break;
    case 0x00: keys_.push_back(key::kEvent + 3); break;  // Ctrl-@, never a bare 0
    default:
        if (byte < 0x80) keys_.push_back(byte);  // stray high bytes are not keys
    }
}

void KeyDecoder::finish_escape() {
    if (match_terminal_key()) return;
    if (!escape_complete()) return;
    decode_escape();
    partial_.clear();
}

bool KeyDecoder::match_terminal_key() {
    bool prefix = false;
    for (const auto& [sequence, code] : terminal_keys_) {
        if (sequence == partial_) {
            keys_.push_back(key::kEvent + code);
            partial_.clear();
            return true;
        }
        if (sequence.size() > partial_.size() && sequence.compare(0, partial_.size(), partial_) == 0) prefix = true;
    }
    return prefix;
}

bool KeyDecoder::escape_complete() const {
    const auto last = static_cast<unsigned char>(partial_.back());
    switch (partial_[1]) {
    case '[':
        if (partial_.size() == 2) return false;
        if (partial_[2] == '[') return partial_.size() == 4;  // the Linux console's F1-F5
        return !is_parameter_or_intermediate(last);
    case 'O':
        return partial_.size() == 3;
    default:
        return true;  // Alt and a key: not a key of ours, swallowed
    }
}

void KeyDecoder::decode_escape() {
    const char last = partial_.back();
    int code = -1;
    if (partial_[1] == 'O') {
        const int plain = plain_of_keypad(last);
        if (plain >= 0) {
            keys_.push_back(plain);
            return;
        }
        code = key_of_letter(last);
    } else if (partial_[1] == '[' && partial_[2] == '[') {
        if (last >= 'A' && last <= 'E') code = key::kF1 + (last - 'A');
    } else if (partial_[1] == '[' && is_final_byte(static_cast<unsigned char>(last))) {
        const std::string params = partial_.substr(2, partial_.size() - 3);
        if (last == '~') {
            const long number = std::strtol(params.c_str(), nullptr, 10);
            code = number > 0 && number < 100 ? key_of_tilde_code(static_cast<int>(number)) : -1;
        } else if (params.empty() || params.rfind("1;", 0) == 0) {
            code = key_of_letter(last);  // modifiers are ignored: Ctrl-Up is still Up
        }
    }
    if (code >= 0) keys_.push_back(key::kEvent + code);
}

void KeyDecoder::decode_utf8() {
    char32_t cp = 0;
    const std::size_t used = cp866::decode_utf8(partial_.data(), partial_.size(), cp);
    if (used == 0) return;  // more bytes to come
    partial_.clear();
    const int byte = cp866::byte_of(cp);
    if (byte >= 0x80) keys_.push_back(byte);  // a typed letter as the console's byte
}

}  // namespace console
