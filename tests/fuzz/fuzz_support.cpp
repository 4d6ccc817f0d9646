#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "core/settings.h"
#include "platform/sim/sim.h"
#include "support/program.h"

namespace Fuzz {

namespace fs = std::filesystem;

namespace {

std::string outer;
std::string drive;

// The directory is named after the process, so that one left behind by a
// run that failed (and aborted) is removed by the next run.
void MakeDirectories() {
    if (!outer.empty()) return;
    const fs::path base = fs::temp_directory_path();
    const std::string prefix = "vastrel-fuzz-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string pid = name.substr(prefix.size());
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!fs::exists("/proc/" + pid, ec)) fs::remove_all(entry.path(), ec);
    }
    outer = (base / (prefix + std::to_string(getpid()))).string();
    fs::remove_all(outer, ec);
    if (!fs::create_directory(outer, ec)) Fail("cannot make %s", outer.c_str());
    drive = outer + "/c";
    std::atexit([] {
        std::error_code error;
        fs::remove_all(outer, error);
    });
}

}  // namespace

const std::string& DriveDirectory() { return drive; }
const std::string& OuterDirectory() { return outer; }

void StartProgramFresh(uint64_t tickBudget) {
    MakeDirectories();
    Sim::reset();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(outer, ec)) fs::remove_all(entry.path(), ec);
    fs::create_directory(drive, ec);
    Sim::mapDrive('C', drive);
    Sim::setTickLimit(tickBudget);
    StartProgram();
    Sim::lineTake();
    Sim::consoleClear();
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string name = fs::relative(it->path(), dir).string();
        if (it->is_directory()) name += '/';
        out.push_back(name);
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void ShowOutcome(const char* what, const std::string& sent) {
    if (std::getenv("VASTREL_FUZZ_SHOW") == nullptr) return;
    for (int row = 1; row <= 3; ++row) {
        std::fprintf(stderr, "%s: %s\n", what, Sim::screenRow(row).c_str());
    }
    for (const std::string& entry : Entries(drive)) {
        std::error_code ec;
        const std::string path = drive + "/" + entry;
        const auto size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
        std::fprintf(stderr, "  %s %llu\n", entry.c_str(), static_cast<unsigned long long>(size));
    }
    std::string escaped;
    for (unsigned char c : sent) {
        if (c >= 32 && c < 127) {
            escaped += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "<%u>", c);
            escaped += code;
        }
    }
    std::fprintf(stderr, "  sent: %s\n", escaped.c_str());
}

void Remote::install() {
    lastDelivery_ = Sim::ticks();
    Sim::setTickHook([this] { tick(); });
}

void Remote::uninstall() { Sim::setTickHook(nullptr); }

uint64_t Remote::budget() const { return kQuietTicks * (pieces.size() + 2) + 100000; }

void Remote::tick() {
    static const bool trace = std::getenv("VASTREL_FUZZ_SHOW") != nullptr;
    const std::string out = Sim::lineTake();
    sent += out;
    const uint64_t now = Sim::ticks();
    // An answer is complete once a tick passes without more of it: a packet
    // is written with a look at the line in its middle.
    const bool answered = answering_ && out.empty();
    if (!out.empty()) answering_ = true;
    if (!exhausted()) {
        if (answered || now - lastDelivery_ >= kQuietTicks) {
            if (trace) {
                std::fprintf(stderr, "tick %llu: piece %zu after %zu bytes sent\n",
                             static_cast<unsigned long long>(now), next_, sent.size());
            }
            Sim::lineSend(pieces[next_]);
            delivered += pieces[next_];
            ++next_;
            lastDelivery_ = now;
            answering_ = false;
        }
    } else if (!cancelled_ && now - lastDelivery_ >= kQuietTicks) {
        Sim::pushKey(Settings.cancelKey);
        cancelled_ = true;
    }
    if (Sim::keysPending()) return;
    static const std::string question = "Keep trying? [y,n] ";
    const std::string& console = Sim::consoleWritten();
    size_t end = console.size();
    while (end > 0 && console[end - 1] == '\a') --end;  // refused keys ring
    if (end >= question.size() &&
        console.compare(end - question.size(), question.size(), question) == 0) {
        Sim::pushKey(exhausted() ? 'n' : 'y');
    }
}

}  // namespace Fuzz
