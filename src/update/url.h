#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The address of a content object below the object base address. A path that is itself an
// absolute address ("://" anywhere) is returned unchanged. Nothing is escaped or normalised.
std::string JoinUrl(const std::string& base, std::string_view path);

// Whether an address may be requested at all: http or https in lower case, a host part
// right after the scheme, at most 2048 bytes, and no byte that a URL never carries raw.
bool IsAllowedUrl(std::string_view url);

// The same rules with https alone.
bool IsHttpsUrl(std::string_view url);

}  // namespace launcher
