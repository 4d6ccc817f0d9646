#include "kermit_peer.h"

#include "platform/sim/sim.h"

namespace kpeer {

namespace {

char ToChar(int x) { return static_cast<char>(x + 32); }
int UnChar(char c) { return static_cast<unsigned char>(c) - 32; }
int Next(int n) { return (n + 1) % 64; }
int Previous(int n) { return n == 0 ? 63 : n - 1; }

bool Usable(char q, char ctl) {
    const unsigned char u = static_cast<unsigned char>(q);
    return u >= 33 && !((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) && q != ctl;
}

}  // namespace

Prefixes Agreed(const std::string& senders, const std::string& receivers) {
    Prefixes p = FromInit(receivers);
    p.bin = 0;
    const char qs = senders.size() >= 7 ? senders[6] : 'N';
    const char qr = receivers.size() >= 7 ? receivers[6] : 'N';
    if (Usable(qr, p.ctl)) {
        p.bin = qr;
    } else if (qr == 'Y' && Usable(qs, p.ctl)) {
        p.bin = qs;
    }
    if (senders.size() < 9 || senders[8] != p.repeat) p.repeat = 0;
    return p;
}

Prefixes FromInit(const std::string& init) {
    Prefixes p;
    if (init.size() >= 6) p.ctl = init[5];
    if (init.size() >= 7) {
        const char q = init[6] == 'Y' ? '&' : init[6];
        if (Usable(q, p.ctl)) p.bin = q;
    }
    if (init.size() >= 9 && init[8] != ' ') p.repeat = init[8];
    if (p.bin != 0 && p.bin == p.repeat) p.bin = 0;
    return p;
}

namespace {

std::string EncodeOne(unsigned char b, const Prefixes& p) {
    std::string out;
    const unsigned char b7 = b & 0x7F;
    if (p.bin != 0 && (b & 0x80) != 0) {
        out += p.bin;
        b = b7;
    }
    if (b7 < 32 || b7 == 127) {
        out += p.ctl;
        b ^= 64;
    } else if (b7 == static_cast<unsigned char>(p.ctl) ||
               (p.bin != 0 && b7 == static_cast<unsigned char>(p.bin)) ||
               (p.repeat != 0 && b7 == static_cast<unsigned char>(p.repeat))) {
        out += p.ctl;
    }
    out += static_cast<char>(b);
    return out;
}

}  // namespace

char CheckChar(const std::string& lenToData) {
    unsigned sum = 0;
    for (unsigned char c : lenToData) sum += c;
    sum &= 0xFF;
    return ToChar(static_cast<int>((sum + ((sum & 0xC0) >> 6)) & 0x3F));
}

uint16_t Crc16(const std::string& bytes) {
    uint16_t crc = 0;
    for (unsigned char c : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = ((crc ^ c) & 1) != 0;
            crc = static_cast<uint16_t>(crc >> 1);
            if (low) crc ^= 0x8408;
            c = static_cast<unsigned char>(c >> 1);
        }
    }
    return crc;
}

std::string CheckChars(const std::string& lenToData, int check) {
    if (check == 1) return std::string(1, CheckChar(lenToData));
    if (check == 2) {
        unsigned sum = 0;
        for (unsigned char c : lenToData) sum += c;
        sum &= 0xFFF;
        return std::string{ToChar(static_cast<int>(sum >> 6)), ToChar(static_cast<int>(sum & 63))};
    }
    const uint16_t crc = Crc16(lenToData);
    return std::string{ToChar((crc >> 12) & 15), ToChar((crc >> 6) & 63), ToChar(crc & 63)};
}

std::string FrameWith(char type, int seq, const std::string& data, int check, bool longForm,
                      char eol) {
    std::string body;
    const int n = static_cast<int>(data.size());
    if (longForm && n + 2 + check > 94) {
        std::string head;
        head += ToChar(0);
        head += ToChar(seq);
        head += type;
        head += ToChar((n + check) / 95);
        head += ToChar((n + check) % 95);
        body = head + CheckChar(head) + data;
    } else {
        body += ToChar(n + 2 + check);
        body += ToChar(seq);
        body += type;
        body += data;
    }
    return std::string(1, kSoh) + body + CheckChars(body, check) + eol;
}

std::vector<Packet> LinkSplitter::feed(const std::string& bytes) {
    for (char c : bytes) pending_ += stripParity ? static_cast<char>(c & 0x7F) : c;
    std::vector<Packet> out;
    for (;;) {
        const size_t mark = pending_.find(kSoh);
        if (mark == std::string::npos) {
            pending_.clear();
            break;
        }
        pending_.erase(0, mark);
        if (pending_.size() < 4) break;
        const int len = UnChar(pending_[1]);
        const char type = pending_[3];
        const int c = type == 'S' ? 1 : check;
        size_t dataAt = 4;
        int count = len - 2 - c;
        if (len == 0) {
            if (pending_.size() < 7) break;
            const std::string head = pending_.substr(1, 5);
            if (CheckChar(head) != pending_[6]) {
                pending_.erase(0, 1);
                continue;
            }
            count = UnChar(pending_[4]) * 95 + UnChar(pending_[5]) - c;
            dataAt = 7;
        }
        if (count < 0) {
            pending_.erase(0, 1);
            continue;
        }
        const size_t end = dataAt + static_cast<size_t>(count) + static_cast<size_t>(c);
        if (pending_.size() < end) break;
        Packet p;
        p.seq = UnChar(pending_[2]);
        p.type = type;
        p.data = pending_.substr(dataAt, static_cast<size_t>(count));
        const std::string body = pending_.substr(1, dataAt - 1 + static_cast<size_t>(count));
        if (CheckChars(body, c) != pending_.substr(end - static_cast<size_t>(c), static_cast<size_t>(c))) {
            p.type = '?';
        }
        out.push_back(p);
        pending_.erase(0, end);
    }
    return out;
}

std::string Frame(char type, int seq, const std::string& data, char eol) {
    std::string body;
    body += ToChar(static_cast<int>(data.size()) + 3);
    body += ToChar(seq);
    body += type;
    body += data;
    return std::string(1, kSoh) + body + CheckChar(body) + eol;
}

std::vector<Packet> Splitter::feed(const std::string& bytes) {
    for (char c : bytes) pending_ += strip_ ? static_cast<char>(c & 0x7F) : c;
    std::vector<Packet> out;
    for (;;) {
        const size_t mark = pending_.find(kSoh);
        if (mark == std::string::npos) {
            pending_.clear();
            break;
        }
        pending_.erase(0, mark);
        if (pending_.size() < 2) break;
        const int len = UnChar(pending_[1]);
        if (len < 3) {
            pending_.erase(0, 1);
            continue;
        }
        if (pending_.size() < static_cast<size_t>(len) + 2) break;
        Packet p;
        p.seq = UnChar(pending_[2]);
        p.type = pending_[3];
        p.data = pending_.substr(4, static_cast<size_t>(len) - 3);
        const std::string body = pending_.substr(1, static_cast<size_t>(len));
        if (CheckChar(body) != pending_[static_cast<size_t>(len) + 1]) p.type = '?';
        out.push_back(p);
        pending_.erase(0, static_cast<size_t>(len) + 2);
    }
    return out;
}

std::vector<std::string> EncodeFields(const std::string& bytes, const Prefixes& p, size_t maxData) {
    std::vector<std::string> fields;
    std::string field;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t run = 1;
        while (p.repeat != 0 && i + run < bytes.size() && bytes[i + run] == bytes[i] && run < 94) {
            ++run;
        }
        std::string unit;
        const std::string one = EncodeOne(static_cast<unsigned char>(bytes[i]), p);
        if (run >= 3) {
            unit = std::string(1, p.repeat) + ToChar(static_cast<int>(run)) + one;
        } else {
            run = 1;
            unit = one;
        }
        if (field.size() + unit.size() > maxData) {
            fields.push_back(field);
            field.clear();
        }
        field += unit;
        i += run;
    }
    if (!field.empty()) fields.push_back(field);
    return fields;
}

std::string Decode(const std::string& data, const Prefixes& p) {
    std::string out;
    size_t i = 0;
    auto at = [&data](size_t k) { return k < data.size() ? data[k] : '\0'; };
    while (i < data.size()) {
        char c = data[i++];
        int count = 1;
        if (p.repeat != 0 && c == p.repeat) {
            count = UnChar(at(i++));
            c = at(i++);
        }
        int b8 = 0;
        if (p.bin != 0 && c == p.bin) {
            b8 = 0x80;
            c = at(i++);
        }
        if (c == p.ctl) {
            c = at(i++);
            const int low = c & 0x7F;
            if ((low >= 0x40 && low <= 0x5F) || low == 0x3F) c = static_cast<char>(c ^ 64);
        }
        out.append(static_cast<size_t>(count), static_cast<char>(c | b8));
    }
    return out;
}

void Receiver::attach() {
    splitter_ = Splitter(stripParity);
    Sim::setPeer([this] {
        for (const Packet& p : splitter_.feed(Sim::lineTake())) handle(p);
    });
}

void Receiver::handle(const Packet& p) {
    const int n = static_cast<int>(packets.size());
    packets.push_back(p);
    const Reply reply = script ? script(p, n) : Reply::kAnswer;
    if (p.type == '?') return;  // a damaged packet is never answered
    switch (reply) {
        case Reply::kSilent: return;
        case Reply::kNak: Sim::lineSend(Frame('N', p.seq, "")); return;
        case Reply::kError: Sim::lineSend(Frame('E', p.seq, errorText)); return;
        case Reply::kWrongType: Sim::lineSend(Frame('Q', p.seq, "")); return;
        case Reply::kRaw: Sim::lineSend(raw); return;
        case Reply::kAnswer:
        case Reply::kNakNext: break;
    }
    if (p.seq == expected_) {
        if (p.type == 'S') {
            prefixes = Agreed(p.data, initData);
        } else if (p.type == 'F') {
            current_ = p.data;
            names.push_back(p.data);
            files[current_] = "";
        } else if (p.type == 'D') {
            files[current_] += Decode(p.data, prefixes);
        }
        expected_ = Next(expected_);
    } else if (p.seq != Previous(expected_)) {
        return;  // out of order: no answer, the program sends again
    }
    if (reply == Reply::kNakNext) {
        Sim::lineSend(Frame('N', Next(p.seq), ""));
    } else {
        Sim::lineSend(Frame('Y', p.seq, p.type == 'S' ? initData : ""));
    }
}

void Sender::attach() {
    splitter_ = Splitter(stripParity);
    plan.clear();
    plan.push_back(Packet{'S', 0, initData});
    if (replace.count(0) != 0) plan[0] = replace[0];
    index = 0;
    Sim::setPeer([this] {
        for (const Packet& p : splitter_.feed(Sim::lineTake())) {
            answers.push_back(p);
            answerTicks.push_back(Sim::ticks());
            if (finished) continue;
            const int seq = plan[index].seq;
            const bool ack = (p.type == 'Y' && p.seq == seq) || (p.type == 'N' && p.seq == Next(seq));
            if (ack) {
                if (index == 0 && plan.size() == 1) build(p.data);
                if (++index >= plan.size()) {
                    finished = true;
                    continue;
                }
                send();
            } else if (p.type == 'N' && p.seq == seq) {
                send();
            }
        }
        if (!finished && Sim::ticks() - lastSend_ >= timeoutTicks) send();
    });
    send();
}

void Sender::build(const std::string& ackData) {
    const Prefixes p = FromInit(ackData);
    int seq = 1;
    auto add = [this, &seq](char type, const std::string& data) {
        plan.push_back(Packet{type, seq, data});
        seq = Next(seq);
    };
    for (const auto& [name, content] : batch) {
        add('F', name);
        for (const std::string& field : EncodeFields(content, p)) add('D', field);
        add('Z', "");
    }
    add('B', "");
    for (const auto& [i, packet] : replace) {
        if (i > 0 && i < plan.size()) plan[i] = packet;
    }
}

void Sender::send() {
    lastSend_ = Sim::ticks();
    lastSendTick = lastSend_;
    const Packet& p = plan[index];
    std::string wire = Frame(p.type, p.seq, p.data);
    const int n = sends_[index]++;
    if (script && !script(index, n, wire)) return;
    sentWire.push_back(wire);
    Sim::lineSend(wire);
}

}  // namespace kpeer
