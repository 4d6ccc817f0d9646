// Display-path throughput: a mixed text stream (80-column lines, CR LF and
// some VT102 sequences) through Terminal::show into the ScreenBuffer and the
// console model, and through the line, the receive ring and the terminal
// loop.  Prints MB/s.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/terminal_loop.h"
#include "machine/comm_port.h"
#include "platform/sim/sim.h"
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

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    Sim::reset();
    Sim::setTickLimit(~0ull);
    StartProgram();
    const std::string stream = mixedStream(32u << 20);

    auto t0 = std::chrono::steady_clock::now();
    for (unsigned char ch : stream) Terminal::show(ch);
    double direct = secondsSince(t0);
    printf("display path (Terminal::show):        %8.1f MB/s  (%zu bytes in %.3f s)\n",
           stream.size() / direct / 1e6, stream.size(), direct);

    const std::string part = stream.substr(0, 8u << 20);
    Sim::lineSend(part);
    t0 = std::chrono::steady_clock::now();
    RunUntilQuiet(1 << 30);
    double looped = secondsSince(t0);
    printf("line -> ring -> terminal loop:        %8.1f MB/s  (%zu bytes in %.3f s)\n",
           part.size() / looped / 1e6, part.size(), looped);
    return 0;
}
