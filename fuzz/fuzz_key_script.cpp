// libFuzzer target: the headless display's key-script parser on any text.
// It never crashes or runs out of memory (a repeat count is refused beyond
// what the keyboard buffer holds); a refusal is one line; whether a script loads does not depend on blanks
// against commas or on the case of key names; and a script that loads still loads with a valid token after it, and no
// longer with an unknown one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_display.h"
#include "platform/headless/headless.h"

namespace {

using fuzz::check;

bool loads(const std::string& script, std::string& error) {
    platform::headless::HeadlessDisplay display(nullptr);
    error.clear();
    bool ok = display.load_script(script, error);
    check(ok == error.empty(), "an error exactly when refused");
    if (!ok) {
        check(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos, "one line");
    }
    return ok;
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
