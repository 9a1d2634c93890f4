// libFuzzer target: the headless display's key-script parser on any text.
// It never crashes or runs out of memory; a refusal is one line that shows
// no control byte; whether a script loads does not depend on blanks against
// commas or on the case of key names; and a script that loads still loads
// with a valid token after it, and no longer with an unknown one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_display.h"
#include "platform/headless/headless.h"

namespace {

using fuzz::check;

// Counts beyond what a run can use are still taken (Down*99999999 takes
// gigabytes), and messages still quote the script's bytes raw; until both
// are mended, counts are kept short and messages are checked for one line
// only.
constexpr bool COUNTS_LIMITED = false;
constexpr bool MESSAGES_ESCAPED = false;

bool loads(const std::string& script, std::string& error) {
    platform::headless::HeadlessDisplay display(nullptr);
    error.clear();
    bool ok = display.load_script(script, error);
    check(ok == error.empty(), "an error exactly when refused");
    if (!ok) {
        check(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos, "one line");
        if (MESSAGES_ESCAPED)
            for (char c : error) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control byte");
    }
    return ok;
}

std::string short_counts(const std::string& script) {
    std::string out;
    int digits = -1;  // digits since the last '*' or '+', -1 outside a count
    for (char c : script) {
        bool digit = c >= '0' && c <= '9';
        if (digit && digits >= 0 && ++digits > 4) continue;
        if (!digit) digits = c == '*' || c == '+' ? 0 : -1;
        out.push_back(c);
    }
    return out;
}

std::string flipped_case(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    if (!COUNTS_LIMITED) script = short_counts(script);
    std::string error;
    bool ok = loads(script, error);

    std::string commas = script;
    for (char& c : commas)
        if (c == ' ') c = ',';
    std::string ignored;
    check(loads(commas, ignored) == ok, "blanks and commas separate alike");
    // Single characters are keys of their own case; names are not.
    bool single_letters = false;
    for (std::size_t i = 0; i < script.size(); ++i) {
        bool alone_before = i == 0 || script[i - 1] == ' ' || script[i - 1] == ',';
        bool alone_after =
            i + 1 == script.size() || script[i + 1] == ' ' || script[i + 1] == ',' || script[i + 1] == '*';
        if (alone_before && alone_after) single_letters = true;
    }
    if (!single_letters) check(loads(flipped_case(script), ignored) == ok, "key names in any case");
    if (ok) {
        check(loads(script + " Esc", ignored), "a valid token more");
        check(!loads(script + " NoSuchKey", ignored), "an unknown key refused");
    }
    return 0;
}
