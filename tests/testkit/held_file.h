#pragma once

// A file held open by another process, as the game client holds its files while it runs:
// the helper process is this test program run again, which opens the file with the given
// sharing and keeps it open until the object goes.
#include <cstdint>
#include <filesystem>

#include "testkit/testkit.h"

namespace launcher::test {

class HeldFile {
public:
    // share: the FILE_SHARE_* flags the holder lets others have (0: none at all). The
    // helper runs `program`, which must be a test program of this build (by default this one).
    explicit HeldFile(const std::filesystem::path& file, std::uint32_t share = 0,
                      const std::filesystem::path& program = {});
    ~HeldFile();  // lets go and waits for the helper to end
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The helper has the file open.
    bool held() const { return held_; }

private:
    std::filesystem::path file_;
    Process process_;
    bool held_ = false;
};

}  // namespace launcher::test
