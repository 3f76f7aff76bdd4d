/*
 * Hands an address that passes both checks to one shared, replaceable opener, or to SDL while that
 * is empty.
 */
#include "screen/open_link.h"

#include <utility>

#include <SDL3/SDL.h>

#include "update/url.h"

namespace launcher::ui {
namespace {

LinkOpener& Opener() {
    static LinkOpener opener;
    return opener;
}

}  // namespace

bool OpenLink(const std::string& url) {
    if (url.size() > kMaxOpenedLinkBytes || !IsAllowedUrl(url)) return false;
    if (Opener()) return Opener()(url);
    return SDL_OpenURL(url.c_str());
}

// No lock guards the opener, so set it while no other thread is in OpenLink.
void SetLinkOpener(LinkOpener opener) { Opener() = std::move(opener); }

}  // namespace launcher::ui
