// Display-path throughput: a mixed text stream (80-column lines, CR LF and
// some VT102 sequences) through Terminal::show into the ScreenBuffer and the
// console model, and through the line, the receive ring and the terminal
// loop; then the three files of the end-to-end benchmark (plain text, text
// in SGR colours, UTF-8 text) through the line and the loop.  Prints MB/s.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/terminal_loop.h"
#include "machine/comm_port.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "support/program.h"

namespace {

std::string mixedStream(size_t bytes) {
    std::string s;
    unsigned n = 0;
    while (s.size() < bytes) {
        char line[128];
        snprintf(line, sizeof line, "%07u ", n);
        std::string text = line;
        while (text.size() < 79) text += static_cast<char>('a' + (n + text.size()) % 26);
        switch (n % 16) {
        case 3: s += "\x1b[K"; break;
        case 7: s += "\x1b[5;20r\x1b[20;1H"; break;
        case 8: s += "\x1b[r\x1b[24;1H"; break;
        case 11: s += "\x1b[10;30H\x1b[2P\x1b[24;1H"; break;
        case 13: s += "\x1b[1;33m"; break;
        default: break;
        }
        s += text + "\r\n";
        ++n;
    }
    return s;
}

// Line i of the end-to-end benchmark's files: 78 columns on the screen.
std::string benchLine(const char* kind, unsigned i) {
    char number[16];
    snprintf(number, sizeof number, "%08u ", i);
    std::string line = number;
    if (std::string(kind) == "sgr") {
        char text[256];
        snprintf(text, sizeof text,
                 "\x1b[3%um%s\x1b[1;4%um%s\x1b[0;38;5;%um%s\x1b[48;2;%u;40;90m%s\x1b[0m", i % 8, number,
                 (i + 3) % 8, "abcdefghijabcdefghij", i % 256, "klmnopqrstklmnopqrst", i % 256,
                 "uvwxyzuvwxyzuvwxyzuvwxyzab");
        line = text;
    } else if (std::string(kind) == "utf8") {
        for (int k = 0; k < 20; ++k) line += "\u00e9";
        for (int k = 0; k < 20; ++k) line += "\u4e2d";
        for (int k = 0; k < 9; ++k) line += "\u2014";
    } else {
        while (line.size() < 78) line += static_cast<char>('a' + i % 10);
    }
    return line + "\r\n";
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// With an argument (plain, sgr or utf8) only that file is run, for profiling,
// 64 MiB of it or as many MiB as a second argument says.
int main(int argc, char** argv) {
    Sim::reset();
    Sim::setTickLimit(~0ull);
    StartProgram();
    // The banner's frame would put the text beneath it: the path measured
    // here is the one of a screen nothing covers (the row below is the other).
    TakeBannerAway();
    const std::string only = argc > 1 ? argv[1] : "";
    const size_t fileSize = (argc > 2 ? std::stoul(argv[2]) : only.empty() ? 4u : 64u) << 20;
    std::chrono::steady_clock::time_point t0;
    if (only.empty()) {
    const std::string stream = mixedStream(32u << 20);

    t0 = std::chrono::steady_clock::now();
    for (unsigned char ch : stream) Terminal::show(ch);
    double direct = secondsSince(t0);
    printf("display path (Terminal::show):        %8.1f MB/s  (%zu bytes in %.3f s)\n",
           stream.size() / direct / 1e6, stream.size(), direct);

    // The same while a message stands over the top rows: the copy takes the
    // text and the rows below the frame are repainted after each run.
    {
        const std::string covered = stream.substr(0, 8u << 20);
        MessageLine::show("a message standing");
        t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < covered.size(); at += 5)
            Terminal::showRun(reinterpret_cast<const uint8_t*>(covered.data()) + at,
                              static_cast<int>(covered.size() - at < 5 ? covered.size() - at : 5));
        double beneath = secondsSince(t0);
        printf("beneath a message, runs of 5 bytes:   %8.1f MB/s  (%zu bytes in %.3f s)\n",
               covered.size() / beneath / 1e6, covered.size(), beneath);
        TakeBannerAway();
    }

    const std::string part = stream.substr(0, 8u << 20);
    Sim::lineSend(part);
    t0 = std::chrono::steady_clock::now();
    RunUntilQuiet(1 << 30);
    double looped = secondsSince(t0);
    printf("line -> ring -> terminal loop:        %8.1f MB/s  (%zu bytes in %.3f s)\n",
           part.size() / looped / 1e6, part.size(), looped);
    }

    // The end-to-end files, 4 MiB of each, sent in parts so that the
    // simulated console's record of what it was given stays small.
    for (const char* kind : {"plain", "sgr", "utf8"}) {
        if (!only.empty() && only != kind) continue;
        // UTF-8 for all three, as the end-to-end run's locale chooses.
        Sim::setCharacterSet(Platform::kUtf8);
        std::string file;
        for (unsigned i = 0; file.size() < fileSize; ++i) file += benchLine(kind, i);
        double seconds = 0;
        constexpr size_t kPart = 64u << 10;
        for (size_t at = 0; at < file.size(); at += kPart) {
            Sim::consoleClear();
            Sim::lineSend(file.substr(at, kPart));
            t0 = std::chrono::steady_clock::now();
            RunUntilQuiet(1 << 30);
            seconds += secondsSince(t0);
        }
        printf("%-5s file, line -> ring -> loop:      %8.1f MB/s  (%zu bytes in %.3f s)\n", kind,
               file.size() / seconds / 1e6, file.size(), seconds);
    }
    return 0;
}
