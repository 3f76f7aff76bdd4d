// A stand-in game client: appends one line to "game_runs.txt" beside its executable for
// each run, saying whether the launcher handed it a well-formed launch token
// ("token: well-formed", "token: malformed" or "token: none"). The token itself is never
// written down: it is the player's session secret. "--linger=N" keeps it running for N
// seconds (at most 600), as a running client would.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring OwnFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void AppendLine(const std::wstring& file, const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    bytes += "\r\n";
    HANDLE out = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);
}

// A launch token is 64 lowercase hexadecimal digits.
bool IsWellFormedToken(const wchar_t* token) {
    std::size_t length = 0;
    for (; token[length] != L'\0'; ++length) {
        const wchar_t c = token[length];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    }
    return length == 64;
}

// What the first "--token=" argument held.
const wchar_t* TokenVerdict(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"--token=", 8) == 0)
            return IsWellFormedToken(argv[i] + 8) ? L"token: well-formed" : L"token: malformed";
    }
    return L"token: none";
}

unsigned LingerSeconds(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"--linger=", 9) == 0) {
            const unsigned long seconds = std::wcstoul(argv[i] + 9, nullptr, 10);
            return seconds > 600 ? 600u : static_cast<unsigned>(seconds);
        }
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    AppendLine(OwnFolder() + L"game_runs.txt", TokenVerdict(argc, argv));
    if (const unsigned seconds = LingerSeconds(argc, argv)) Sleep(seconds * 1000);
    return 0;
}
