/*
 * Decodes the hexadecimal key and signature texts into fixed 64-byte arrays and gives each status
 * a text. DecodeSignatureInputs returns at the first check that fails, so an absent key is
 * reported ahead of an absent signature. No cryptography happens here: VerifyManifestSignature
 * calls the decoder first and goes on only when it answers Ok.
 */
#include "update/signature.h"

namespace launcher {
namespace {

int HexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

template <std::size_t N>
bool DecodeHex(const std::uint8_t* text, std::size_t length, std::array<std::uint8_t, N>& out) {
    // Also keeps the reads at 2 * i + 1 inside the text.
    if (length != N * 2) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        // Tested before combining, since -1 marks a non-digit. Bytes decoded earlier stay in out,
        // so its contents count only after true.
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return true;
}

}  // namespace

SignatureStatus DecodeSignatureInputs(const std::vector<std::uint8_t>& signature, std::string_view publicKey,
                                      SignatureInputs& out) {
    if (publicKey.empty()) return SignatureStatus::NoPublicKey;
    if (signature.empty()) return SignatureStatus::SignatureMissing;
    if (signature.size() > kMaxSignatureFileBytes) return SignatureStatus::Malformed;
    const auto* key = reinterpret_cast<const std::uint8_t*>(publicKey.data());
    if (!DecodeHex(key, publicKey.size(), out.publicKey)) return SignatureStatus::Malformed;
    // Only the signature is trimmed; a key with a trailing line break fails its length check. A
    // file of white space alone leaves an empty range, which DecodeHex refuses.
    std::size_t begin = 0;
    std::size_t end = signature.size();
    while (begin < end && IsSpace(signature[begin])) ++begin;
    while (end > begin && IsSpace(signature[end - 1])) --end;
    if (!DecodeHex(signature.data() + begin, end - begin, out.signature)) return SignatureStatus::Malformed;
    return SignatureStatus::Ok;
}

const char* SignatureStatusText(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::Ok: return "ok";
        case SignatureStatus::NoPublicKey: return "public key not configured";
        case SignatureStatus::SignatureMissing: return "signature file missing";
        case SignatureStatus::Malformed: return "signature or key malformed";
        case SignatureStatus::Mismatch: return "signature does not match";
        default: return "signature verification unavailable";
    }
}

}  // namespace launcher
