#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL3/SDL.h>

struct IMFSourceReader;
struct IMFSample;

namespace launcher {

// The looping background video: Media Foundation's source reader decodes the embedded
// MP4 into NV12 frames, which go into a streaming texture of the 2D renderer when their
// time comes. Times are in 100 ns units, Media Foundation's. Main thread only.
//
// A failure while opening turns the video off for the run with one warning; a failure
// while playing leaves it on its last frame.
struct BackgroundVideo {
    IMFSourceReader* reader = nullptr;
    IMFSample* pendingSample = nullptr;  // decoded, waiting for its time
    SDL_Texture* texture = nullptr;      // NV12, streaming
    std::int64_t pendingTime = 0;        // of the pending frame, on the looped timeline
    std::int64_t loopOffset = 0;         // added to the reader's times; one length per pass
    std::int64_t endTime = 0;            // latest frame end seen on the looped timeline
    std::int64_t clockBase = 0;          // wall clock at time 0 of the looped timeline
    std::int32_t frameHeight = 0;        // coded rows of the luma plane
    std::int32_t stride = 0;             // default luma stride in bytes
    bool hasFrame = false;               // a frame is on the texture
    bool comInitialized = false;         // to be balanced by this object
    bool mfStarted = false;              // Media Foundation started by this object

    BackgroundVideo() = default;
    ~BackgroundVideo();
    BackgroundVideo(const BackgroundVideo&) = delete;
    BackgroundVideo& operator=(const BackgroundVideo&) = delete;

    // True once the first frame is on the texture. The bytes must outlive the video.
    bool Open(SDL_Renderer* renderer, const void* data, std::size_t size);
    // Shows the pending frame when it is due and decodes the next; true when it showed one.
    bool Update();
    // Releases everything, Media Foundation and COM included. Safe to call again.
    void Shutdown();

    // The steps of Open and Update.
    void Reset();
    bool Fail(const char* step, long code);  // always false
    bool QueryFrameGeometry(int& displayWidth, int& displayHeight);
    bool ReadNextSample();
    void UploadSample(IMFSample* sample);

    // The wall clock of the timeline: the renderer library's nanosecond ticks / 100.
    static std::int64_t Now();
};

// Whether a locked NV12 buffer of bufferBytes holds, at the given pitch, the luma plane of
// frameHeight rows and the chroma rows of a width x height texture. A frame that does not
// fit is never handed to the renderer.
bool Nv12FrameFits(std::uint64_t bufferBytes, std::int32_t pitch, std::int32_t frameHeight, std::int32_t width,
                   std::int32_t height);

}  // namespace launcher
