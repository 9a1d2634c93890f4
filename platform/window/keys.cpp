#include "platform/window/keys.h"

namespace platform::window::keys {

namespace {

using pc::keys::HostKey;

bool ctrl_or_alt(Uint16 modifiers) { return (modifiers & (KMOD_CTRL | KMOD_LALT)) != 0; }

// The keypad's second meaning, with Num Lock off.
HostKey keypad_key(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_KP_8: return HostKey::UP;
    case SDLK_KP_2: return HostKey::DOWN;
    case SDLK_KP_4: return HostKey::LEFT;
    case SDLK_KP_6: return HostKey::RIGHT;
    case SDLK_KP_9: return HostKey::PGUP;
    case SDLK_KP_3: return HostKey::PGDN;
    case SDLK_KP_7: return HostKey::HOME;
    case SDLK_KP_1: return HostKey::END;
    case SDLK_KP_0: return HostKey::INS;
    case SDLK_KP_PERIOD: return HostKey::DEL;
    default: return HostKey::NONE;
    }
}

HostKey named_key(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_ESCAPE: return HostKey::ESC;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return HostKey::ENTER;
    case SDLK_TAB: return HostKey::TAB;
    case SDLK_BACKSPACE: return HostKey::BACKSPACE;
    case SDLK_UP: return HostKey::UP;
    case SDLK_DOWN: return HostKey::DOWN;
    case SDLK_LEFT: return HostKey::LEFT;
    case SDLK_RIGHT: return HostKey::RIGHT;
    case SDLK_PAGEUP: return HostKey::PGUP;
    case SDLK_PAGEDOWN: return HostKey::PGDN;
    case SDLK_HOME: return HostKey::HOME;
    case SDLK_END: return HostKey::END;
    case SDLK_INSERT: return HostKey::INS;
    case SDLK_DELETE: return HostKey::DEL;
    case SDLK_PAUSE: return HostKey::BREAK;
    default: return HostKey::NONE;
    }
}

}  // namespace

pc::keys::HostPress press_for_key(const SDL_Keysym& key) {
    pc::keys::HostPress press;
    press.ctrl = (key.mod & KMOD_CTRL) != 0;
    press.shift = (key.mod & KMOD_SHIFT) != 0;
    press.alt = (key.mod & KMOD_LALT) != 0;
    SDL_Keycode sym = key.sym;
    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        press.key = HostKey::FUNCTION;
        press.function = static_cast<int>(sym - SDLK_F1) + 1;
        return press;
    }
    // Ctrl-Break: keyboards send the Pause key's scan code with Ctrl held,
    // which some hosts name differently.
    if (key.scancode == SDL_SCANCODE_PAUSE) sym = SDLK_PAUSE;
    press.key = named_key(sym);
    if (press.key == HostKey::NONE && (key.mod & KMOD_NUM) == 0) press.key = keypad_key(sym);
    if (press.key != HostKey::NONE) return press;
    // Printable keys come as text unless Ctrl or Alt is held; with Ctrl the
    // unshifted character is the letter that matters.
    if (ctrl_or_alt(key.mod) && sym >= 0x20 && sym <= 0x7E) {
        press.key = HostKey::CHARACTER;
        press.character = static_cast<char>(sym);
    }
    return press;
}

pc::keys::HostPress press_for_text(const char* text, Uint16 modifiers) {
    pc::keys::HostPress press;
    if (text == nullptr || text[0] == '\0' || text[1] != '\0' || ctrl_or_alt(modifiers)) return press;
    auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x20 || c > 0x7E) return press;
    press.key = c == ' ' ? HostKey::SPACE : HostKey::CHARACTER;
    press.character = static_cast<char>(c);
    return press;
}

}  // namespace platform::window::keys
