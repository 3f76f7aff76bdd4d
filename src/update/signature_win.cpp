/*
 * Verifies a manifest's detached signature with Windows CNG. VerifyManifestSignature decodes the
 * texts, hashes the manifest's bytes, imports the public key and checks the signature over the
 * digest. A failing step returns its status at once, so Ok is reached only when all of them have
 * succeeded. Provider and key handles belong to small owner classes, which release them on every
 * return path.
 */
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>

#include "update/signature.h"

namespace launcher {
namespace {

constexpr NTSTATUS kStatusSuccess = 0;
// The one verification failure that is reported as Mismatch; other failure codes become
// Unavailable.
constexpr NTSTATUS kStatusInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);

// Owns one CNG algorithm handle. A failed open leaves it null, so callers test get() before use.
// Copying is disabled because two owners would close the same handle twice.
class AlgorithmProvider {
public:
    explicit AlgorithmProvider(LPCWSTR algorithm) {
        if (BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0) != kStatusSuccess) handle_ = nullptr;
    }
    ~AlgorithmProvider() {
        if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    AlgorithmProvider(const AlgorithmProvider&) = delete;
    AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Owns one imported key. out() exposes the raw slot for the import call to fill; a second import
// through it would overwrite the first handle without destroying it.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() {
        if (handle_ != nullptr) BCryptDestroyKey(handle_);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    BCRYPT_KEY_HANDLE* out() { return &handle_; }
    BCRYPT_KEY_HANDLE get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

bool Sha256(const std::vector<std::uint8_t>& bytes, UCHAR (&digest)[32]) {
    AlgorithmProvider sha(BCRYPT_SHA256_ALGORITHM);
    if (sha.get() == nullptr) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(sha.get(), &hash, nullptr, 0, nullptr, 0, 0) != kStatusSuccess) return false;
    bool ok = true;
    // BCryptHashData takes a ULONG length: feed large manifests in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    // A manifest of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB. An empty one skips the loop and
    // yields the digest of zero bytes.
    for (std::size_t offset = 0; ok && offset < bytes.size(); offset += kPiece) {
        const std::size_t length = std::min(kPiece, bytes.size() - offset);
        ok = BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + offset), static_cast<ULONG>(length), 0) ==
             kStatusSuccess;
    }
    // A failed piece skips the finish, but the hash object is destroyed either way, before sha
    // closes its provider on return.
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == kStatusSuccess;
    BCryptDestroyHash(hash);
    return ok;
}

// BCRYPT_ECCKEY_BLOB followed by X and Y.
std::vector<UCHAR> PublicKeyBlob(const std::array<std::uint8_t, 64>& point) {
    // The header is two ULONGs, so the blob takes 8 + 64 = 72 bytes. cbKey is the length of one
    // coordinate, not of the pair.
    BCRYPT_ECCKEY_BLOB header{};
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header.cbKey = 32;
    std::vector<UCHAR> blob(sizeof header + point.size());
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, point.data(), point.size());
    return blob;
}

}  // namespace

SignatureStatus VerifyManifestSignature(const std::vector<std::uint8_t>& manifest,
                                        const std::vector<std::uint8_t>& signature, std::string_view publicKey) {
    SignatureInputs inputs;
    if (const SignatureStatus decoded = DecodeSignatureInputs(signature, publicKey, inputs);
        decoded != SignatureStatus::Ok)
        return decoded;

    UCHAR digest[32];
    if (!Sha256(manifest, digest)) return SignatureStatus::Unavailable;

    AlgorithmProvider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    if (ecdsa.get() == nullptr) return SignatureStatus::Unavailable;
    std::vector<UCHAR> blob = PublicKeyBlob(inputs.publicKey);
    // Declared after ecdsa so that it is destroyed first, while the provider is still open.
    KeyHandle key;
    // Any import failure is put down to the key and reported as Malformed, even though its digits
    // decoded.
    if (BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.out(), blob.data(),
                            static_cast<ULONG>(blob.size()), 0) != kStatusSuccess)
        return SignatureStatus::Malformed;

    const NTSTATUS verified = BCryptVerifySignature(key.get(), nullptr, digest, sizeof digest,
                                                    inputs.signature.data(),
                                                    static_cast<ULONG>(inputs.signature.size()), 0);
    if (verified == kStatusSuccess) return SignatureStatus::Ok;
    if (verified == kStatusInvalidSignature) return SignatureStatus::Mismatch;
    return SignatureStatus::Unavailable;
}

}  // namespace launcher
