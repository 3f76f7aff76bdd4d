/*
 * Runs a small Python script on the host to open an archive, and turns the JSON it prints into
 * HostZip records. The script catches its own errors, so a rejected archive still yields a valid
 * document with read set to false and a reason. File data crosses as base64, because JSON text
 * cannot carry arbitrary bytes.
 */
#include "testkit/host_zip.h"

#include <nlohmann/json.hpp>

#include "testkit/testkit.h"

namespace launcher::test {
namespace {

// Prints one JSON document; names stay ASCII-escaped so the agent's text transport
// cannot change them.
constexpr const char* kReader = R"PY(
import base64, json, sys, zipfile
path, limit = sys.argv[1], int(sys.argv[2])
out = {"entries": []}
try:
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            raise ValueError("bad CRC in " + bad)
        for i in z.infolist():
            e = {"name": i.filename, "date": list(i.date_time), "method": i.compress_type,
                 "flags": i.flag_bits, "crc": i.CRC, "size": i.file_size, "csize": i.compress_size}
            if i.file_size <= limit:
                e["data"] = base64.b64encode(z.read(i)).decode()
            out["entries"].append(e)
    out["read"] = True
except Exception as ex:
    out["read"] = False
    out["error"] = type(ex).__name__ + ": " + str(ex)
print(json.dumps(out))
)PY";

// Collects six bits per character and emits a byte once eight are waiting. "eA==" gives 30 and 0,
// together 1920 in 12 bits; shifted right by 4 that is 120, or "x", and the 4 left over are
// dropped.
std::string FromBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto pos = alphabet.find(c);
        if (pos == std::string::npos) continue;  // padding
        bits = (bits << 6) | static_cast<std::uint32_t>(pos);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace

// Returns the first match, or null. The pointer refers into entries and is valid only while that
// vector is unchanged.
const HostZipEntry* HostZip::Find(const std::string& name) const {
    for (const HostZipEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

HostZip ReadZipOnHost(const std::filesystem::path& archive, std::uint64_t inlineLimit) {
    HostZip zip;
    const HostRun run = RunHost({"python3", "-c", kReader, UnixPath(archive), std::to_string(inlineLimit)});
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    // Reached when the script itself could not run or print, not when the archive is bad.
    if (run.code != 0 || !doc.is_object()) {
        zip.error = "reader failed: " + run.out + run.err;
        return zip;
    }
    zip.read = doc.value("read", false);
    zip.error = doc.value("error", "");
    for (const nlohmann::json& j : doc["entries"]) {
        HostZipEntry e;
        e.name = j["name"].get<std::string>();
        const auto& d = j["date"];
        e.year = d[0];
        e.month = d[1];
        e.day = d[2];
        e.hour = d[3];
        e.minute = d[4];
        e.second = d[5];
        e.method = j["method"];
        e.flags = j["flags"];
        e.crc = j["crc"];
        e.size = j["size"];
        e.compressedSize = j["csize"];
        // Missing for entries above the limit; hasData tells those from entries that are truly
        // empty.
        if (j.contains("data")) {
            e.hasData = true;
            e.data = FromBase64(j["data"].get<std::string>());
        }
        zip.entries.push_back(std::move(e));
    }
    return zip;
}

}  // namespace launcher::test
