/*
 * Plays an in-memory MP4 as a looping SDL texture through Media Foundation. Open builds the chain
 * from memory stream to byte stream to source reader, creates the texture, then reads and shows
 * the first frame. After that each Update uploads the pending sample once its time has come and
 * reads the next one, so one decoded frame is held ahead. loopOffset, endTime and clockBase
 * together map the reader's times, which restart on each pass, onto one growing timeline.
 */
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <climits>

#include "core/com_ref.h"
#include "core/log.h"
#include "screen/background_video.h"

namespace launcher {
namespace {

constexpr DWORD kVideoStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// Exported by mfplat.dll but missing from the toolchain's headers.
using CreateByteStreamOnStream = HRESULT(WINAPI*)(IStream*, IMFByteStream**);

// The two Media Foundation libraries, from the system folder only, loaded once and kept:
// the executable imports their functions with delayed loading, and those bindings point
// into these modules for the rest of the run. Null when either is missing.
HMODULE MediaFoundationPlatform() {
    // The lambda runs once, on the first call. A failure is kept as well: later calls return null
    // without trying to load again.
    static const HMODULE platform = [] {
        HMODULE plat = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (plat == nullptr) return HMODULE{};
        if (LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr) return HMODULE{};
        return plat;
    }();
    return platform;
}

template <typename T>
void Release(T*& pointer) {
    if (pointer != nullptr) pointer->Release();
    // Nulling the caller's pointer makes a second release do nothing, which Reset relies on.
    pointer = nullptr;
}

// A locked view of a decoded frame's bytes; unlocks when it goes.
class LockedFrame {
public:
    // Tries the most informative interface first. IMF2DBuffer2 gives the pitch, the buffer's start
    // and its length; IMF2DBuffer gives no length, so the maximum length is used; a plain buffer
    // knows no pitch and takes fallbackPitch. When a lock fails, neither lock marker is set and
    // locked() returns false.
    explicit LockedFrame(IMFMediaBuffer* buffer, std::int32_t fallbackPitch) : buffer_(buffer) {
        if (SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(buffer2_.out())))) {
            BYTE* start = nullptr;
            DWORD length = 0;
            if (FAILED(buffer2_->Lock2DSize(MF2DBuffer_LockFlags_Read, &scanline0_, &pitch_, &start, &length)))
                return;
            locked2d_ = buffer2_.get();
            // What lies between the buffer's start and the first row is not ours to read.
            const std::uintptr_t skipped = reinterpret_cast<std::uintptr_t>(scanline0_) -
                                           reinterpret_cast<std::uintptr_t>(start);
            // A length of 1000 with the first row 100 bytes in leaves 900. The comparison keeps
            // the unsigned subtraction from wrapping round to a huge size.
            bytes_ = skipped <= length ? length - skipped : 0;
        } else if (SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(buffer2d_.out())))) {
            if (FAILED(buffer2d_->Lock2D(&scanline0_, &pitch_))) return;
            locked2d_ = buffer2d_.get();
            DWORD length = 0;
            buffer->GetMaxLength(&length);
            bytes_ = length;
        } else {
            DWORD maxLength = 0;
            DWORD length = 0;
            if (FAILED(buffer->Lock(&scanline0_, &maxLength, &length))) return;
            lockedPlain_ = true;
            pitch_ = fallbackPitch;
            bytes_ = length;
        }
    }
    // Unlocks through the same interface that took the lock. This body runs before the members are
    // destroyed, so the interface references are still held.
    ~LockedFrame() {
        if (locked2d_ != nullptr) locked2d_->Unlock2D();
        if (lockedPlain_) buffer_->Unlock();
    }
    LockedFrame(const LockedFrame&) = delete;
    LockedFrame& operator=(const LockedFrame&) = delete;

    bool locked() const { return locked2d_ != nullptr || lockedPlain_; }
    BYTE* scanline0() const { return scanline0_; }
    LONG pitch() const { return pitch_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    // Not owned: the caller's buffer must outlive this view.
    IMFMediaBuffer* buffer_;
    ComRef<IMF2DBuffer2> buffer2_;
    ComRef<IMF2DBuffer> buffer2d_;
    IMF2DBuffer* locked2d_ = nullptr;
    bool lockedPlain_ = false;
    BYTE* scanline0_ = nullptr;
    LONG pitch_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace

void BackgroundVideo::Reset() {
    // The order matters: the sample and the reader must be gone before MFShutdown, and that must
    // run before CoUninitialize. The two flags ensure that only start-ups that succeeded are
    // undone, and only once.
    Release(pendingSample);
    Release(reader);
    if (texture != nullptr) SDL_DestroyTexture(texture);
    texture = nullptr;
    if (mfStarted) MFShutdown();
    mfStarted = false;
    if (comInitialized) CoUninitialize();
    comInitialized = false;
    hasFrame = false;
    loopOffset = 0;
    endTime = 0;
}

bool BackgroundVideo::Open(SDL_Renderer* renderer, const void* data, std::size_t size) {
    Reset();
    const HMODULE platform = MediaFoundationPlatform();
    if (platform == nullptr) {
        log::Warn("Media Foundation unavailable, background video disabled");
        return false;
    }
    // S_FALSE, for a thread already initialised, counts as success and also needs its
    // CoUninitialize. If the thread has another apartment mode the call fails, nothing is to be
    // balanced, and opening continues.
    comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE);
    if (FAILED(hr)) return Fail("MFStartup", hr);
    mfStarted = true;

    // The stream call takes a 32-bit size, so larger data is refused rather than cut short.
    IStream* memory = size <= UINT_MAX ? SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size))
                                       : nullptr;
    if (memory == nullptr) return Fail("SHCreateMemStream", E_OUTOFMEMORY);
    ComRef<IMFByteStream> byteStream;
    const auto createByteStream = reinterpret_cast<CreateByteStreamOnStream>(
        reinterpret_cast<void*>(GetProcAddress(platform, "MFCreateMFByteStreamOnStream")));
    hr = createByteStream != nullptr ? createByteStream(memory, byteStream.out())
                                     : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    // The byte stream keeps its own reference to the memory stream, so this one is dropped whether
    // or not wrapping it worked.
    memory->Release();
    if (FAILED(hr)) return Fail("MFCreateMFByteStreamOnStream", hr);

    // A memory stream has no file name to tell its format by, so the content type is given as an
    // attribute. Failing to set it does not stop the opening.
    ComRef<IMFAttributes> streamAttributes;
    if (SUCCEEDED(byteStream->QueryInterface(IID_PPV_ARGS(streamAttributes.out()))))
        streamAttributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, L"video/mp4");

    hr = MFCreateSourceReaderFromByteStream(byteStream.get(), nullptr, &reader);
    if (FAILED(hr)) return Fail("MFCreateSourceReaderFromByteStream", hr);

    // Deselects all streams before selecting the video, so no audio is decoded.
    reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    reader->SetStreamSelection(kVideoStream, TRUE);

    {
        ComRef<IMFMediaType> nv12;
        hr = MFCreateMediaType(nv12.out());
        if (FAILED(hr)) return Fail("MFCreateMediaType", hr);
        // A partial type is enough: the reader finds a decoder and fills in size and stride
        // itself.
        nv12->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        nv12->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
        hr = reader->SetCurrentMediaType(kVideoStream, nullptr, nv12.get());
        if (FAILED(hr)) return Fail("SetCurrentMediaType(NV12)", hr);
    }

    int width = 0;
    int height = 0;
    // Must follow SetCurrentMediaType, because it reads the size and stride of the reader's
    // current output type.
    if (!QueryFrameGeometry(width, height)) return Fail("GetCurrentMediaType", E_FAIL);

    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_FORMAT_NUMBER, SDL_PIXELFORMAT_NV12);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_ACCESS_NUMBER, SDL_TEXTUREACCESS_STREAMING);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_WIDTH_NUMBER, width);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_HEIGHT_NUMBER, height);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_COLORSPACE_NUMBER, SDL_COLORSPACE_BT709_LIMITED);
    texture = SDL_CreateTextureWithProperties(renderer, props);
    SDL_DestroyProperties(props);
    if (texture == nullptr) {
        log::Warn("background video disabled, NV12 texture failed: {}", SDL_GetError());
        Reset();
        return false;
    }
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);

    if (!ReadNextSample()) return Fail("ReadSample", E_FAIL);
    clockBase = Now() - pendingTime;  // the first frame is due at once
    Update();
    // Update returns true even when the upload skipped the frame, so only hasFrame tells whether a
    // picture reached the texture.
    if (!hasFrame) return Fail("first frame upload", E_FAIL);
    return true;
}

bool BackgroundVideo::QueryFrameGeometry(int& displayWidth, int& displayHeight) {
    ComRef<IMFMediaType> type;
    if (FAILED(reader->GetCurrentMediaType(kVideoStream, type.out()))) return false;
    UINT32 frameWidth = 0;
    UINT32 codedHeight = 0;
    if (FAILED(MFGetAttributeSize(type.get(), MF_MT_FRAME_SIZE, &frameWidth, &codedHeight))) {
        frameWidth = 0;
        codedHeight = 0;
    }
    MFVideoArea aperture{};
    UINT32 apertureBytes = 0;
    // The coded size may include padding rows. With 1088 coded rows and an aperture of 1080,
    // displayHeight is 1080 while frameHeight stays 1088, which UploadSample needs to find the
    // chroma plane.
    if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&aperture),
                                sizeof(aperture), &apertureBytes)) &&
        apertureBytes == sizeof(aperture)) {
        displayWidth = aperture.Area.cx;
        displayHeight = aperture.Area.cy;
    } else {
        displayWidth = static_cast<int>(frameWidth);
        displayHeight = static_cast<int>(codedHeight);
    }
    UINT32 defaultStride = 0;
    // The attribute is unsigned but carries a signed stride, hence the cast. Without it the frame
    // width serves, since NV12 luma takes one byte per pixel.
    stride = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &defaultStride)) ? static_cast<std::int32_t>(defaultStride)
                                                                              : static_cast<std::int32_t>(frameWidth);
    frameHeight = static_cast<std::int32_t>(codedHeight);
    return frameWidth > 0 && codedHeight > 0 && frameWidth <= INT_MAX && codedHeight <= INT_MAX && displayWidth > 0 &&
           displayHeight > 0;
}

bool BackgroundVideo::ReadNextSample() {
    bool rewound = false;
    // A read can succeed without delivering a sample, for example on a stream gap; the loop then
    // reads again.
    for (;;) {
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        IMFSample* sample = nullptr;
        if (FAILED(reader->ReadSample(kVideoStream, 0, nullptr, &flags, &timestamp, &sample))) return false;
        if ((flags & MF_SOURCE_READERF_ERROR) != 0) {
            Release(sample);
            return false;
        }
        if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
            int width = 0;
            int height = 0;
            // Called for its effect on stride and frameHeight, which UploadSample uses to check
            // and locate the planes of later frames.
            QueryFrameGeometry(width, height);  // the texture keeps its size
        }
        if (sample != nullptr) {
            LONGLONG duration = 0;
            if (FAILED(sample->GetSampleDuration(&duration))) duration = 0;
            Release(pendingSample);
            pendingSample = sample;
            // If the first pass ends at 100000000 (10 s), loopOffset becomes that value, and a
            // frame stamped 400000 in the second pass is due at 100400000.
            pendingTime = timestamp + loopOffset;
            endTime = std::max<std::int64_t>(endTime, pendingTime + duration);
            return true;
        }
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
            // A second end without a sample in between means the stream yields nothing; rewinding
            // again would loop forever.
            if (rewound) return false;
            PROPVARIANT start;
            PropVariantInit(&start);
            // The null GUID passed below selects 100 ns units, for which the position must be a
            // VT_I8 value.
            start.vt = VT_I8;
            start.hVal.QuadPart = 0;
            if (FAILED(reader->SetCurrentPosition(GUID_NULL, start))) return false;
            // The next pass starts where the last frame ended: no gap, no jump of the clock.
            loopOffset = endTime;
            rewound = true;
        }
    }
}

bool BackgroundVideo::Update() {
    // Once a read has failed no sample is pending, so later calls stop here and the last frame
    // stays on the texture.
    if (pendingSample == nullptr) return false;
    const std::int64_t now = Now();
    // With pendingTime 4000000, an elapsed time of 5000000 shows the frame and keeps the clock; at
    // 7000000 clockBase moves forward so that elapsed would again be 4000000.
    const std::int64_t elapsed = now - clockBase;
    if (elapsed < pendingTime) return false;
    // Beyond 0.2 s late (a stalled main thread, a dragged window) the timeline moves to the
    // pending frame; a smaller delay is caught up one frame per call.
    if (elapsed > pendingTime + 2000000) clockBase = now - pendingTime;
    IMFSample* due = pendingSample;
    // Ownership passes to due. Left in place, the same reference would be released here and again
    // by ReadNextSample.
    pendingSample = nullptr;
    UploadSample(due);
    Release(due);
    ReadNextSample();
    return true;
}

void BackgroundVideo::UploadSample(IMFSample* sample) {
    ComRef<IMFMediaBuffer> buffer;
    if (FAILED(sample->ConvertToContiguousBuffer(buffer.out()))) return;
    // Declared after buffer, so it is destroyed first and unlocks while the buffer is still held.
    const LockedFrame frame(buffer.get(), stride);
    if (!frame.locked() || texture == nullptr) return;
    // A frame that does not fit its texture (a changed media type, a short buffer) is
    // skipped rather than read past its end.
    if (!Nv12FrameFits(frame.bytes(), frame.pitch(), frameHeight, texture->w, texture->h)) return;
    // Chroma follows the coded rows, not the displayed ones: at pitch 1920 and 1088 rows it starts
    // at byte 2088960.
    const BYTE* chroma = frame.scanline0() + static_cast<std::ptrdiff_t>(frame.pitch()) * frameHeight;
    if (SDL_UpdateNVTexture(texture, nullptr, frame.scanline0(), frame.pitch(), chroma, frame.pitch()))
        hasFrame = true;
}

}  // namespace launcher
