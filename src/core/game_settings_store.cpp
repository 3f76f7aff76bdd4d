#include "core/game_settings_store.h"

#include <string>
#include <utility>

#include "core/log.h"
#include "core/replace_file.h"
#include "core/text.h"

namespace launcher {
namespace {

const char* DescribeState(SettingsFileState state) {
    switch (state) {
        case SettingsFileState::Missing: return "missing";
        case SettingsFileState::Empty: return "empty";
        case SettingsFileState::Object: return "a JSON object";
        case SettingsFileState::NotAnObject: return "not a readable JSON object";
        case SettingsFileState::Unreadable: return "unreadable";
        case SettingsFileState::Folder: return "a folder";
        case SettingsFileState::TooLarge: return "too large to read";
    }
    return "unknown";
}

// Why the window shows defaults, and what a save will do about it.
SettingsNotice FileNotice(SettingsFileState state, const std::string& blockingMember) {
    switch (state) {
        case SettingsFileState::NotAnObject:
            return {"settings.json okunamadı: dosya bozuk ya da tanınmayan bir biçimde. Pencerede varsayılan ayarlar "
                    "gösteriliyor. Kaydettiğinizde dosya baştan oluşturulur; eski hâlinin bir kopyası "
                    "settings.json.bak olarak saklanır.",
                    "settings.json okunamadı: kayıt dosyayı baştan oluşturur", false};
        case SettingsFileState::Unreadable:
            return {"settings.json okunamıyor: başka bir program (örneğin oyun) dosyayı kullanıyor ya da erişim izni "
                    "yok. Pencerede varsayılan ayarlar gösteriliyor. Dosya okunamadıkça üzerine yazılmaz; her "
                    "kayıttan önce yeniden okunur.",
                    "settings.json okunamıyor: üzerine yazılmayacak", false};
        case SettingsFileState::Folder:
            return {"settings.json adında bir klasör var: ayar dosyası okunamıyor ve kaydedilemiyor. Pencerede "
                    "varsayılan ayarlar gösteriliyor.",
                    "settings.json bir klasör: ayarlar kaydedilemez", false};
        case SettingsFileState::TooLarge:
            return {"settings.json çok büyük (1 MB sınırının üzerinde) olduğu için okunmadı ve üzerine yazılmayacak. "
                    "Pencerede varsayılan ayarlar gösteriliyor.",
                    "settings.json çok büyük: üzerine yazılmayacak", false};
        default:
            break;
    }
    if (blockingMember.empty()) return {};
    return {"settings.json içindeki \"" + blockingMember +
                "\" bölümü beklenen biçimde değil, oradaki ayarlar okunamadı. Oyunun yazdığı değer korunur; bu "
                "yüzden ayarlar kaydedilemez.",
            "settings.json'daki \"" + blockingMember + "\" bozuk: kaydedilemez", false};
}

SettingsNotice FailureNotice(SettingsSaveResult result, const std::string& blockingMember) {
    const auto failed = [](std::string reason, std::string brief) {
        return SettingsNotice{"Ayarlar kaydedilemedi: " + reason, "Ayarlar kaydedilemedi: " + brief, true};
    };
    switch (result) {
        case SettingsSaveResult::Folder:
            return failed("settings.json adında bir klasör var.", "settings.json bir klasör");
        case SettingsSaveResult::TooLarge:
            return failed("settings.json çok büyük (1 MB sınırının üzerinde). Dosyaya dokunulmadı.", "dosya çok büyük");
        case SettingsSaveResult::BlockedKey:
            return failed("settings.json içindeki \"" + blockingMember +
                              "\" bölümü beklenen biçimde değil; oyunun yazdığı değer korunuyor.",
                          "\"" + blockingMember + "\" bozuk");
        case SettingsSaveResult::BackupFailed:
            return failed("okunamayan settings.json dosyasının kopyası (settings.json.bak) oluşturulamadı. Dosyaya "
                          "dokunulmadı.",
                          "yedek alınamadı");
        case SettingsSaveResult::WriteFailed:
            return failed("yeni dosya (settings.json.tmp) yazılamadı; disk dolu ya da klasör yazmaya kapalı olabilir. "
                          "Dosyaya dokunulmadı.",
                          "dosya yazılamadı");
        case SettingsSaveResult::ReplaceFailed:
            return failed("settings.json başka bir program tarafından kullanılıyor. Dosyaya dokunulmadı.",
                          "dosya kullanımda");
        default:
            return failed("settings.json okunamıyor; başka bir program (örneğin oyun) dosyayı kullanıyor ya da erişim "
                          "izni yok. Dosyaya dokunulmadı.",
                          "dosya okunamıyor");
    }
}

// A save that found other settings in the file than the window was given has loaded them.
SettingsNotice ReloadNotice(const SettingsNotice& fileNotice) {
    const std::string lead = "Kaydetmeden önce settings.json yeniden okundu; hiçbir şey kaydedilmedi. ";
    if (!fileNotice.empty()) return {lead + fileNotice.text, fileNotice.brief, false};
    return {lead + "Dosyadaki ayarlar pencerede gösteriliyor: gözden geçirip yeniden kaydedin.",
            "settings.json yeniden okundu: kaydedilmedi", false};
}

void LogFileProblem(const std::filesystem::path& path, SettingsFileState state, const std::string& blockingMember) {
    switch (state) {
        case SettingsFileState::NotAnObject:
            log::Warn("settings file {} is not a readable JSON object; the defaults are shown, and a save keeps it as "
                      "a .bak copy before starting it afresh",
                      PathForLog(path));
            return;
        case SettingsFileState::Unreadable:
            log::Warn("settings file {} exists but cannot be read (held without sharing, or no access); the defaults "
                      "are shown, and it is read again before any save",
                      PathForLog(path));
            return;
        case SettingsFileState::Folder:
            log::Warn("settings file {} is a folder; the defaults are shown", PathForLog(path));
            return;
        case SettingsFileState::TooLarge:
            log::Warn("settings file {} is larger than {} bytes; not read, the defaults are shown, and it is not "
                      "written over",
                      PathForLog(path), kMaxSettingsFileBytes);
            return;
        default:
            break;
    }
    if (!blockingMember.empty())
        log::Warn("settings file {} holds a value under \"{}\" that is not an object; the launcher's keys there "
                  "cannot be saved",
                  PathForLog(path), blockingMember);
}

// Whether the file now holds settings the window was not given: a document, or a file that
// does not parse, where the window's values came from something else. A file that has gone
// or holds nothing keeps nothing that a save could lose.
bool HoldsWhatWasNotShown(SettingsFileState now, SettingsFileState shown) {
    if (now == SettingsFileState::Object || now == SettingsFileState::NotAnObject) return now != shown;
    return false;
}

// The copy that a file which could not be read is kept as once it can be, before anything
// may be saved over it.
void KeepReadableAgain(const std::filesystem::path& path) {
    std::filesystem::path backup = path;
    backup += L".bak";
    if (CopyFileOver(path, backup))
        log::Warn("settings file {} could not be read before and can be now; kept as {}", PathForLog(path),
                  PathForLog(backup));
    else
        log::Warn("settings file {} could not be read before and can be now; no copy could be kept as {}",
                  PathForLog(path), PathForLog(backup));
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path settingsPath) : path_(std::move(settingsPath)) {}

void SettingsStore::Show(const SettingsFile& file) {
    shown_ = file.state;
    const std::string member = BlockingMember(file.document);
    LogFileProblem(path_, file.state, member);
    notice_ = FileNotice(file.state, member);
}

GameSettings SettingsStore::Load() {
    const SettingsFile file = ReadSettingsFile(path_);
    Show(file);
    return SettingsFromDocument(file.document);
}

SettingsSaveOutcome SettingsStore::Save(GameSettings& settings) {
    SettingsFile file = ReadSettingsFile(path_);
    if (HoldsWhatWasNotShown(file.state, shown_)) {
        if (IsUnread(shown_) && file.state == SettingsFileState::Object) KeepReadableAgain(path_);
        log::Warn("settings file {} was {} when its values were shown and is {} now; read again and shown, nothing "
                  "saved",
                  PathForLog(path_), DescribeState(shown_), DescribeState(file.state));
        settings = SettingsFromDocument(file.document);
        Show(file);
        notice_ = ReloadNotice(notice_);
        return SettingsSaveOutcome::Reloaded;
    }
    const std::string member = BlockingMember(file.document);
    const SettingsSaveResult result = SaveSettingsOver(path_, file, settings);
    if (result != SettingsSaveResult::Saved) {
        notice_ = FailureNotice(result, member);
        return SettingsSaveOutcome::Failed;
    }
    shown_ = SettingsFileState::Object;
    notice_ = {};
    return SettingsSaveOutcome::Saved;
}

}  // namespace launcher
