// A running program on the simulated platform with a drive C: to fill.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "files/file_names.h"
#include "platform/console_model.h"
#include "platform/sim/sim.h"
#include "screen/screen.h"
#include "support/program.h"

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
        drive = Sim::driveDirectory('C');
    }
    void TearDown() override { Sim::setTickHook(nullptr); }

    std::string path(const std::string& name) const { return drive + "/" + name; }

    void makeFile(const std::string& name, const std::string& content) const {
        std::ofstream out(path(name), std::ios::binary);
        out << content;
    }
    void clearDrive() const {
        for (const auto& entry : std::filesystem::directory_iterator(drive)) {
            std::filesystem::remove_all(entry.path());
        }
    }
    void makeDir(const std::string& name) const { std::filesystem::create_directories(path(name)); }
    void makeReadOnly(const std::string& name) const {
        using std::filesystem::perms;
        std::filesystem::permissions(path(name), perms::owner_read | perms::group_read |
                                                     perms::others_read);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    std::string content(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Last change at a local time, as the platform reports dates in local time.
    void setTime(const std::string& name, int year, int month, int day, int hour, int minute) const {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_isdst = -1;
        const std::time_t when = std::mktime(&tm);
        std::filesystem::last_write_time(
            path(name),
            std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
    }

    // The command prompt's state when it hands a key to a command: the
    // message frame over rows 0..2, the cursor at row 1, column 3.
    static void openPrompt() {
        Screen::moveTo(1, 0);
        Screen::eraseToEnd();
        Screen::drawFrame(0, 0, 2, Settings.columns - 1);
        Screen::moveTo(1, 3);
    }

    // Answers "Type ESCape to continue: " with the cancel key whenever it shows.
    static void escapeAtContinue() {
        Sim::setTickHook([] {
            if (!Sim::keysPending() &&
                Sim::screenRow(1).find("Type ESCape to continue: ") != std::string::npos) {
                Sim::pushKey(Settings.cancelKey);
            }
        });
    }

    static std::string row(int r) { return Sim::screenRow(r); }
    // Columns from col to the end of the frame's inside (column 78), blanks
    // at the right removed.
    static std::string text(int r, int col = 3) {
        std::string s = Sim::screenRow(r).substr(col, 79 - col);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    // Every entry FindFile gives for pattern, in the order it gives them.
    static std::vector<FindData> entries(const char* pattern, uint8_t attributes) {
        std::vector<FindData> found;
        FindData data{};
        for (int index = 0;; ++index) {
            data.searchAttributes = attributes;
            if (!FindFile(pattern, index, &data)) break;
            found.push_back(data);
        }
        return found;
    }

    std::string drive;
};
