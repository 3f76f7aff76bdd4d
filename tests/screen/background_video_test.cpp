#include <gtest/gtest.h>

#include <windows.h>

#include <mfapi.h>
#include <mfidl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/com_ref.h"
#include "core/text.h"
#include "screen/background_video.h"
#include "testkit/log_capture.h"
#include "testkit/render.h"
#include "testkit/testkit.h"

using namespace launcher;
using namespace launcher::test;

namespace {

constexpr std::int64_t kFrame = 333333;        // 1/30 s in 100 ns units
constexpr std::int64_t kClipLength = 10000000;  // clip.mp4: 30 frames, 1 s

std::string Clip() { return ReadFile(SourceDir() / L"tests" / L"screen" / L"data" / L"clip.mp4"); }
std::string LauncherVideo() { return ReadFile(SourceDir() / L"resources" / L"background.mp4"); }

// Makes the pending frame due now and shows it: playback without waiting for the clock.
bool ShowNextAtOnce(BackgroundVideo& video) {
    video.clockBase = BackgroundVideo::Now() - video.pendingTime;
    return video.Update();
}

void ExpectOff(const BackgroundVideo& video, const std::string& what) {
    EXPECT_EQ(video.reader, nullptr) << what;
    EXPECT_EQ(video.pendingSample, nullptr) << what;
    EXPECT_EQ(video.texture, nullptr) << what;
    EXPECT_FALSE(video.hasFrame) << what;
    EXPECT_FALSE(video.mfStarted) << what;
    EXPECT_FALSE(video.comInitialized) << what;
}

// Size of the MP4 box that starts at `offset` (32-bit sizes only, as the clip has).
std::size_t BoxSize(const std::string& mp4, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(mp4[i])); };
    return byte(offset) << 24 | byte(offset + 1) << 16 | byte(offset + 2) << 8 | byte(offset + 3);
}

class Video : public RendererTest {
protected:
    TestRenderer& renderer = RendererTest::renderer();
    LogCapture log;
};

TEST_F(Video, TheLaunchersVideoOpensWithItsFirstFrame) {
    const std::string bytes = LauncherVideo();
    BackgroundVideo video;
    ASSERT_TRUE(video.Open(renderer, bytes.data(), bytes.size()));
    EXPECT_TRUE(video.hasFrame);
    EXPECT_TRUE(video.mfStarted);
    EXPECT_TRUE(video.comInitialized);
    ASSERT_NE(video.texture, nullptr);
    EXPECT_EQ(video.texture->w, 1300);
    EXPECT_EQ(video.texture->h, 732);
    EXPECT_GE(video.frameHeight, 732);
    EXPECT_GE(video.stride, 1300);
    // The first frame went up during the opening; the second waits for its time.
    ASSERT_NE(video.pendingSample, nullptr);
    EXPECT_NEAR(static_cast<double>(video.pendingTime), double(kFrame), 2.0);
    EXPECT_NEAR(static_cast<double>(video.endTime), double(2 * kFrame), 3.0);
    EXPECT_EQ(video.loopOffset, 0);

    video.Shutdown();
    ExpectOff(video, "after the shutdown");
    video.Shutdown();  // a second call finds nothing to release
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(Video, AFrameWaitsForItsTime) {
    const std::string bytes = Clip();
    BackgroundVideo video;
    ASSERT_TRUE(video.Open(renderer, bytes.data(), bytes.size()));
    video.clockBase = BackgroundVideo::Now();  // the timeline has just begun: frame 1 is not due
    IMFSample* const pending = video.pendingSample;
    EXPECT_FALSE(video.Update());
    EXPECT_EQ(video.pendingSample, pending);
    EXPECT_NEAR(static_cast<double>(video.pendingTime), double(kFrame), 2.0);
}

TEST_F(Video, TheLoopGoesOnWithoutAGapOrAJumpOfTheClock) {
    const std::string bytes = Clip();
    BackgroundVideo video;
    ASSERT_TRUE(video.Open(renderer, bytes.data(), bytes.size()));
    EXPECT_EQ(video.texture->w, 320);
    EXPECT_EQ(video.texture->h, 180);  // the display size, not the coded 192 rows
    EXPECT_GE(video.frameHeight, 180);

    // Two and a half passes. Each frame shown is the pending one, whose time is noted.
    std::vector<std::int64_t> times{0};
    std::vector<std::int64_t> offsets{0};
    for (int i = 0; i < 75; ++i) {
        times.push_back(video.pendingTime);
        ASSERT_TRUE(ShowNextAtOnce(video)) << "frame " << i + 1;
        offsets.push_back(video.loopOffset);
        ASSERT_TRUE(video.hasFrame);
    }
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), double(kFrame), 2.0) << "frame " << i;
    // The first frame of each pass follows the last frame's end on the same timeline:
    // frames 30 and 60 are at one and two clip lengths.
    EXPECT_NEAR(static_cast<double>(times[30]), double(kClipLength), 3.0);
    EXPECT_NEAR(static_cast<double>(times[60]), double(2 * kClipLength), 6.0);
    // loopOffset grows by one clip length at each rewind, and only then.
    std::vector<std::int64_t> distinct = offsets;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    ASSERT_EQ(distinct.size(), 3u);
    EXPECT_NEAR(static_cast<double>(distinct[1]), double(kClipLength), 3.0);
    EXPECT_NEAR(static_cast<double>(distinct[2] - distinct[1]), double(kClipLength), 3.0);
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(Video, AStallOfMoreThanAFifthOfASecondMovesTheTimeline) {
    const std::string bytes = Clip();
    BackgroundVideo video;
    ASSERT_TRUE(video.Open(renderer, bytes.data(), bytes.size()));
    SleepMs(400);  // the main thread was held (a dragged window, a message box)
    const std::int64_t base = video.clockBase;
    const std::int64_t pending = video.pendingTime;
    const std::int64_t before = BackgroundVideo::Now();
    ASSERT_TRUE(video.Update());
    const std::int64_t after = BackgroundVideo::Now();
    // The video goes on from the frame it was on: that frame is now due at the moment of
    // the call, so the missed frames are not hurried through.
    EXPECT_GE(video.clockBase, before - pending);
    EXPECT_LE(video.clockBase, after - pending);
    EXPECT_GE(video.clockBase - base, 3000000);
    EXPECT_NEAR(static_cast<double>(video.pendingTime - pending), double(kFrame), 2.0);
}

TEST_F(Video, ASmallDelayIsCaughtUpOneFramePerCall) {
    const std::string bytes = Clip();
    BackgroundVideo video;
    ASSERT_TRUE(video.Open(renderer, bytes.data(), bytes.size()));
    video.clockBase = BackgroundVideo::Now() - video.pendingTime - 500000;  // 50 ms late
    const std::int64_t base = video.clockBase;
    int shown = 0;
    while (video.Update()) {
        ++shown;
        ASSERT_LE(shown, 3);
    }
    // Frames 1 and 2 were due (at 0 and 17 ms behind), frame 3 is not yet.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(video.clockBase, base);
}

TEST_F(Video, ATextureTheRendererCannotMakeTurnsTheVideoOff) {
    const std::string bytes = Clip();
    BackgroundVideo video;
    EXPECT_FALSE(video.Open(nullptr, bytes.data(), bytes.size()));  // no renderer, no NV12 texture
    ExpectOff(video, "without a texture");
    const auto lines = log.Messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("WARN  background video disabled, NV12 texture failed: ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("WARN  background video disabled, NV12 texture failed: ").size());
}

// Once open, a broken stream is never an error of its own: the decoder here ends the
// stream at the cut and the video loops over what it has; a reader that fails instead
// leaves the last frame standing. Either way nothing is logged.
TEST_F(Video, AVideoCutInItsFramesPlaysOnSilently) {
    const std::string clip = Clip();
    const std::size_t head = BoxSize(clip, 0) + BoxSize(clip, BoxSize(clip, 0));
    const std::string cut = clip.substr(0, head + (clip.size() - head) / 2);
    BackgroundVideo video;
    ASSERT_TRUE(video.Open(renderer, cut.data(), cut.size()));
    int shown = 0;
    while (shown < 40 && ShowNextAtOnce(video)) ++shown;
    EXPECT_GT(shown, 0);
    EXPECT_TRUE(video.hasFrame);
    EXPECT_NE(video.texture, nullptr);
    EXPECT_TRUE(log.Messages().empty());
}

// --- The upload's size check ----------------------------------------------------------------

// Media Foundation's sample and buffer constructors, bound from the module the video loaded.
struct SampleMaker {
    decltype(&MFCreateSample) createSample = nullptr;
    decltype(&MFCreateMemoryBuffer) createMemoryBuffer = nullptr;
    decltype(&MFCreate2DMediaBuffer) create2DBuffer = nullptr;

    SampleMaker() {
        HMODULE platform = GetModuleHandleW(L"mfplat.dll");
        if (platform == nullptr) return;
        createSample = reinterpret_cast<decltype(&MFCreateSample)>(
            reinterpret_cast<void*>(GetProcAddress(platform, "MFCreateSample")));
        createMemoryBuffer = reinterpret_cast<decltype(&MFCreateMemoryBuffer)>(
            reinterpret_cast<void*>(GetProcAddress(platform, "MFCreateMemoryBuffer")));
        create2DBuffer = reinterpret_cast<decltype(&MFCreate2DMediaBuffer)>(
            reinterpret_cast<void*>(GetProcAddress(platform, "MFCreate2DMediaBuffer")));
    }

    // A sample over a plain buffer of `length` bytes: luma `luma`, chroma neutral.
    IMFSample* Plain(DWORD length, std::uint32_t lumaBytes, BYTE luma) const {
        ComRef<IMFMediaBuffer> buffer;
        if (FAILED(createMemoryBuffer(length, buffer.out()))) return nullptr;
        BYTE* bytes = nullptr;
        buffer->Lock(&bytes, nullptr, nullptr);
        for (DWORD i = 0; i < length; ++i) bytes[i] = i < lumaBytes ? luma : 128;
        buffer->Unlock();
        buffer->SetCurrentLength(length);
        return Wrap(buffer.get());
    }

    // A sample over a two-dimensional NV12 buffer of width x height.
    IMFSample* TwoDimensional(DWORD width, DWORD height, BYTE luma) const {
        ComRef<IMFMediaBuffer> buffer;
        if (FAILED(create2DBuffer(width, height, MAKEFOURCC('N', 'V', '1', '2'), FALSE, buffer.out()))) return nullptr;
        ComRef<IMF2DBuffer> plane;
        buffer->QueryInterface(IID_PPV_ARGS(plane.out()));
        BYTE* row = nullptr;
        LONG pitch = 0;
        plane->Lock2D(&row, &pitch);
        for (DWORD y = 0; y < height + height / 2; ++y)
            memset(row + static_cast<std::ptrdiff_t>(y) * pitch, y < height ? luma : 128, static_cast<size_t>(pitch));
        plane->Unlock2D();
        return Wrap(buffer.get());
    }

    IMFSample* Wrap(IMFMediaBuffer* buffer) const {
        IMFSample* sample = nullptr;
        if (FAILED(createSample(&sample))) return nullptr;
        sample->AddBuffer(buffer);
        return sample;
    }
};

TEST(Nv12FrameFits, TheBufferMustHoldBothPlanesAtThePitch) {
    struct Case {
        std::uint64_t bytes;
        std::int32_t pitch, frameHeight, width, height;
        bool fits;
    };
    const Case cases[] = {
        {1300 * 1098, 1300, 732, 1300, 732, true},
        {1300 * 1098 - 1, 1300, 732, 1300, 732, false},
        {1920ull * (1088 + 540), 1920, 1088, 1920, 1080, true},  // chroma after the 1088 coded rows
        {1920ull * (1088 + 540) - 1, 1920, 1088, 1920, 1080, false},
        {1920ull * 1080 * 3 / 2, 1920, 1088, 1920, 1080, false},  // a buffer sized for 1080 rows
        {1344ull * 1098, 1344, 732, 1300, 732, true},            // a padded pitch
        {1300ull * 1098, 1200, 732, 1300, 732, false},           // a pitch below the width
        {1300ull * 1100, 1300, 700, 1300, 732, false},           // fewer rows than the texture
        {320 * 272, 320, 181, 320, 181, true},                   // odd height: one more chroma row
        {320 * 272 - 1, 320, 181, 320, 181, false},
        {1000000, -320, 180, 320, 180, false},
        {1000000, 320, 180, 0, 180, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Nv12FrameFits(c.bytes, c.pitch, c.frameHeight, c.width, c.height), c.fits)
            << c.bytes << " bytes, pitch " << c.pitch << ", " << c.frameHeight << " rows, " << c.width << "x"
            << c.height;
}

TEST_F(Video, AFrameThatDoesNotFitItsTextureIsSkipped) {
    const std::string bytes = Clip();
    BackgroundVideo video;
    ASSERT_TRUE(video.Open(renderer, bytes.data(), bytes.size()));
    ASSERT_EQ(video.stride, 320);
    ASSERT_EQ(video.frameHeight, 180);
    const SampleMaker make;
    ASSERT_NE(make.createSample, nullptr);
    const DWORD whole = 320 * 270;
    // Luma 180 shows as grey 191 and luma 60 as 51 in limited range.
    const auto shade = [&] { return PixelAt(renderer.Draw(video.texture, 32, 18), 32, 16, 9).g; };

    struct Case {
        const char* what;
        IMFSample* sample;
        bool fits;
        int shade;
    };
    const Case cases[] = {
        {"plain buffer holding the whole frame", make.Plain(whole, 320 * 180, 180), true, 191},
        {"plain buffer one byte short", make.Plain(whole - 1, 320 * 180, 60), false, 191},
        {"plain buffer of the luma plane only", make.Plain(320 * 180, 320 * 180, 60), false, 191},
        {"two-dimensional buffer of the frame's size", make.TwoDimensional(320, 180, 60), true, 51},
        {"two-dimensional buffer of fewer rows", make.TwoDimensional(320, 120, 180), false, 51},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.sample, nullptr) << c.what;
        video.hasFrame = false;
        video.UploadSample(c.sample);
        c.sample->Release();
        EXPECT_EQ(video.hasFrame, c.fits) << c.what;
        EXPECT_NEAR(shade(), c.shade, 3) << c.what;
    }
}

// --- Openings in a process of their own -----------------------------------------------------

// A stream that is no playable MP4 is opened in a fresh process: Wine 8's GStreamer-based
// source sometimes never answers for a broken stream once its process has opened others
// (MFCreateSourceReaderFromByteStream does not return), a fault of that layer that would
// hang the test. The opening without Media Foundation needs a process of its own anyway.

// The bytes a child opens, by name.
std::string ChildBytes(const std::string& name) {
    const std::string clip = Clip();
    const std::size_t ftyp = BoxSize(clip, 0);
    if (name == "no bytes") return "";
    if (name == "text") return "This is not a video, only a few words of text that go on for a while.";
    if (name == "the file type box and the start of the index") return clip.substr(0, 64);
    if (name == "cut inside the index") return clip.substr(0, ftyp + BoxSize(clip, ftyp) / 2);
    return clip;
}

// The child: opens the bytes that LAUNCHER_TEST_VIDEO_BYTES names, expects the video to stay
// off, and writes its log lines to LAUNCHER_TEST_VIDEO_REPORT.
TEST(VideoChild, Open) {
    const char* name = std::getenv("LAUNCHER_TEST_VIDEO_BYTES");
    const char* report = std::getenv("LAUNCHER_TEST_VIDEO_REPORT");
    if (name == nullptr || report == nullptr) GTEST_SKIP() << "run by the tests below, in a process of its own";
    TestRenderer renderer;
    std::string lines;
    {
        LogCapture log;
        const std::string bytes = ChildBytes(name);
        BackgroundVideo video;
        EXPECT_FALSE(video.Open(renderer, bytes.data(), bytes.size()));
        ExpectOff(video, name);
        EXPECT_FALSE(video.Update());
        for (const std::string& l : log.Messages()) lines += l + "\n";
    }
    WriteFile(PathFromUtf8(report), lines);
}

std::wstring ThisProgram() {
    wchar_t exe[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::wstring(exe, length);
}

TEST(VideoOff, BytesThatAreNoPlayableMp4) {
    ASSERT_EQ(Clip().substr(BoxSize(Clip(), 0) + 4, 4), "moov");  // written with the index first
    const std::regex line("WARN  background video disabled, (.+) failed: 0x[0-9A-F]{8}\n");
    for (const char* name : {"no bytes", "text", "the file type box and the start of the index", "cut inside the index"}) {
        ScratchDir dir("child");
        const std::filesystem::path report = dir / L"report.txt";
        // Wine's media library now and then never answers a source reader's creation for a
        // cut file (its demuxer and its reader each wait for the other): a child that has
        // not ended within a minute is ended and the case tried again, three tries in all.
        constexpr int kTries = 3;
        long code = -1;
        for (int attempt = 1; attempt <= kTries && code == -1; ++attempt) {
            SetEnvironmentVariableW(L"LAUNCHER_TEST_VIDEO_BYTES", Utf8ToWide(name).c_str());
            SetEnvironmentVariableW(L"LAUNCHER_TEST_VIDEO_REPORT", report.c_str());
            Process child = Process::Start(Quote(ThisProgram()) + L" --gtest_filter=VideoChild.Open", dir.path());
            SetEnvironmentVariableW(L"LAUNCHER_TEST_VIDEO_BYTES", nullptr);
            SetEnvironmentVariableW(L"LAUNCHER_TEST_VIDEO_REPORT", nullptr);
            ASSERT_TRUE(child.started());
            code = child.Wait(std::chrono::seconds(60));
            if (code == -1) {
                child.Kill();
                child.Wait(std::chrono::seconds(30));
                std::printf("%s: the child had not ended after a minute (try %d of %d)\n", name, attempt, kTries);
            }
        }
        EXPECT_EQ(code, 0) << name;
        // One warning that names the failed step and its code.
        const std::string lines = ReadFile(report);
        std::smatch step;
        ASSERT_TRUE(std::regex_match(lines, step, line)) << name << ": " << lines;
        EXPECT_TRUE(step[1] == "MFCreateSourceReaderFromByteStream" || step[1] == "SetCurrentMediaType(NV12)" ||
                    step[1] == "GetCurrentMediaType" || step[1] == "ReadSample" ||
                    step[1] == "first frame upload")
            << name << ": " << lines;
    }
}

TEST(VideoOff, WithoutMediaFoundationOneWarningAndNothingStarted) {
    for (const char* missing : {"mfplat", "mfreadwrite"}) {
        ScratchDir dir("nomf");
        const std::filesystem::path report = dir / L"report.txt";
        // Wine's loader reads its overrides from the Linux environment at start, which a
        // Windows parent cannot change for its child: this child is started from the host.
        const HostRun child = RunHost({"env", std::string("WINEDLLOVERRIDES=mscoree,mshtml=;") + missing + "=d",
                                       "LAUNCHER_TEST_VIDEO_BYTES=clip",
                                       "LAUNCHER_TEST_VIDEO_REPORT=" + PathToUtf8Lossy(report),
                                       UnixPath(BuildDir() / L"wine-run"), UnixPath(ThisProgram()),
                                       "--gtest_filter=VideoChild.Open"});
        // A normally linked program would not even start without the library.
        EXPECT_EQ(child.code, 0) << "missing " << missing << "\n" << child.out << child.err;
        EXPECT_EQ(ReadFile(report), "WARN  Media Foundation unavailable, background video disabled\n")
            << "missing " << missing;
    }
}

}  // namespace
