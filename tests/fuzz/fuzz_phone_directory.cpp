// The phone directory file: any bytes as the file's text.  Checked: the
// parse either fails with a message that names the file and keeps no entry,
// or gives entries whose names are good words (1 to 24 characters, no blank,
// slash or colon, none twice) and whose option keys each take their value as
// the command line would; a number always has its line; and checking the
// values never changes the settings in force.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/command_line.h"
#include "core/settings.h"
#include "directory/phone_directory.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const SettingsRecord before = Settings;
    const int result = PhoneDirectory::parse(reinterpret_cast<const char*>(bytes), size, "dir.ini");
    FUZZ_CHECK(memcmp(&before, &Settings, sizeof before) == 0, "a check changed the settings");
    if (result != 0) {
        FUZZ_CHECK(result == -1, "parse gave %d", result);
        FUZZ_CHECK(strncmp(PhoneDirectory::error, "dir.ini:", 8) == 0, "error %s", PhoneDirectory::error);
        FUZZ_CHECK(PhoneDirectory::entryCount == 0, "a failed parse kept %d entries", PhoneDirectory::entryCount);
        return 0;
    }
    int keys = 0;
    for (int i = 0; i < PhoneDirectory::entryCount; ++i) {
        const PhoneDirectory::Entry& e = PhoneDirectory::entries[i];
        const size_t n = strlen(e.name);
        FUZZ_CHECK(n >= 1 && n <= static_cast<size_t>(PhoneDirectory::kNameLength), "name length %zu", n);
        FUZZ_CHECK(strpbrk(e.name, " \t/:[]") == nullptr, "name '%s'", e.name);
        FUZZ_CHECK(PhoneDirectory::find(e.name) == i, "'%s' twice", e.name);
        FUZZ_CHECK(e.number == nullptr || e.line != nullptr, "[%s] a number without a line", e.name);
        FUZZ_CHECK(e.line == nullptr || CommandLine::checkLine(e.line) == nullptr, "[%s] line", e.name);
        FUZZ_CHECK(e.redial >= 0 && e.redial <= 99 && e.dialWait >= 1 && e.dialWait <= 255, "[%s] dial", e.name);
        FUZZ_CHECK(e.firstKey == keys, "[%s] keys out of order", e.name);
        for (int k = e.firstKey; k < e.firstKey + e.keyCount; ++k) {
            const PhoneDirectory::Key& key = PhoneDirectory::keys[k];
            FUZZ_CHECK(CommandLine::check(*key.option, key.value) == nullptr, "[%s] %s = %s", e.name,
                       key.option->longName, key.value);
        }
        keys += e.keyCount;
    }
    return 0;
}
