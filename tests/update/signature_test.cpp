/*
 * Checks that a manifest signature is accepted for the exact signed bytes and the right key, and
 * that other inputs give the proper status. The fixture makes two key pairs and signs one manifest
 * before the first of its tests; the tests share these results and alter copies of them. Verify
 * turns the manifest text into bytes and passes everything on to VerifyManifestSignature. Changed
 * but well-formed input must end in Mismatch, while input of the wrong form must end in Malformed.
 */
#include <gtest/gtest.h>

#include <string>

#include "testkit/publisher.h"
#include "testkit/testkit.h"
#include "update/signature.h"

using namespace launcher;
using namespace launcher::test;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// One key pair and one signed manifest for the whole program: key generation runs on the host.
class SignatureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir("sig");
        // The second pair gets its own folder, so the files of the two pairs stay apart.
        key_ = MakeKeyPair(dir_->path());
        otherKey_ = MakeKeyPair(dir_->path() / L"other");
        WriteFile(dir_->path() / L"manifest.json", kManifest);
        // Signs the file written just above, so that write has to come first. The signature is
        // then read from the .sig file beside it.
        signResult_ = SignFile(dir_->path() / L"manifest.json", key_);
        signature_ = Bytes(ReadFile(dir_->path() / L"manifest.json.sig"));
    }
    static void TearDownTestSuite() {
        // Deleted here so that the folder's lifetime ends with the suite and not with the static
        // objects at program exit.
        delete dir_;
        dir_ = nullptr;
    }
    // Runs before each test and stops it when the shared setup failed, so a broken key tool shows
    // as such and not as a wrong signature status. A key is 128 hex digits, that is 64 bytes.
    void SetUp() override {
        ASSERT_EQ(key_.publicKey.size(), 128u);
        ASSERT_EQ(otherKey_.publicKey.size(), 128u);
        ASSERT_EQ(signResult_.code, 0) << signResult_.err;
    }

    static constexpr std::string_view kManifest =
        R"({"manifestVersion":1,"build":"b","assets":[{"path":"a.pak","blake3":"00"}]})";
    static inline ScratchDir* dir_ = nullptr;
    static inline KeyPair key_;
    static inline KeyPair otherKey_;
    static inline HostRun signResult_;
    static inline std::vector<std::uint8_t> signature_;
};

SignatureStatus Verify(std::string_view manifest, const std::vector<std::uint8_t>& signature, std::string_view key) {
    return VerifyManifestSignature(Bytes(manifest), signature, key);
}

}  // namespace

TEST(SignatureStatusText, EveryCode) {
    struct Case {
        std::int32_t code;
        const char* text;
    };
    // The last two codes name no status and share the text of code 5, so an unknown value still
    // gives a readable message.
    const Case cases[] = {
        {0, "ok"},
        {1, "public key not configured"},
        {2, "signature file missing"},
        {3, "signature or key malformed"},
        {4, "signature does not match"},
        {5, "signature verification unavailable"},
        {-1, "signature verification unavailable"},
        {1000, "signature verification unavailable"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SignatureStatusText(static_cast<SignatureStatus>(c.code)), c.text) << c.code;
}

TEST_F(SignatureTest, SignedManifestVerifies) {
    EXPECT_EQ(Verify(kManifest, signature_, key_.publicKey), SignatureStatus::Ok);
    // The file as written by the tool ends in a line feed; bare digits and other white space work too.
    std::string digits(signature_.begin(), signature_.end());
    // Cuts off the line feed, leaving the 128 digits alone.
    digits = digits.substr(0, 128);
    EXPECT_EQ(Verify(kManifest, Bytes(digits), key_.publicKey), SignatureStatus::Ok);
    EXPECT_EQ(Verify(kManifest, Bytes(" \t\r\n" + digits + "\r\n\r\n"), key_.publicKey), SignatureStatus::Ok);
    std::string upper = digits;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Verify(kManifest, Bytes(upper), key_.publicKey), SignatureStatus::Ok);
}

TEST_F(SignatureTest, OneChangedByteIsRefused) {
    for (std::size_t at : {std::size_t{0}, kManifest.size() / 2, kManifest.size() - 1}) {
        std::string changed(kManifest);
        // Flipping the lowest bit is certain to change the byte. The positions are the first, the
        // middle and the last one, so no part of the manifest is left out of the signature.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_EQ(Verify(changed, signature_, key_.publicKey), SignatureStatus::Mismatch) << at;
    }
    // A space after the JSON leaves its meaning alone but still breaks the match: the signature
    // covers the bytes, not the parsed value.
    EXPECT_EQ(Verify(std::string(kManifest) + " ", signature_, key_.publicKey), SignatureStatus::Mismatch);
    EXPECT_EQ(Verify(kManifest.substr(1), signature_, key_.publicKey), SignatureStatus::Mismatch);
}

TEST_F(SignatureTest, OtherKeyOrChangedSignatureDoesNotMatch) {
    EXPECT_EQ(Verify(kManifest, signature_, otherKey_.publicKey), SignatureStatus::Mismatch);
    std::vector<std::uint8_t> changed = signature_;
    // Swaps in another valid digit, so the signature stays well formed and the result is Mismatch,
    // not Malformed.
    changed[10] = changed[10] == '0' ? '1' : '0';
    EXPECT_EQ(Verify(kManifest, changed, key_.publicKey), SignatureStatus::Mismatch);
}

TEST_F(SignatureTest, CodesForMissingAndMalformedInputs) {
    const std::string key = key_.publicKey;
    std::string badDigit = key;
    // The length stays 128, so the digit itself is the reason for the refusal.
    badDigit[5] = 'x';
    std::string digits(signature_.begin(), signature_.begin() + 128);
    struct Case {
        std::string name;
        std::vector<std::uint8_t> signature;
        std::string key;
        SignatureStatus status;
    };
    // The order of the checks shows here: a missing key outranks a missing signature. White space
    // alone is Malformed and not SignatureMissing, since the file has content. The key is not
    // trimmed, unlike the signature. 72 bytes of 0x30 read as 72 digits '0', which is too few. The
    // last case has 128 valid digits and 4000 spaces, 4128 bytes in all, so the size limit applies
    // before trimming.
    const Case cases[] = {
        {"no key", signature_, "", SignatureStatus::NoPublicKey},
        {"no key, no signature", {}, "", SignatureStatus::NoPublicKey},
        {"no signature", {}, key, SignatureStatus::SignatureMissing},
        {"short key", signature_, key.substr(0, 127), SignatureStatus::Malformed},
        {"long key", signature_, key + "0", SignatureStatus::Malformed},
        {"key not hex", signature_, badDigit, SignatureStatus::Malformed},
        {"key with a space", signature_, " " + key, SignatureStatus::Malformed},
        {"signature of white space", Bytes(" \n"), key, SignatureStatus::Malformed},
        {"short signature", Bytes(digits.substr(0, 126)), key, SignatureStatus::Malformed},
        {"signature not hex", Bytes(digits.substr(0, 127) + "z"), key, SignatureStatus::Malformed},
        {"space inside", Bytes(digits.substr(0, 64) + " " + digits.substr(64)), key, SignatureStatus::Malformed},
        {"DER-like binary", std::vector<std::uint8_t>(72, 0x30), key, SignatureStatus::Malformed},
        {"over 4096 bytes", Bytes(digits + std::string(4000, ' ')), key, SignatureStatus::Malformed},
    };
    for (const Case& c : cases) EXPECT_EQ(Verify(kManifest, c.signature, c.key), c.status) << c.name;

    // Windows refuses to import a point that is not on the curve (3); Wine imports it and
    // the check fails instead (4). Refused either way.
    const SignatureStatus offCurve = Verify(kManifest, signature_, std::string(128, '1'));
    EXPECT_TRUE(offCurve == SignatureStatus::Malformed || offCurve == SignatureStatus::Mismatch)
        << static_cast<int>(offCurve);
}
