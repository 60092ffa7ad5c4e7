// Simulated USBTMC power sensor.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model_util.h"
#include "usbkit_models.h"

namespace usbkit::sim {

namespace {

constexpr uint8_t kDevDepMsgOut = 1;
constexpr uint8_t kRequestDevDepMsgIn = 2;
constexpr uint8_t kDevDepMsgIn = 2;
constexpr uint32_t kHeaderBytes = 12;
constexpr size_t kErrorQueueDepth = 10;

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// True when header (any case, optional leading colon) names pattern, whose nodes are written
// with their short form in capitals ("MEASure:POWer?"): each node in short or long form.
bool names(const std::string &header, const char *pattern)
{
    std::string h = upper(header);
    if (!h.empty() && h[0] == ':')
        h.erase(0, 1);
    std::string p = pattern;
    size_t hi = 0, pi = 0;
    for (;;) {
        size_t he = h.find(':', hi), pe = p.find(':', pi);
        std::string hn = h.substr(hi, he == std::string::npos ? std::string::npos : he - hi);
        std::string pn = p.substr(pi, pe == std::string::npos ? std::string::npos : pe - pi);
        std::string shortform;
        for (char c : pn)
            if (!std::islower(static_cast<unsigned char>(c)))
                shortform += c;
        if (hn != upper(pn) && hn != shortform)
            return false;
        if ((he == std::string::npos) != (pe == std::string::npos))
            return false;
        if (he == std::string::npos)
            return true;
        hi = he + 1;
        pi = pe + 1;
    }
}

std::vector<PipeInfo> default_pipes()
{
    return {PipeInfo{0x01, 512, kPipeBulk, kDirectionOut, 0},
            PipeInfo{0x82, 512, kPipeBulk, kDirectionIn, 0},
            PipeInfo{0x83, 8, kPipeInterrupt, kDirectionIn, 1}};
}

}  // namespace

UsbtmcSensorModel::UsbtmcSensorModel() : UsbtmcSensorModel(Options{}) {}

UsbtmcSensorModel::UsbtmcSensorModel(Options options) : options_(std::move(options))
{
    if (options_.pipes.empty())
        options_.pipes = default_pipes();
}

DeviceLayout UsbtmcSensorModel::layout() const
{
    return one_interface_layout(DeviceDescriptor{18, 1, 0x0200, 0, 0, 0, 64, options_.vendor_id,
                                                 options_.product_id, 0x0100, 1, 2, 3, 1},
                                InterfaceDescriptor{9, 4, 0, 0, 0, 0xFE, 0x03, 0x01, 0},
                                options_.pipes);
}

Status UsbtmcSensorModel::control(Bus &, const Setup &, uint8_t *, uint32_t *done)
{
    // The class requests (abort, clear, capabilities) are not modelled.
    *done = 0;
    return kStall;
}

void UsbtmcSensorModel::execute(const std::string &text)
{
    std::string command = text;
    while (!command.empty() && std::isspace(static_cast<unsigned char>(command.back())))
        command.pop_back();
    command.erase(0, command.find_first_not_of(" \t"));
    commands_.push(command);

    const size_t space = command.find_first_of(" \t");
    const std::string header = command.substr(0, space);
    std::string parameter =
        space == std::string::npos ? "" : command.substr(command.find_first_not_of(" \t", space));
    auto reply = [&](const std::string &s) { pending_ += s + "\n"; };
    auto error = [&](const char *e) {
        if (errors_.size() < kErrorQueueDepth)
            errors_.push_back(e);
    };
    auto reset = [&] {
        watts_ = false;
        frequency_ = 50e6;
    };

    char number[64];
    if (names(header, "*IDN?")) {
        reply(options_.identification);
    } else if (names(header, "MEASure:POWer?") || names(header, "READ?") ||
               names(header, "FETCh?")) {
        double value =
            watts_ ? std::pow(10.0, (options_.power_dbm - 30.0) / 10.0) : options_.power_dbm;
        std::snprintf(number, sizeof number, "%+.*E", options_.power_digits, value);
        reply(number);
    } else if (names(header, "UNIT:POWer?")) {
        reply(watts_ ? "W" : "DBM");
    } else if (names(header, "UNIT:POWer")) {
        std::string p = upper(parameter);
        if (p == "DBM" || p == "W")
            watts_ = p == "W";
        else
            error("-224,\"Illegal parameter value\"");
    } else if (names(header, "SENSe:FREQuency?")) {
        std::snprintf(number, sizeof number, "%+.6E", frequency_);
        reply(number);
    } else if (names(header, "SENSe:FREQuency")) {
        char *end = nullptr;
        double f = std::strtod(parameter.c_str(), &end);
        if (parameter.empty() || *end != '\0' || !(f > 0 && f < 1e12))
            error("-224,\"Illegal parameter value\"");
        else
            frequency_ = f;
    } else if (names(header, "*OPC?")) {
        reply("1");
    } else if (names(header, "SYSTem:ERRor?") || names(header, "SYSTem:ERRor:NEXT?")) {
        if (errors_.empty()) {
            reply("0,\"No error\"");
        } else {
            reply(errors_.front());
            errors_.pop_front();
        }
    } else if (names(header, "*RST") || names(header, "SYSTem:PRESet")) {
        reset();
    } else if (names(header, "*CLS")) {
        errors_.clear();
    } else {
        error("-113,\"Undefined header\"");
    }
}

Status UsbtmcSensorModel::answer(uint8_t *data, uint32_t length, uint32_t *done)
{
    if (!request_ || pending_.empty())
        return kTimeout;  // the device holds the read off until it has something to say
    const uint8_t tag = request_->first;
    const uint32_t chunk =
        static_cast<uint32_t>(std::min<size_t>(pending_.size(), request_->second));
    request_.reset();

    AnswerFault fault = AnswerFault::None;
    if (fault_count_ > 0) {
        fault = fault_;
        if (--fault_count_ == 0)
            fault_ = AnswerFault::None;
    }

    std::vector<uint8_t> msg(kHeaderBytes, 0);
    msg[0] = kDevDepMsgIn;
    msg[1] = tag;
    uint32_t size = chunk;
    msg.insert(msg.end(), pending_.begin(), pending_.begin() + chunk);
    pending_.erase(0, chunk);
    msg[8] = pending_.empty() ? 0x01 : 0x00;  // end of message
    switch (fault) {
    case AnswerFault::None:
        break;
    case AnswerFault::ZeroSize:
        size = 0;
        break;
    case AnswerFault::Short:
        break;
    case AnswerFault::SizeBeyondData:
        size = chunk + 40;
        break;
    case AnswerFault::Oversized:
        msg.resize(std::max<size_t>(length, kHeaderBytes), '#');
        size = 4096;
        pending_.clear();
        break;
    case AnswerFault::WrongHeader:
        msg[0] = kDevDepMsgOut;
        msg[1] = static_cast<uint8_t>(tag + 1);
        break;
    }
    msg[2] = static_cast<uint8_t>(~msg[1]);
    put_le32(&msg[4], size);
    if (fault == AnswerFault::Short)
        msg.resize(8);
    else if (fault != AnswerFault::Oversized)
        msg.resize((msg.size() + 3) / 4 * 4, 0);

    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(msg.size(), length));
    std::memcpy(data, msg.data(), n);
    *done = n;
    if (msg.size() > length) {
        pending_.clear();
        return kDataOverrun;
    }
    return kSuccess;
}

Status UsbtmcSensorModel::bulk(Bus &, uint8_t ep, uint8_t *data, uint32_t length, uint32_t *done)
{
    std::lock_guard<std::mutex> lock(m_);
    *done = 0;
    const auto pipe = std::find_if(options_.pipes.begin(), options_.pipes.end(),
                                   [ep](const PipeInfo &p) { return p.number == ep; });
    if (pipe == options_.pipes.end())
        return kStall;
    if (pipe->type != kPipeBulk)
        return kTimeout;  // the interrupt pipe reports no events
    if (pipe->direction == kDirectionIn)
        return answer(data, length, done);

    auto bad = [&] {
        ++bad_;
        return kStall;
    };
    if (length < kHeaderBytes)
        return bad();
    const uint8_t msg_id = data[0], tag = data[1];
    if (tag == 0 || data[2] != static_cast<uint8_t>(~tag) || data[3] != 0 || data[10] != 0 ||
        data[11] != 0)
        return bad();
    const uint32_t size = le32(data + 4);
    const uint8_t attributes = data[8];
    if (msg_id == kDevDepMsgOut) {
        if (data[9] != 0 || (attributes & ~1u) != 0 || length % 4 != 0 ||
            size > length - kHeaderBytes || length - kHeaderBytes - size > 3)
            return bad();
        for (uint32_t i = kHeaderBytes + size; i < length; ++i)
            if (data[i] != 0)
                return bad();
        tags_.push(tag);
        partial_.append(reinterpret_cast<const char *>(data + kHeaderBytes), size);
        if (attributes & 1) {
            std::string text;
            text.swap(partial_);
            execute(text);
        }
    } else if (msg_id == kRequestDevDepMsgIn) {
        // No terminating character: the sensor does not offer it.
        if (length != kHeaderBytes || size == 0 || attributes != 0 || data[9] != 0)
            return bad();
        tags_.push(tag);
        request_ = std::make_pair(tag, size);
    } else {
        return bad();
    }
    *done = length;
    return kSuccess;
}

void UsbtmcSensorModel::set_power_dbm(double dbm)
{
    std::lock_guard<std::mutex> lock(m_);
    options_.power_dbm = dbm;
}

void UsbtmcSensorModel::inject(AnswerFault fault, unsigned count)
{
    std::lock_guard<std::mutex> lock(m_);
    fault_ = fault;
    fault_count_ = fault == AnswerFault::None ? 0 : count;
}

std::vector<std::string> UsbtmcSensorModel::commands() const
{
    std::lock_guard<std::mutex> lock(m_);
    return commands_.items();
}

std::vector<uint8_t> UsbtmcSensorModel::tags() const
{
    std::lock_guard<std::mutex> lock(m_);
    return tags_.items();
}

unsigned UsbtmcSensorModel::bad_messages() const
{
    std::lock_guard<std::mutex> lock(m_);
    return bad_;
}

std::string UsbtmcSensorModel::power_unit() const
{
    std::lock_guard<std::mutex> lock(m_);
    return watts_ ? "W" : "DBM";
}

double UsbtmcSensorModel::frequency_hz() const
{
    std::lock_guard<std::mutex> lock(m_);
    return frequency_;
}

}  // namespace usbkit::sim
