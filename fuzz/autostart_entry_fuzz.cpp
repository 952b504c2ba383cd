// The autostart entry as the user may have left it, any bytes at all, and the state it
// gives: a hiding line before or after well-formed text hides the entry, nothing put before
// ill-formed text makes it readable, and the case of ASCII letters changes nothing.

#include <string>
#include <string_view>

#include "core/login_item_entry.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace velto;
using velto::fuzz::require;

std::string upperCasedASCII(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LoginState state = autostartEntryState(text);
    require(autostartEntryState(upperCasedASCII(text)) == state, "upper-cased ASCII letters change the state");
    const LoginState hiddenBefore = autostartEntryState("[Desktop Entry]\nHidden=true\n" + std::string(text));
    if (state == LoginState::unavailable) {
        require(hiddenBefore == LoginState::unavailable, "text before an ill-formed entry makes it readable");
    } else {
        require(hiddenBefore == LoginState::disabled, "a hiding line before the text does not hide the entry");
        require(autostartEntryState(std::string(text) + "\n \tX-GNOME-Autostart-enabled=false") == LoginState::disabled,
                "a hiding line after the text does not hide the entry");
    }
    return 0;
}
