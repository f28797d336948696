#include "terminfo.h"

#include <term.h>

#include <utility>

namespace console {
namespace {

// tigetstr's answer as a string: empty when the terminal lacks the capability.
std::string string_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

std::string expanded(const std::string& format, int p1, int p2 = 0) {
    const char* text = tiparm(format.c_str(), p1, p2);
    return text ? text : std::string{};
}

std::function<std::string(int)> with_one_parameter(const char* name) {
    std::string format = string_capability(name);
    if (format.empty()) return {};
    return [format](int p) { return expanded(format, p); };
}

std::function<std::string(int, int)> with_two_parameters(const char* name) {
    std::string format = string_capability(name);
    if (format.empty()) return {};
    return [format](int p1, int p2) { return expanded(format, p1, p2); };
}

KeyDecoder::Table key_table() {
    static constexpr std::pair<const char*, int> kKeys[] = {
        {"kcuu1", ext::kUp},   {"kcud1", ext::kDown},  {"kcub1", ext::kLeft}, {"kcuf1", ext::kRight},
        {"kpp", ext::kPgUp},   {"knp", ext::kPgDn},    {"khome", ext::kHome}, {"kend", ext::kEnd},
        {"kich1", ext::kInsert}, {"kdch1", ext::kDelete},
    };
    KeyDecoder::Table table;
    for (const auto& [name, code] : kKeys) {
        std::string sequence = string_capability(name);
        if (!sequence.empty()) table.emplace_back(std::move(sequence), code);
    }
    return table;
}

}  // namespace

bool describe_terminal(const char* name, TerminalDescription& out, std::string& error) {
    int status = 0;
    if (setupterm(name, -1, &status) != 0) {
        error = "неизвестный тип терминала \"" + std::string(name) + "\"";
        return false;
    }
    Capabilities& caps = out.caps;
    caps.cup = with_two_parameters("cup");
    if (!caps.cup) {
        error = "терминал \"" + std::string(name) + "\" не умеет ставить курсор";
        return false;
    }
    caps.hpa = with_one_parameter("hpa");
    caps.vpa = with_one_parameter("vpa");
    caps.cuf = with_one_parameter("cuf");
    caps.cub = with_one_parameter("cub");
    caps.cud = with_one_parameter("cud");
    caps.cuu = with_one_parameter("cuu");
    caps.setaf = with_one_parameter("setaf");
    caps.setab = with_one_parameter("setab");
    caps.csr = with_two_parameters("csr");
    caps.cr = string_capability("cr");
    caps.cuf1 = string_capability("cuf1");
    caps.cub1 = string_capability("cub1");
    caps.cud1 = string_capability("cud1");
    caps.cuu1 = string_capability("cuu1");
    caps.clear = string_capability("clear");
    caps.sgr0 = string_capability("sgr0");
    caps.bold = string_capability("bold");
    caps.rev = string_capability("rev");
    caps.bel = string_capability("bel");
    caps.ind = string_capability("ind");
    caps.colors = caps.setaf && caps.setab ? tigetnum("colors") : 0;
    caps.auto_margins = tigetflag("am") > 0;
    caps.wrap_glitch = tigetflag("xenl") > 0;
    out.keys = key_table();
    out.keypad_on = string_capability("smkx");
    out.keypad_off = string_capability("rmkx");
    out.show_cursor = string_capability("cnorm");
    return true;
}

}  // namespace console
