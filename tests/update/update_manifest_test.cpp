// The manifest stage of a run against the project's fault server: the 30-second cache, the
// signature rule, the three attempts and the executable name.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "testkit/update_fixture.h"
#include "update/file_time.h"
#include "update/patch_service.h"
#include "update/scan_cache.h"

using namespace launcher;
using namespace launcher::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// No test here starts the game, so Game.exe may be plain text. NoiseBytes gives the same bytes for
// the same size and seed, which lets a test rebuild data/a.bin for a comparison instead of keeping
// a copy.
ReleaseFiles SmallRelease() {
    return {{"Game.exe", "not really a game"}, {"data/a.bin", NoiseBytes(2000, 1)}};
}

// A release whose manifest and signature are served by the fault server from files the
// test may change; the objects stay on nginx.
struct ManifestFixture {
    Release release;
    InstallFolder install;
    ScratchDir docs{"docs"};
    Manifest manifest;
    // Declared after docs, so it is destroyed first: the server stops before the folder it serves
    // from is deleted. It is a pointer because it can be built only once the constructor has
    // filled docs.
    std::unique_ptr<FaultServer> faults;

    // Publishes first, then copies the manifest and its signature into docs and points the server
    // at the copies. Edits in docs therefore leave the published release alone, and a run sees
    // them without new rules.
    explicit ManifestFixture(PublishOptions options = {}) {
        manifest = release.Publish(SmallRelease(), options);
        fs::copy_file(release.ServedFolder() / L"manifest.json", docs / L"manifest.json");
        fs::copy_file(release.ServedFolder() / L"manifest.json.sig", docs / L"manifest.json.sig");
        faults = std::make_unique<FaultServer>(nlohmann::json{
            {"/manifest.json", {{"file", UnixPath(docs / L"manifest.json")}}},
            {"/manifest.json.sig", {{"file", UnixPath(docs / L"manifest.json.sig")}}},
        });
    }
    // Checked by each test before anything else, because a constructor cannot use the ASSERT
    // macros. An empty asset list means that publishing failed.
    bool Ready() const { return release.started() && faults->started() && !manifest.assets.empty(); }
    std::string Url() const { return faults->Url("/manifest.json"); }
    PatchConfig Config(const std::string& key) const { return install.Config(Url(), key); }
    PatchConfig Config() const { return Config(release.key().publicKey); }
    // Re-signs the served manifest after an edit of its JSON.
    void EditManifest(const std::function<void(nlohmann::json&)>& edit) {
        // The document is parsed and written out anew, so its bytes change even where the edit
        // touches little. The old signature no longer fits them, hence the signing as the last
        // step.
        nlohmann::json doc = nlohmann::json::parse(ReadFile(docs / L"manifest.json"));
        edit(doc);
        WriteFile(docs / L"manifest.json", doc.dump(2));
        ASSERT_EQ(SignFile(docs / L"manifest.json", release.key()).code, 0);
    }
};

// One service makes six runs, and the server's request count tells which of them fetched the
// manifest: 1 after the first, still 1 after the second, then 2 for the repair and 3, 4 and 5 for
// the three unusable cached copies.
TEST(ManifestStage, CacheServesRunsWithin30SecondsButNotRepair) {
    ManifestFixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    PatchService service(f.Config());
    EXPECT_EQ(RunToEnd(service).state, PatchState::UpToDate) << f.install.Log();
    EXPECT_EQ(f.faults->Count("/manifest.json"), 1);
    const std::string cached = ReadFile(f.install / L"cache" / L"manifest.json");
    // The copy must equal the served document byte for byte, since the signature stored beside it
    // covers exactly those bytes.
    EXPECT_EQ(cached, ReadFile(f.docs / L"manifest.json"));
    const FileStamp stamp = StampOf(f.install / L"cache" / L"manifest.json");

    EXPECT_EQ(RunToEnd(service).state, PatchState::UpToDate);
    EXPECT_EQ(f.faults->Count("/manifest.json"), 1);
    // The log grows over all runs of the folder, so this count is a running total. It must still
    // be 1 after the repair run below.
    EXPECT_EQ(Occurrences(f.install.Log(), "manifest served from cache"), 1);
    EXPECT_EQ(StampOf(f.install / L"cache" / L"manifest.json").time, stamp.time);  // not rewritten

    EXPECT_EQ(RunToEnd(service, true).state, PatchState::UpToDate);
    EXPECT_EQ(f.faults->Count("/manifest.json"), 2);
    EXPECT_EQ(Occurrences(f.install.Log(), "manifest served from cache"), 1);

    // Too old, from the future, or without its signature copy: fetched again.
    const fs::path copy = f.install / L"cache" / L"manifest.json";
    // One second past the 30-second limit. The age is taken from the file's time, so moving that
    // time stands in for waiting.
    ASSERT_TRUE(SetTime(copy, CurrentFileTime() - 31 * kFileTimeUnitsPerSecond));
    EXPECT_EQ(RunToEnd(service).state, PatchState::UpToDate);
    EXPECT_EQ(f.faults->Count("/manifest.json"), 3);
    // A time ahead of the clock gives a negative age, which a plain "less than 30 seconds"
    // comparison would accept for as long as the clock lags behind it.
    ASSERT_TRUE(SetTime(copy, CurrentFileTime() + 60 * kFileTimeUnitsPerSecond));
    EXPECT_EQ(RunToEnd(service).state, PatchState::UpToDate);
    EXPECT_EQ(f.faults->Count("/manifest.json"), 4);
    // Without the signature the cached document cannot be verified, so both are fetched again and
    // the pair is complete afterwards.
    fs::remove(f.install / L"cache" / L"manifest.json.sig");
    EXPECT_EQ(RunToEnd(service).state, PatchState::UpToDate);
    EXPECT_EQ(f.faults->Count("/manifest.json"), 5);
    EXPECT_TRUE(fs::exists(f.install / L"cache" / L"manifest.json.sig"));
}

TEST(ManifestStage, OneByteChangedAfterSigningIsRefusedAtOnce) {
    ManifestFixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    std::string doc = ReadFile(f.docs / L"manifest.json");
    // The build name is a harmless place for the change: "test build" becomes "best build", the
    // JSON stays valid and keeps its length, so nothing but the signature check can refuse it.
    const std::size_t at = doc.find("test build");
    ASSERT_NE(at, std::string::npos);
    doc[at] = 'b';
    // Written directly and not through EditManifest, which would sign the changed document.
    WriteFile(f.docs / L"manifest.json", doc);

    PatchService service(f.Config());
    const PatchStatus st = RunToEnd(service);
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, "Sürüm bilgisi doğrulanamadı");
    EXPECT_TRUE(service.manifestUnavailable.load());
    // A rejected signature ends the run at the first attempt, unlike a failed download or a
    // document that does not parse, which are tried three times.
    EXPECT_EQ(f.faults->Count("/manifest.json"), 1);  // no further attempt
    // Neither file may reach the cache, or a run within the next 30 seconds would find the refused
    // document there.
    EXPECT_FALSE(fs::exists(f.install / L"cache" / L"manifest.json"));
    EXPECT_FALSE(fs::exists(f.install / L"cache" / L"manifest.json.sig"));
    EXPECT_NE(f.install.Log().find("ERROR manifest signature rejected: "), std::string::npos);
}

TEST(ManifestStage, NoKeyConfiguredRefusesEveryManifest) {
    ManifestFixture f;
    ASSERT_TRUE(f.Ready()) << f.release.PublishError();
    {
        PatchService keyed(f.Config());
        ASSERT_EQ(RunToEnd(keyed).state, PatchState::UpToDate);  // leaves a fresh cached copy
    }
    // Same folder and address as the keyed run, but an empty key. The cached copy is seconds old
    // and correctly signed, so the missing key is the one reason left to refuse it.
    PatchService service(f.Config(""));
    const PatchStatus st = RunToEnd(service);
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, "Sürüm bilgisi doğrulanamadı");
    EXPECT_TRUE(service.manifestUnavailable.load());
    // One request from the keyed run and one from this run; a run served from the cache would have
    // left the count at 1.
    EXPECT_EQ(f.faults->Count("/manifest.json"), 2);      // the cache is not used without a key
    EXPECT_EQ(f.faults->Count("/manifest.json.sig"), 1);  // and no signature is asked for
    EXPECT_NE(f.install.Log().find("manifest signature rejected: public key not configured"), std::string::npos)
        << f.install.Log();
}

TEST(ManifestStage, ThreeFailedAttemptsWithoutADocument) {
    ManifestFixture f;
    ASSERT_TRUE(f.Ready());
    // The server itself still answers, so each attempt ends quickly with an HTTP error and the
    // time measured below is mostly the waits between attempts.
    ASSERT_TRUE(f.faults->SetRules(nlohmann::json{{"/manifest.json", {{"status", 404}}}}));
    PatchService service(f.Config());
    const auto started = std::chrono::steady_clock::now();
    const PatchStatus st = RunToEnd(service);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, "Sunucuya ulaşılamadı");
    EXPECT_EQ(st.lastError, "Sunucuya ulaşılamadı");
    EXPECT_TRUE(service.manifestUnavailable.load());
    EXPECT_EQ(f.faults->Count("/manifest.json"), 3);
    // 800 + 1600 = 2400 ms. This is a lower bound only, as the requests themselves take time too.
    EXPECT_GE(elapsed, 2400ms);  // 800 ms after the first attempt, 1600 ms after the second
    const std::string log = f.install.Log();
    for (const char* attempt : {"manifest attempt 1/3 failed after ", "manifest attempt 2/3 failed after ",
                                "manifest attempt 3/3 failed after "})
        EXPECT_NE(log.find(attempt), std::string::npos) << log;
    EXPECT_NE(log.find(": http 404"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR manifest unavailable at " + f.Url() + ": "), std::string::npos) << log;
}

TEST(ManifestStage, NothingListeningIsUnreachable) {
    InstallFolder install;
    const int port = FreePort();
    // The key plays no part here: no document arrives, so the run fails as unreachable before
    // there is a signature to check.
    PatchService service(install.Config("http://127.0.0.1:" + std::to_string(port) + "/manifest.json", "00"));
    const PatchStatus st = RunToEnd(service);
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, "Sunucuya ulaşılamadı");
    EXPECT_TRUE(service.manifestUnavailable.load());
}

TEST(ManifestStage, SignedDocumentThatDoesNotParseWasReceived) {
    ManifestFixture f;
    ASSERT_TRUE(f.Ready());
    // The text is 123 bytes long and its last word starts at byte 118, so a cut after 120 bytes
    // leaves "sur" and the search for "surely" below must fail.
    WriteFile(f.docs / L"manifest.json", "this is not a manifest at all, and it is long enough to be cut off at one hundred and twenty bytes of its body text, surely");
    // Signed properly, so that the document passes the signature check and fails in the parser.
    ASSERT_EQ(SignFile(f.docs / L"manifest.json", f.release.key()).code, 0);
    PatchService service(f.Config());
    const PatchStatus st = RunToEnd(service);
    EXPECT_EQ(st.state, PatchState::Failed);
    EXPECT_EQ(st.text, "Sürüm bilgisi okunamadı");
    EXPECT_TRUE(service.manifestUnavailable.load());
    // A document that does not parse is fetched again up to the third attempt, and the message
    // then says that it could not be read, not that the server was out of reach.
    EXPECT_EQ(f.faults->Count("/manifest.json"), 3);
    const std::string log = f.install.Log();
    EXPECT_NE(log.find(" | body: this is not a manifest at all"), std::string::npos) << log;
    EXPECT_EQ(log.find("surely"), std::string::npos);  // only the first 120 bytes
}

// A publisher that writes an asset's path with a leading separator, or with doubled ones,
// means the file below the installation folder: it is installed there, known by the hash
// of the stored form, and a complete manifest's clean-up keeps it.
TEST(ManifestStage, LeadingAndDoubledSeparatorsNameTheFileBelowTheInstallation) {
    for (const std::string written : {"/data/a.bin", "//data//a.bin"}) {
        PublishOptions options;
        // With a complete manifest the run deletes files the manifest does not list. If the
        // clean-up compared the path as written, it would take the installed data/a.bin for an
        // orphan.
        options.complete = true;
        ManifestFixture f(options);
        ASSERT_TRUE(f.Ready()) << f.release.PublishError();
        f.EditManifest([&](nlohmann::json& doc) {
            for (nlohmann::json& asset : doc["assets"])
                if (asset["path"] == "data/a.bin") asset["path"] = written;
        });
        // Makes sure that the edit found its asset; otherwise the test would pass with the
        // ordinary path. The JSON writer does not escape slashes, so the path can be searched for
        // as it is.
        ASSERT_NE(ReadFile(f.docs / L"manifest.json").find("\"" + written + "\""), std::string::npos);

        PatchService service(f.Config());
        EXPECT_EQ(RunToEnd(service).state, PatchState::UpToDate) << written << "\n" << f.install.Log();
        EXPECT_EQ(ReadFile(f.install / L"data" / L"a.bin"), NoiseBytes(2000, 1)) << written;
        // A second run (the manifest fetched again) finds the file in place, by its stored path.
        ASSERT_TRUE(SetTime(f.install / L"cache" / L"manifest.json", CurrentFileTime() - 60 * kFileTimeUnitsPerSecond));
        EXPECT_EQ(RunToEnd(service).state, PatchState::UpToDate) << written << "\n" << f.install.Log();
        EXPECT_EQ(ReadFile(f.install / L"data" / L"a.bin"), NoiseBytes(2000, 1)) << written;
        EXPECT_EQ(Occurrences(f.install.Log(), "unsafe asset path"), 0) << f.install.Log();

        ScanCache cache;
        ScanCache::Load(f.install / L"cache" / L"scan_cache.bin", cache);
        // The scan cache is keyed by the hash of the path. For "//data//a.bin" the entry must be
        // under "data/a.bin", and none may exist under the form the manifest used.
        EXPECT_EQ(cache.entries.count(PathHash("data/a.bin")), 1u) << written;
        EXPECT_EQ(cache.entries.count(PathHash(written)), 0u) << written;
    }
}

TEST(ManifestStage, RefusedAddressesAndExecutableNames) {
    ManifestFixture f;
    ASSERT_TRUE(f.Ready());
    {
        // The address is refused before any request is made. That is not counted as an unavailable
        // manifest, so the flag stays false.
        PatchService service(f.install.Config("ftp://127.0.0.1/manifest.json", f.release.key().publicKey));
        const PatchStatus st = RunToEnd(service);
        EXPECT_EQ(st.text, "Sürüm adresi geçersiz");
        EXPECT_FALSE(service.manifestUnavailable.load());
        EXPECT_NE(f.install.Log().find("manifest url rejected: ftp://127.0.0.1/manifest.json"), std::string::npos);
    }
    // A name with a folder in it is refused even though the document is signed. The run goes on to
    // its end and the executable stays Game.exe.
    f.EditManifest([](nlohmann::json& doc) { doc["executable"] = "bin/Other.exe"; });
    {
        PatchService service(f.Config());
        // A repair run passes over the cached manifest. The runs here follow each other within 30
        // seconds, so an ordinary one could be served the document from before the edit.
        EXPECT_EQ(RunToEnd(service, true).state, PatchState::UpToDate) << f.install.Log();
        EXPECT_EQ(service.GetExecutable(), "Game.exe");
        EXPECT_NE(f.install.Log().find("ERROR manifest executable rejected: bin/Other.exe"), std::string::npos);
        EXPECT_NE(f.install.Log().find("WARN  object base url is not https: "), std::string::npos);
    }
    f.EditManifest([](nlohmann::json& doc) { doc["executable"] = "Client.EXE"; });
    {
        PatchService service(f.Config());
        EXPECT_EQ(RunToEnd(service, true).state, PatchState::UpToDate);
        // The extension may be in any case and the name is kept as written. The release has no
        // file of this name, and the run still ends up to date.
        EXPECT_EQ(service.GetExecutable(), "Client.EXE");
    }
    f.EditManifest([](nlohmann::json& doc) { doc["objectBaseUrl"] = "file:///etc"; });
    {
        PatchService service(f.Config());
        const PatchStatus st = RunToEnd(service, true);
        EXPECT_EQ(st.text, "Sunucu dosya adresi geçersiz");
        // The manifest itself arrived and was accepted; the run fails on the address of the
        // objects, so the flag stays false.
        EXPECT_FALSE(service.manifestUnavailable.load());
        EXPECT_NE(f.install.Log().find("object base url rejected: 'file:///etc'"), std::string::npos);
    }
}

// Text from the manifest or the server never starts a line of its own in the log.
TEST(ManifestStage, OutsideTextCannotForgeLogLines) {
    ManifestFixture f;
    ASSERT_TRUE(f.Ready());
    // 99:99:99 cannot be a real time of day, so a match in the log can only come from this text.
    const std::string forged = "\r\n[99:99:99] ERROR FORGED";
    const auto forgedLineIn = [](const std::string& log) {
        return log.find("\n[99:99:99]") != std::string::npos || log.find("\r[99:99:99]") != std::string::npos;
    };
    f.EditManifest([&](nlohmann::json& doc) {
        doc["executable"] = "Game.exe" + forged + " executable";
        doc["build"] = "b" + forged + " build";
    });
    {
        PatchService service(f.Config());
        EXPECT_EQ(RunToEnd(service, true).state, PatchState::UpToDate) << f.install.Log();
        // The line break makes the name unacceptable, so the run keeps Game.exe, as it does for a
        // name with a folder.
        EXPECT_EQ(service.GetExecutable(), "Game.exe");
    }
    f.EditManifest([&](nlohmann::json& doc) { doc["objectBaseUrl"] = "http://127.0.0.1/" + forged + " url"; });
    {
        PatchService service(f.Config());
        EXPECT_EQ(RunToEnd(service, true).text, "Sunucu dosya adresi geçersiz");
    }
    WriteFile(f.docs / L"manifest.json", "not json" + forged + " body");
    ASSERT_EQ(SignFile(f.docs / L"manifest.json", f.release.key()).code, 0);
    {
        PatchService service(f.Config());
        EXPECT_EQ(RunToEnd(service, true).text, "Sürüm bilgisi okunamadı");
    }
    const std::string log = f.install.Log();
    EXPECT_FALSE(forgedLineIn(log)) << log;
    // The text must still be in the log, on the line that quotes it. The carriage return and the
    // line feed each become a space, which is why the needles have two spaces before the bracket.
    for (const char* quoted : {"  [99:99:99] ERROR FORGED executable", "  [99:99:99] ERROR FORGED build",
                               "  [99:99:99] ERROR FORGED url", " | body: not json  [99:99:99] ERROR FORGED body"})
        EXPECT_NE(log.find(quoted), std::string::npos) << quoted << "\n" << log;
}

TEST(ManifestStage, StopDuringTheAttemptsCancels) {
    ManifestFixture f;
    ASSERT_TRUE(f.Ready());
    // The server takes the request and sends nothing back, which holds the run inside its first
    // attempt.
    ASSERT_TRUE(f.faults->SetRules(nlohmann::json{{"/manifest.json", {{"stall_before_headers", true}}}}));
    PatchService service(f.Config());
    service.Start(false);
    // Waiting for the request to arrive makes sure that the second Start and the stop hit a run
    // that is waiting for the server, not one that has yet to begin.
    ASSERT_TRUE(WaitFor([&] { return f.faults->Count("/manifest.json") == 1; }, 20s));
    // A second Start while the run waits for its manifest changes nothing.
    const PatchStatus waiting = service.GetStatus();
    service.Start(true);
    EXPECT_EQ(service.GetStatus().state, waiting.state);
    EXPECT_EQ(service.GetStatus().text, "Sürüm bilgisi alınıyor...");
    EXPECT_TRUE(service.GetStatus().busy);
    EXPECT_FALSE(service.idle.load());
    service.RequestStop();
    // The stop has to break off the pending request, since the server gives no answer that would
    // end it.
    ASSERT_TRUE(WaitFor([&] { return service.idle.load(); }, 10s));
    const PatchStatus st = service.GetStatus();
    EXPECT_EQ(st.state, PatchState::Cancelled);
    EXPECT_EQ(st.text, "İptal edildi");
    // A cancelled run is not an error: no last error is kept and the manifest does not count as
    // unavailable, although the broken-off attempt is logged as failed.
    EXPECT_TRUE(st.lastError.empty());
    EXPECT_FALSE(service.manifestUnavailable.load());
    EXPECT_NE(f.install.Log().find("manifest attempt 1/3 failed after "), std::string::npos);
}

}  // namespace
