#pragma once

// Web addresses that the screen opens in the player's browser.
#include <cstddef>
#include <functional>
#include <string>

namespace launcher::ui {

// The longest address handed to the browser. A request may carry up to 2,048 bytes, but
// the platform's shell, which opens the address, overflows its stack on far less (Wine's
// at about 1,500 bytes, ending the launcher): only what every shell takes is opened.
inline constexpr std::size_t kMaxOpenedLinkBytes = 1024;

// Hands the address to the system's browser when it passes IsAllowedUrl and is at most
// kMaxOpenedLinkBytes long; any other address (an empty one included) opens nothing.
// True when it was handed over.
bool OpenLink(const std::string& url);

// What OpenLink calls for an allowed address instead of SDL_OpenURL, so that tests can see
// the addresses without a browser; an empty function restores SDL_OpenURL.
using LinkOpener = std::function<bool(const std::string& url)>;
void SetLinkOpener(LinkOpener opener);

}  // namespace launcher::ui
