// tcp: and telnet: lines against a small server on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "line_test_support.h"
#include "platform/real/line_driver.h"

namespace {

using namespace LineTest;

const std::string IAC(1, '\xff');
std::string cmd(int verb, int option) {
    return IAC + std::string(1, static_cast<char>(verb)) + std::string(1, static_cast<char>(option));
}
constexpr int WILL = 251, WONT = 252, DO = 253, DONT = 254;

// Accepts one client and runs the far end's script on it in a thread.
class Server {
  public:
    explicit Server(std::function<void(int)> script) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, script] {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) return;
            int fd = accept(listener_, nullptr, nullptr);
            script(fd);
            close(fd);
        });
    }
    ~Server() { join(); close(listener_); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::string lineName(const char* scheme) const {
        return std::string(scheme) + ":127.0.0.1:" + std::to_string(port_);
    }

  private:
    int listener_;
    int port_ = 0;
    std::thread thread_;
};

// Reads until n bytes came, the peer closed, or the time is up.
std::string readSome(int fd, size_t n, int ms = 3000) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

void writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = write(fd, s.data() + done, s.size() - done);
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

// Reads the line until it goes dead (or the time is up); returns what came.
std::string readUntilDead(int ms = 3000) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!LineDriver::dead() && std::chrono::steady_clock::now() < until) {
        int b = readByte();
        if (b >= 0) got.push_back(static_cast<char>(b));
    }
    for (int b = readByte(); b >= 0; b = readByte()) got.push_back(static_cast<char>(b));
    return got;
}

std::string reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }

TEST(TcpLine, PassesEveryByteUnchangedBothWays) {
    std::string atServer;
    Server server([&](int fd) {
        writeAll(fd, allBytes());
        atServer = readSome(fd, 256);
    });
    LineDriver::configure(server.lineName("tcp").c_str());
    ASSERT_EQ(setLine(), 255) << LineDriver::errorText();
    EXPECT_EQ(receive(256, 3), allBytes());
    send(reversed(allBytes()));
    EXPECT_EQ(readUntilDead(), "");  // the server closes after reading: the line goes dead
    server.join();
    EXPECT_EQ(atServer, reversed(allBytes()));
    EXPECT_TRUE(LineDriver::dead());
    send("x");  // dropped
}

TEST(TcpLine, RefusedConnectionGivesTheReason) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);  // nobody listens on that port now
    std::string line = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    LineDriver::configure(line.c_str());
    EXPECT_NE(setLine(), 255);
    EXPECT_EQ(std::string(LineDriver::errorText()), line + ": Connection refused");
}

TEST(TelnetLine, NegotiatesBinaryAndPassesAllByteValues) {
    std::string opening, replies, terminalType, data, afterHangUp;
    Server server([&](int fd) {
        opening = readSome(fd, 9);
        // Acknowledge the client's requests, offer ECHO and SGA, ask for
        // its terminal type and window size, and an option it must refuse.
        writeAll(fd, cmd(DO, 0) + cmd(WILL, 0) + cmd(WILL, 3) + cmd(WILL, 1) + cmd(DO, 24) +
                         cmd(WILL, 200) + cmd(DO, 31));
        replies = readSome(fd, 12 + 9);
        writeAll(fd, IAC + "\xfa\x18\x01" + IAC + "\xf0");
        terminalType = readSome(fd, 6 + 14);
        std::string doubled;
        for (char c : allBytes()) {
            doubled += c;
            if (c == '\xff') doubled += c;
        }
        writeAll(fd, doubled + IAC + "\xf1" + "end");  // a NOP inside the data
        data = readSome(fd, 257);
        afterHangUp = readSome(fd, 100, 2000);
    });
    LineDriver::configure(server.lineName("telnet").c_str());
    ASSERT_EQ(setLine(), 255) << LineDriver::errorText();
    EXPECT_EQ(receive(259, 3), allBytes() + "end");
    send(allBytes());
    Platform::setBreak(true);
    Platform::setBreak(false);
    Platform::outPort(Platform::kModemControlPort, 4);  // hang-up closes the connection
    Platform::outPort(Platform::kModemControlPort, 0);
    server.join();
    EXPECT_TRUE(LineDriver::dead());

    EXPECT_EQ(opening, cmd(WILL, 0) + cmd(DO, 0) + cmd(DO, 3));
    // NAWS is agreed to, and the screen's size follows at once.
    EXPECT_EQ(replies, cmd(DO, 1) + cmd(WILL, 24) + cmd(DONT, 200) + cmd(WILL, 31) + IAC + "\xfa\x1f" +
                           std::string("\0P\0\x18", 4) + IAC + "\xf0");
    // The terminal type is the TERM an exec: line's programs get.
    EXPECT_EQ(terminalType, IAC + "\xfa\x18" + std::string(1, '\0') + "xterm-256color" + IAC + "\xf0");
    std::string expected;
    for (char c : allBytes()) {
        expected += c;
        if (c == '\xff') expected += c;
    }
    // In binary mode CR goes alone and only IAC is doubled; then the break.
    EXPECT_EQ(data, expected);
    EXPECT_EQ(afterHangUp, IAC + "\xf3");
}

TEST(TelnetLine, WithoutBinaryCarriageReturnTravelsAsCrNul) {
    std::string atServer;
    Server server([&](int fd) {
        readSome(fd, 9);
        writeAll(fd, cmd(DONT, 0) + cmd(WONT, 0) + "a\r" + std::string(1, '\0') + "b\r\n");
        atServer = readSome(fd, 3);
    });
    LineDriver::configure(server.lineName("telnet").c_str());
    ASSERT_EQ(setLine(), 255);
    EXPECT_EQ(receive(5, 3), "a\rb\r\n");
    send("\rz");
    Platform::idle();  // the idle step writes out what waits
    server.join();
    EXPECT_EQ(atServer, std::string("\r\0z", 3));
}

TEST(TelnetLine, MalformedNegotiationNeitherCrashesNorHangs) {
    Server server([&](int fd) {
        readSome(fd, 9);
        std::string storm;
        for (int i = 0; i < 5000; ++i) storm += cmd(WILL, 24);
        writeAll(fd, storm);
        writeAll(fd, IAC + "\x05" + IAC + "\xfa\x18" + std::string(3000, 'A'));  // SB never ended
        writeAll(fd, "hello" + IAC);  // a command cut off by the close
        // Take every refusal before closing, or the close would reset the connection.
        EXPECT_EQ(readSome(fd, 15000).size(), 15000u);
    });
    LineDriver::configure(server.lineName("telnet").c_str());
    ASSERT_EQ(setLine(), 255);
    std::string got = readUntilDead();
    server.join();
    EXPECT_TRUE(LineDriver::dead());
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got.substr(got.size() - 5), "hello");
    EXPECT_LT(got.size(), 3005u);
    send("still fine");
}

}  // namespace
