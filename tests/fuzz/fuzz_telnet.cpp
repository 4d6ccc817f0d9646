// The telnet codec of telnet: lines.  Checked for whatever the network
// sends: decoding never gives more data bytes than came in, nor more than
// three reply bytes per byte (written into buffers of exactly that size);
// replies are whole negotiation commands and agree only to the options we
// support; a lost IAC SE swallows a bounded stretch only; and data encoded
// with the negotiated state then decoded comes back unchanged.
//
// Input: a byte whose low four bits count the network pieces that follow
// (each a length byte and its bytes); the rest is data for the round trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "platform/real/telnet_codec.h"

namespace {

namespace T = TelnetCodec;

// Decodes n bytes into buffers of exactly the allowed size.
size_t Decode(T::State& state, const uint8_t* bytes, size_t n, std::string* data,
              std::string* reply) {
    if (n == 0) return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[n]);
    std::memcpy(in.get(), bytes, n);
    std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
    std::unique_ptr<uint8_t[]> answers(new uint8_t[T::kReplyPerByte * n]);
    size_t replyCount = ~size_t{0};
    const size_t count = T::decode(state, in.get(), n, out.get(), answers.get(), &replyCount);
    FUZZ_CHECK(count <= n, "%zu data bytes from %zu", count, n);
    FUZZ_CHECK(replyCount <= T::kReplyPerByte * n, "%zu reply bytes from %zu", replyCount, n);
    data->append(reinterpret_cast<const char*>(out.get()), count);
    reply->append(reinterpret_cast<const char*>(answers.get()), replyCount);
    return count;
}

void CheckReplies(const std::string& reply) {
    FUZZ_CHECK(reply.size() % 3 == 0, "reply of %zu bytes", reply.size());
    for (size_t i = 0; i < reply.size(); i += 3) {
        const auto iac = static_cast<uint8_t>(reply[i]);
        const auto verb = static_cast<uint8_t>(reply[i + 1]);
        const auto option = static_cast<uint8_t>(reply[i + 2]);
        FUZZ_CHECK(iac == T::kIac && verb >= T::kWill, "reply %u %u %u", iac, verb, option);
        if (verb == T::kWill) {
            FUZZ_CHECK(option == T::kOptionBinary || option == T::kOptionSuppressGoAhead ||
                           option == T::kOptionWindowSize || option == T::kOptionTerminalType,
                       "WILL %u", option);
        }
        if (verb == T::kDo) {
            FUZZ_CHECK(option == T::kOptionBinary || option == T::kOptionSuppressGoAhead ||
                           option == T::kOptionEcho,
                       "DO %u", option);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Fuzz::Input in(bytes, size);
    T::State state;
    uint8_t opening[T::kBeginSize];
    T::begin(state, opening);
    const int pieces = in.byte() & 0x0F;
    std::string data;
    std::string reply;
    for (int p = 0; p < pieces; ++p) {
        const std::string piece = in.chunk();
        Decode(state, reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), &data, &reply);
    }
    CheckReplies(reply);

    // Our terminal's name goes out as printable text only, whatever name it is given.
    uint8_t named[T::kTerminalTypeMax];
    const size_t namedLength = T::encodeTerminalType(state, "xterm\x1b]0;\xff\x07-256color", named);
    FUZZ_CHECK(namedLength <= sizeof named, "terminal type of %zu bytes", namedLength);
    for (size_t i = 4; i + 2 < namedLength; ++i)
        FUZZ_CHECK(named[i] > 32 && named[i] < 127, "terminal type byte %u", named[i]);

    // A round trip with the state the negotiation left: our encoder, and a
    // server's side that decodes as we send.
    const std::string original = in.rest();
    std::string wire;
    for (unsigned char ch : original) {
        uint8_t out[2] = {0, 0};
        const size_t n = T::encode(state, ch, out);
        FUZZ_CHECK(n == 1 || n == 2, "encode gave %zu bytes", n);
        wire.append(reinterpret_cast<const char*>(out), n);
    }
    T::State far;
    T::begin(far, opening);
    far.him[T::kOptionBinary] = T::binaryOut(state) ? T::kYes : T::kNo;
    std::string back;
    std::string farReply;
    const size_t half = wire.size() / 2;
    const auto* w = reinterpret_cast<const uint8_t*>(wire.data());
    Decode(far, w, half, &back, &farReply);
    Decode(far, w + half, wire.size() - half, &back, &farReply);
    FUZZ_CHECK(back == original, "round trip of %zu bytes gave %zu bytes", original.size(),
               back.size());
    FUZZ_CHECK(farReply.empty(), "encoded data read as negotiation");

    // Whatever state the network left, plain data flows again after a
    // bounded stretch.
    const std::string plain(1200, 'x');
    std::string after;
    std::string afterReply;
    Decode(state, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &after,
           &afterReply);
    FUZZ_CHECK(after.find_first_not_of('x') == std::string::npos, "stale byte in plain data");
    FUZZ_CHECK(after.size() + 600 >= plain.size(), "only %zu of %zu plain bytes came through",
               after.size(), plain.size());
    CheckReplies(afterReply);
    return 0;
}
