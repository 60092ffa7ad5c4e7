// Simulated FX2 controller and measurement board.
#include <algorithm>
#include <cstring>

#include "model_util.h"
#include "usbkit_models.h"

namespace usbkit::sim {

namespace {

constexpr uint16_t kBoardVendor = 0x04B4;
constexpr uint32_t kCpucs = 0xE600;
constexpr uint32_t kInternalEnd = 0x2000;
constexpr uint32_t kScratchStart = 0xE000;
constexpr uint32_t kScratchEnd = 0xE200;  // registers from here up
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kFirmwareLoad = 0xA0;
constexpr uint8_t kLoaderMemory = 0xA3;

DeviceLayout vendor_layout(uint16_t product, uint16_t bcd_device, std::vector<PipeInfo> pipes)
{
    return one_interface_layout(
        DeviceDescriptor{18, 1, 0x0200, 0, 0, 0, 64, kBoardVendor, product, bcd_device, 0, 0, 0, 1},
        InterfaceDescriptor{9, 4, 0, 0, 0, 0xFF, 0, 0, 0}, std::move(pipes));
}

PipeInfo bulk_pipe(uint8_t address)
{
    return PipeInfo{address, 512, kPipeBulk, (address & 0x80) ? kDirectionIn : kDirectionOut, 0};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FX2

Fx2Model::Fx2Model() : Fx2Model(Options{}) {}

Fx2Model::Fx2Model(Options options) : options_(std::move(options)), mem_(0x10000, 0) {}

DeviceLayout Fx2Model::layout() const { return vendor_layout(options_.product_id, 0xA001, {}); }

bool Fx2Model::on_chip(uint32_t a) const
{
    return a < kInternalEnd || (a >= kScratchStart && a < kScratchEnd);
}

bool Fx2Model::loader_was_downloaded() const
{
    const size_t n = sizeof kLoaderSignature - 1;
    for (size_t at = 0; at + n <= kInternalEnd; ++at) {
        if (std::memcmp(&mem_[at], kLoaderSignature, n) != 0)
            continue;
        bool all_fresh = true;
        for (size_t i = 0; i < n && all_fresh; ++i)
            all_fresh = fresh_[at + i];
        if (all_fresh)
            return true;
    }
    return false;
}

void Fx2Model::write_cpucs(Bus &bus, uint8_t value)
{
    bool hold = (value & 1) != 0;
    if (hold == held_)
        return;
    held_ = hold;
    if (hold) {
        running_ = Fx2Program::None;
        fresh_.reset();
        events_.push({true, Fx2Program::None});
        return;
    }
    if (fresh_.any())
        loaded_ = loader_was_downloaded() ? Fx2Program::Loader : Fx2Program::Firmware;
    running_ = loaded_;
    events_.push({false, running_});
    if (running_ == Fx2Program::Firmware) {
        successor_ = options_.successor ? options_.successor() : std::make_shared<BoardModel>();
        bus.replace(successor_, options_.renumerate_delay);
    }
}

Status Fx2Model::control(Bus &bus, const Setup &s, uint8_t *data, uint32_t *done)
{
    std::lock_guard<std::mutex> lock(m_);
    *done = 0;
    const bool loader_request = s.request == kLoaderMemory;
    if (s.request != kFirmwareLoad && !loader_request)
        return kStall;
    if (s.request_type != kVendorOut && s.request_type != kVendorIn)
        return kStall;
    if (loader_request && (held_ || running_ != Fx2Program::Loader))
        return kStall;

    if (s.request_type == kVendorIn) {
        for (uint32_t i = 0; i < s.length; ++i) {
            uint32_t a = s.value + i;
            bool readable = loader_request ? a < kScratchEnd : on_chip(a);
            data[i] = readable ? mem_[a] : 0;
        }
        *done = s.length;
        return kSuccess;
    }
    if (!loader_request && s.value == kCpucs && s.length == 1) {
        *done = 1;
        write_cpucs(bus, data[0]);
        return kSuccess;
    }
    for (uint32_t i = 0; i < s.length; ++i) {
        uint32_t a = s.value + i;
        bool writable = loader_request ? a < kScratchEnd : on_chip(a);
        if (!writable) {
            ++dropped_;
            continue;
        }
        mem_[a] = data[i];
        if (a < kInternalEnd && held_)
            fresh_.set(a);
    }
    *done = s.length;
    return kSuccess;
}

Status Fx2Model::bulk(Bus &, uint8_t, uint8_t *, uint32_t, uint32_t *done)
{
    *done = 0;
    return kStall;
}

std::vector<uint8_t> Fx2Model::memory(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> lock(m_);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < length && address + i < mem_.size(); ++i)
        out.push_back(mem_[address + i]);
    return out;
}

bool Fx2Model::held() const
{
    std::lock_guard<std::mutex> lock(m_);
    return held_;
}

Fx2Program Fx2Model::running() const
{
    std::lock_guard<std::mutex> lock(m_);
    return running_;
}

std::vector<Fx2Model::CpuEvent> Fx2Model::cpu_events() const
{
    std::lock_guard<std::mutex> lock(m_);
    return events_.items();
}

uint32_t Fx2Model::dropped_bytes() const
{
    std::lock_guard<std::mutex> lock(m_);
    return dropped_;
}

std::shared_ptr<DeviceModel> Fx2Model::successor() const
{
    std::lock_guard<std::mutex> lock(m_);
    return successor_;
}

// ---------------------------------------------------------------------------------------------
// Board

BoardModel::BoardModel() : BoardModel(Options{}) {}

BoardModel::BoardModel(Options options) : options_(std::move(options)) {}

DeviceLayout BoardModel::layout() const
{
    return vendor_layout(
        options_.product_id, 0x0001,
        {bulk_pipe(0x01), bulk_pipe(0x81), bulk_pipe(0x02), bulk_pipe(0x84), bulk_pipe(0x86)});
}

Status BoardModel::control(Bus &, const Setup &, uint8_t *, uint32_t *done)
{
    *done = 0;
    return kStall;
}

Status BoardModel::fifo_read(uint8_t *data, uint32_t length, uint32_t *done)
{
    if (jammed_)
        return kTimeout;
    uint32_t i = 0;
    for (; i < length && !fifo_.empty(); ++i) {
        data[i] = fifo_.front();
        fifo_.pop_front();
    }
    // Then the counter, whole words straight into the buffer; the rest of a word cut by the
    // end of the read waits for the next one.
    for (; i + 4 <= length; i += 4)
        put_le32(data + i, counter_++);
    if (i < length) {
        uint8_t w[4];
        put_le32(w, counter_++);
        const uint32_t n = length - i;
        std::copy(w, w + n, data + i);
        fifo_.insert(fifo_.end(), w + n, w + 4);
    }
    *done = length;
    return kSuccess;
}

Status BoardModel::bulk(Bus &, uint8_t ep, uint8_t *data, uint32_t length, uint32_t *done)
{
    std::lock_guard<std::mutex> lock(m_);
    *done = 0;
    if (stalled_.count(ep))
        return kStall;
    switch (ep) {
    case 0x02:
        if (length == 8) {
            uint32_t a = le32(data), v = le32(data + 4);
            registers_[a] = v;
            writes_.push({a, v});
            if (a == 0x5C && v == 4 && jammed_ && recoveries_needed_ > 0 &&
                --recoveries_needed_ == 0)
                jammed_ = false;
        } else if (length == 4) {
            read_pending_ = true;
            read_address_ = le32(data);
        } else if (length % 4 == 0) {
            blocks_.push(std::vector<uint8_t>(data, data + length));
        } else {
            return kStall;
        }
        *done = length;
        return kSuccess;
    case 0x84: {
        if (!read_pending_)
            return kTimeout;
        if (length < 4)
            return kDataOverrun;
        read_pending_ = false;
        auto it = registers_.find(read_address_);
        put_le32(data, it == registers_.end() ? 0 : it->second);
        *done = 4;
        return kSuccess;
    }
    case 0x01:
        if (length >= 1 && data[0] == 'R')
            revision_pending_ = true;
        *done = length;
        return kSuccess;
    case 0x81: {
        if (!revision_pending_)
            return kTimeout;
        if (length < 7)
            return kDataOverrun;
        revision_pending_ = false;
        std::string r = options_.revision;
        r.resize(7, ' ');
        std::memcpy(data, r.data(), 7);
        *done = 7;
        return kSuccess;
    }
    case 0x86:
        return fifo_read(data, length, done);
    default:
        return kStall;
    }
}

Status BoardModel::clear_halt(uint8_t ep)
{
    std::lock_guard<std::mutex> lock(m_);
    stalled_.erase(ep);
    cleared_.push(ep);
    return kSuccess;
}

uint32_t BoardModel::reg(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_);
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

void BoardModel::set_reg(uint32_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_);
    registers_[address] = value;
}

std::vector<std::pair<uint32_t, uint32_t>> BoardModel::register_writes() const
{
    std::lock_guard<std::mutex> lock(m_);
    return writes_.items();
}

std::vector<std::vector<uint8_t>> BoardModel::block_writes() const
{
    std::lock_guard<std::mutex> lock(m_);
    return blocks_.items();
}

void BoardModel::push_fifo(const std::vector<uint32_t> &words)
{
    std::lock_guard<std::mutex> lock(m_);
    for (uint32_t w : words) {
        uint8_t b[4];
        put_le32(b, w);
        fifo_.insert(fifo_.end(), b, b + 4);
    }
}

void BoardModel::jam_fifo(int recoveries)
{
    std::lock_guard<std::mutex> lock(m_);
    jammed_ = recoveries != 0;
    recoveries_needed_ = recoveries;
}

bool BoardModel::fifo_jammed() const
{
    std::lock_guard<std::mutex> lock(m_);
    return jammed_;
}

void BoardModel::stall(uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(m_);
    stalled_.insert(endpoint);
}

std::vector<uint8_t> BoardModel::cleared_halts() const
{
    std::lock_guard<std::mutex> lock(m_);
    return cleared_.items();
}

}  // namespace usbkit::sim
