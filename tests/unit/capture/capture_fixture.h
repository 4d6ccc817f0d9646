// Shared set-up for the capture and text transfer tests: the program brought
// up on the simulated platform, keys typed through the terminal loop, files
// of drive C: read and written directly.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "support/program.h"

inline std::string DrivePath(const std::string& name) { return Sim::driveDirectory('C') + "/" + name; }

inline bool FileExists(const std::string& name) {
    std::ifstream in(DrivePath(name), std::ios::binary);
    return in.good();
}

inline std::string FileText(const std::string& name) {
    std::ifstream in(DrivePath(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(DrivePath(name), std::ios::binary);
    out << bytes;
}

inline long CountOf(const std::string& text, char ch) {
    return static_cast<long>(std::count(text.begin(), text.end(), ch));
}

// Keys typed while the terminal loop runs; returns once they are handled and
// the line is drained.
inline void Type(const std::string& keys) {
    Sim::pushKeys(keys);
    RunUntilQuiet();
}

// The console's characters at row, col, as many as text holds, for
// EXPECT_EQ(ScreenAt(1, 3, "..."), "...").
inline std::string ScreenAt(int row, int col, const std::string& text) {
    return Sim::screenRow(row).substr(static_cast<size_t>(col), text.size());
}

// A test name from a case's description: its words run together.
inline std::string CaseName(const char* what) {
    std::string name;
    bool upper = true;
    for (const char* p = what; *p; ++p) {
        char c = *p;
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            upper = true;
            continue;
        }
        name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return name;
}

template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
    return CaseName(info.param.what);
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
    }
};
