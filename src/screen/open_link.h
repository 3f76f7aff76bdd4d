#pragma once

// Web addresses that the screen opens in the player's browser.
#include <functional>
#include <string>

namespace launcher::ui {

// Hands the address to the system's browser when it passes IsAllowedUrl; an address that
// fails the check (an empty one included) opens nothing. True when it was handed over.
bool OpenLink(const std::string& url);

// What OpenLink calls for an allowed address instead of SDL_OpenURL, so that tests can see
// the addresses without a browser; an empty function restores SDL_OpenURL.
using LinkOpener = std::function<bool(const std::string& url)>;
void SetLinkOpener(LinkOpener opener);

}  // namespace launcher::ui
