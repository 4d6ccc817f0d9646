// The program brought up on the simulated platform in KERMIT mode, with
// files on drive C: and views of the transfer window.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "kermit/kermit_packet.h"
#include "platform/console_model.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "ui/transfer_window.h"

namespace ktest {

class KermitTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        // A machine that never ends fails the test instead of hanging it.
        Sim::setTickLimit(3000000);
        StartProgram();
        Settings.transferMode = 5;
        // The classic exchange unless a test offers more.
        Classic();
        // Receives are the r command's unless a test starts them otherwise.
        Settings.kermitAutoDownload = 0;
        Sim::lineTake();
        Sim::consoleClear();
        bellsAtStart = ConsoleModel::bellCount();
    }

    static void Classic() {
        Settings.kermitPacketLength = 94;
        Settings.kermitWindow = 1;
        Settings.kermitCheck = 1;
        Settings.kermitStreaming = 0;
        Settings.kermitAttributes = 0;
    }

    unsigned long Bells() const { return ConsoleModel::bellCount() - bellsAtStart; }

    unsigned long bellsAtStart = 0;
};

// The host path of a file of a drive's directory, matched without regard to
// case; "" when there is none.
inline std::string HostPath(const std::string& name, char drive = 'C') {
    namespace fs = std::filesystem;
    std::string base = name;
    fs::path dir = Sim::driveDirectory(drive);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        dir /= name.substr(0, slash);
        base = name.substr(slash + 1);
    }
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (lower(entry.path().filename().string()) == lower(base)) return entry.path().string();
    }
    return "";
}

inline void WriteHostFile(const std::string& name, const std::string& content, char drive = 'C') {
    std::ofstream out(Sim::driveDirectory(drive) + "/" + name, std::ios::binary);
    out << content;
}

inline bool ReadHostFile(const std::string& name, std::string* content, char drive = 'C') {
    const std::string path = HostPath(name, drive);
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    *content = s.str();
    return true;
}

// Text of the window row from a column, count characters.
inline std::string ScreenAt(int row, int col, size_t count) {
    return Sim::screenRow(row).substr(static_cast<size_t>(col), count);
}

inline std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline std::string StatusText() { return Trimmed(Sim::screenRow(1).substr(3, 74)); }

// Pseudo-random bytes, the same for the same seed.
inline std::string RandomBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

}  // namespace ktest

namespace ktest {

// Types the answers, one per asking, whenever row 1 shows the question.
inline void AnswerWhenAsked(const std::string& question, const std::string& answers) {
    // The hook is copied at every tick, so its count lives outside it.
    auto next = std::make_shared<size_t>(0);
    Sim::setTickHook([question, answers, next] {
        if (Sim::keysPending() || *next >= answers.size()) return;
        const std::string row = Sim::screenRow(1);
        const size_t at = row.find(question);
        const size_t prompt = row.find("[y,n] ", at == std::string::npos ? 0 : at);
        // Asked, and not yet answered: nothing echoed after the prompt.
        if (at != std::string::npos && prompt != std::string::npos && prompt + 6 < row.size() &&
            row[prompt + 6] == ' ') {
            Sim::pushKey(static_cast<unsigned char>(answers[(*next)++]));
        }
    });
}

}  // namespace ktest
