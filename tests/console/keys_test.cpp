// Key decoding from the bytes terminals send, without a terminal.
#include "keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codes.h"

namespace {

using console::KeyDecoder;
// Byte chunks go into a KeyDecoder, and the keys that come out are compared as one list. The
// decoder is emptied after each chunk but keeps its state between them, which is how split
// sequences and a CR followed by an LF are tested. An extended key is a single number here, X plus
// its code. Two further tests check the waiting state partway through a sequence and sequences
// given to the constructor.
constexpr int X = console::key::kEvent;

// Feeds each chunk as one read; "|" in the script marks an escape-delay timeout.
std::vector<int> decode(const std::vector<std::string>& chunks, KeyDecoder decoder = KeyDecoder{}) {
    std::vector<int> keys;
    for (const std::string& chunk : chunks) {
        // No clock runs here: chunks with no marker between them count as arriving within the
        // delay. So "\r", "\n" gives one 13, and "\r", "|", "\n" gives two.
        if (chunk == "|") {
            decoder.timeout();
        } else {
            decoder.feed(chunk.data(), chunk.size());
        }
        while (decoder.has_key()) keys.push_back(decoder.pop());
    }
    // A sequence still open at this point adds no key, so a case ending in a lone ESC needs a
    // final "|" to get its 27.
    return keys;
}

struct KeyCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    std::vector<std::string> chunks;
    std::vector<int> keys;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Decoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Decoding, GivesTheConsoleKeys) { EXPECT_EQ(decode(GetParam().chunks), GetParam().keys); }

// The NUL case builds its string by count, since a plain literal would be empty. The broken UTF-8
// literal is in two pieces because the a would otherwise be read as another hex digit of the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Terminals, Decoding,
    ::testing::Values(
        KeyCase{"csi_arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {X + 72, X + 80, X + 77, X + 75}},
        KeyCase{"ss3_arrows_of_keypad_transmit_mode", {"\x1bOA\x1bOB"}, {X + 72, X + 80}},
        KeyCase{"page_keys", {"\x1b[5~\x1b[6~"}, {X + 73, X + 81}},
        KeyCase{"modified_arrow_is_still_the_arrow", {"\x1b[1;5B\x1b[6;2~"}, {X + 80, X + 81}},
        KeyCase{"home_end_in_both_forms", {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH"}, {X + 71, X + 79, X + 71, X + 79, X + 71}},
        KeyCase{"function_keys", {"\x1bOP\x1b[15~\x1b[21~\x1b[[A"}, {X + 59, X + 63, X + 68, X + 59}},
        KeyCase{"sequence_split_over_reads", {"\x1b", "[", "6~"}, {X + 81}},
        KeyCase{"enter_as_cr_or_lf", {"\r", "|", "\n"}, {13, 13}},
        KeyCase{"cr_lf_together_is_one_enter", {"\r\n"}, {13}},
        // A link may split the pair over two reads: within the escape delay it is one key.
        KeyCase{"cr_then_lf_within_the_delay_is_one_enter", {"\r", "\n"}, {13}},
        KeyCase{"cr_lf_then_lf_after_the_delay", {"\r", "\n", "|", "\n"}, {13, 13}},
        KeyCase{"lf_after_cr_and_a_key_is_an_enter", {"\r", "a", "\n"}, {13, 'a', 13}},
        KeyCase{"two_crs_are_two_enters", {"\r\r"}, {13, 13}},
        KeyCase{"keypad_enter_in_application_mode", {"\x1bOM"}, {13}},
        KeyCase{"keypad_digit_in_application_mode", {"\x1bOq"}, {'1'}},
        KeyCase{"lone_esc_after_delay", {"\x1b", "|"}, {27}},
        KeyCase{"esc_twice_gives_first_at_once", {"\x1b\x1b", "|"}, {27, 27}},
        KeyCase{"esc_then_arrow", {"\x1b\x1b[A"}, {27, X + 72}},
        KeyCase{"unfinished_sequence_dropped_at_timeout", {"\x1b[1;", "|", "a"}, {'a'}},
        KeyCase{"unknown_csi_swallowed_whole", {"\x1b[99~x\x1b[Zy\x1b[?1;2cz"}, {'x', 'y', 'z'}},
        KeyCase{"alt_letter_swallowed", {"\x1bxq"}, {'q'}},
        KeyCase{"letters_and_controls_pass", {"aZ\x03\t"}, {'a', 'Z', 3, 9}},
        KeyCase{"backspace_delete_byte_is_8", {"\x7f"}, {8}},
        KeyCase{"nul_byte_never_a_bare_zero", {std::string(1, '\0')}, {X + 3}},
        KeyCase{"utf8_letter_as_code_page_byte", {"Ж\xd1\x8f"}, {0x86, 0xEF}},
        KeyCase{"utf8_split_over_reads", {"\xd0", "\x96"}, {0x86}},
        KeyCase{"broken_utf8_dropped", {"\xd0" "a\xff"}, {'a'}},
        KeyCase{"overlong_noise_dropped", {"\x1b[" + std::string(40, '1') + "~b"}, {'b'}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Decoding, WaitsForMoreOnlyWhileASequenceIsOpen) {
    KeyDecoder decoder;
    // A lone ESC may be the key itself or the start of a sequence, so no key is given yet.
    decoder.feed("\x1b", 1);
    EXPECT_TRUE(decoder.waiting_for_more());
    EXPECT_FALSE(decoder.has_key());
    // These bytes complete ESC [ B, which comes out as one arrow key with no 27 before it.
    decoder.feed("[B", 2);
    EXPECT_FALSE(decoder.waiting_for_more());
    ASSERT_TRUE(decoder.has_key());
    EXPECT_EQ(decoder.pop(), X + 80);
}

TEST(Decoding, TerminalDescriptionKeysComeFirst) {
    // A terminal whose PgDn is a form no common terminal uses.
    KeyDecoder decoder({{"\x1b[G", 81}, {"\x1bOu", 73}, {"plain", 1}});
    // The table holds bare codes, and the keys come out with X added: 81 becomes X + 81.
    EXPECT_EQ(decode({"\x1b[G\x1bOu"}, decoder), (std::vector<int>{X + 81, X + 73}));
}

}  // namespace
