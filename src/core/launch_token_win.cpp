#include <windows.h>

#include <bcrypt.h>

#include <array>

#include "core/launch_token.h"
#include "core/log.h"

namespace launcher {

std::string MakeLaunchToken() {
    std::array<std::uint8_t, kLaunchTokenBytes> bytes{};
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        log::Error("BCryptGenRandom failed (status 0x{:08x})", static_cast<unsigned long>(status));
        return {};
    }
    std::string token = FormatLaunchToken(bytes);
    SecureZeroMemory(bytes.data(), bytes.size());
    return token;
}

}  // namespace launcher
