#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace launcher {

// The outcome of checking the manifest's detached signature. Any value outside 0..4
// means the platform's cryptography itself failed.
enum class SignatureStatus : std::int32_t {
    Ok = 0,
    NoPublicKey = 1,
    SignatureMissing = 2,
    Malformed = 3,
    Mismatch = 4,
    Unavailable = 5,
};

// The largest ".sig" body that is looked at.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

// Encodings shared with the publisher's tool:
//  - public key: 128 hexadecimal digits (either case), the P-256 point's X then Y, 32 bytes each;
//  - signature file: 128 hexadecimal digits, r then s, 32 bytes each, over SHA-256 of the
//    manifest's exact bytes; white space before and after the digits is ignored.
struct SignatureInputs {
    std::array<std::uint8_t, 64> publicKey{};  // X || Y
    std::array<std::uint8_t, 64> signature{};  // r || s
};

// Decodes the key text and the signature file; answers Ok or one of the codes 1 to 3.
SignatureStatus DecodeSignatureInputs(const std::vector<std::uint8_t>& signature, std::string_view publicKey,
                                      SignatureInputs& out);

// Checks the signature with the platform's cryptography (SHA-256, ECDSA over P-256).
// No side effects, no state; safe on any thread.
SignatureStatus VerifyManifestSignature(const std::vector<std::uint8_t>& manifest,
                                        const std::vector<std::uint8_t>& signature, std::string_view publicKey);

// A static text for the status; every code outside 0..4 reads
// "signature verification unavailable".
const char* SignatureStatusText(SignatureStatus status);

}  // namespace launcher
