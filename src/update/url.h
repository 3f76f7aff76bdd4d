#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The address of a content object below the object base address: the base as it is, then
// the path percent-encoded (EncodeUrlPath). A path that is itself an absolute address
// ("://" anywhere) is returned unchanged. Nothing is normalised.
std::string JoinUrl(const std::string& base, std::string_view path);

// A relative path as the path part of an address: letters, digits, "-", ".", "_", "~" and
// "/" stay, every other byte (UTF-8 bytes included) becomes "%" and two upper-case
// hexadecimal digits. A file name may hold "%", "#", "?" or spaces, which would otherwise
// end the path, start a query or be refused by the client.
std::string EncodeUrlPath(std::string_view path);

// Whether an address may be requested at all: http or https in lower case, a host part
// right after the scheme, at most 2048 bytes, and no byte that a URL never carries raw.
bool IsAllowedUrl(std::string_view url);

// The same rules with https alone.
bool IsHttpsUrl(std::string_view url);

}  // namespace launcher
