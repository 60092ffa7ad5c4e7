// The simulated bench and the kit backend that serves it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "backend.h"
#include "sim_internal.h"
#include "usbkit_models.h"
#include "usbkit_sim.h"

namespace usbkit::sim {

Setup Setup::decode(const uint8_t *p)
{
    return Setup{p[0], p[1], static_cast<uint16_t>(p[2] | (p[3] << 8)),
                 static_cast<uint16_t>(p[4] | (p[5] << 8)),
                 static_cast<uint16_t>(p[6] | (p[7] << 8))};
}

std::array<uint8_t, 8> Setup::encode() const
{
    return {request_type,
            request,
            static_cast<uint8_t>(value & 0xFF),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index & 0xFF),
            static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(length & 0xFF),
            static_cast<uint8_t>(length >> 8)};
}

Status DeviceModel::clear_halt(uint8_t) { return kSuccess; }

namespace {

struct Slot {
    int id = 0;
    std::shared_ptr<DeviceModel> model;
    DeviceLayout layout;
    std::atomic<bool> plugged{true};
    std::mutex io;  // one transfer at a time per device
};

struct SimPort : Port {
    explicit SimPort(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
    std::shared_ptr<Slot> slot;
};

// The log capacity RF_SIM_LOG asks for: a decimal count of transfers; unset or not such a
// count gives the default.
size_t configured_log_capacity()
{
    const char *text = std::getenv("RF_SIM_LOG");
    if (text == nullptr || *text < '0' || *text > '9')
        return Bench::kDefaultLogCapacity;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || n > std::numeric_limits<size_t>::max())
        return Bench::kDefaultLogCapacity;
    return static_cast<size_t>(n);
}

}  // namespace

struct Bench::Impl {
    struct ActiveFault {
        Fault fault;
        unsigned seen = 0;
        unsigned applied = 0;
    };

    mutable std::mutex m;
    std::map<int, std::shared_ptr<Slot>> slots;
    std::vector<DriverTag *> listeners;
    std::vector<ActiveFault> faults;
    std::deque<Record> log;
    std::atomic<size_t> log_capacity{configured_log_capacity()};
    uint64_t log_dropped = 0;
    std::set<std::string> presets_applied;
    int next_id = 1;

    std::optional<Fault> take_fault(int device, int pipe)
    {
        std::lock_guard<std::mutex> lock(m);
        for (auto &a : faults) {
            const Fault &f = a.fault;
            if ((f.device != kAnyDevice && f.device != device) ||
                (f.pipe != kAnyPipe && f.pipe != pipe))
                continue;
            if (++a.seen <= f.skip)
                continue;
            if (f.count != 0 && a.applied >= f.count)
                continue;
            ++a.applied;
            return f;
        }
        return std::nullopt;
    }

    void record(Record r)
    {
        std::lock_guard<std::mutex> lock(m);
        log.push_back(std::move(r));
        trim_log();
    }

    // Drops the oldest records beyond the capacity (m held).
    void trim_log()
    {
        const size_t cap = log_capacity.load();
        while (log.size() > cap) {
            log.pop_front();
            ++log_dropped;
        }
    }
};

Bench::Bench() : impl_(new Impl) {}

Bench &Bench::instance()
{
    static Bench *bench = new Bench;  // never destroyed: kit threads may outlive main()
    return *bench;
}

int Bench::plug(std::shared_ptr<DeviceModel> model, std::chrono::milliseconds delay)
{
    auto slot = std::make_shared<Slot>();
    slot->layout = model->layout();
    slot->model = std::move(model);
    std::lock_guard<std::mutex> lock(impl_->m);
    slot->id = impl_->next_id++;
    impl_->slots.emplace(slot->id, slot);
    for (DriverTag *d : impl_->listeners)
        report_arrival(d, static_cast<uintptr_t>(slot->id), std::make_shared<SimPort>(slot), delay);
    return slot->id;
}

bool Bench::unplug(int id)
{
    std::lock_guard<std::mutex> lock(impl_->m);
    auto it = impl_->slots.find(id);
    if (it == impl_->slots.end())
        return false;
    it->second->plugged = false;
    impl_->slots.erase(it);
    for (DriverTag *d : impl_->listeners)
        report_departure(d, static_cast<uintptr_t>(id));
    return true;
}

void Bench::reset()
{
    for (int id : plugged())
        unplug(id);
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->faults.clear();
    impl_->log.clear();
    impl_->log_dropped = 0;
    impl_->log_capacity = configured_log_capacity();
    impl_->presets_applied.clear();
}

std::vector<int> Bench::plugged() const
{
    std::lock_guard<std::mutex> lock(impl_->m);
    std::vector<int> ids;
    for (const auto &s : impl_->slots)
        ids.push_back(s.first);
    return ids;
}

std::shared_ptr<DeviceModel> Bench::model(int id) const
{
    std::lock_guard<std::mutex> lock(impl_->m);
    auto it = impl_->slots.find(id);
    return it == impl_->slots.end() ? nullptr : it->second->model;
}

void Bench::add_fault(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->faults.push_back({fault, 0, 0});
}

void Bench::clear_faults()
{
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->faults.clear();
}

std::vector<Record> Bench::log() const
{
    std::lock_guard<std::mutex> lock(impl_->m);
    return std::vector<Record>(impl_->log.begin(), impl_->log.end());
}

void Bench::clear_log()
{
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->log.clear();
    impl_->log_dropped = 0;
}

void Bench::set_log_capacity(size_t transfers)
{
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->log_capacity = transfers;
    impl_->trim_log();
}

size_t Bench::log_capacity() const { return impl_->log_capacity.load(); }

uint64_t Bench::log_dropped() const
{
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->log_dropped;
}

bool plug_preset(const std::string &name)
{
    Bench &bench = Bench::instance();
    if (name == "board") {
        bench.plug(std::make_shared<BoardModel>());
        return true;
    }
    if (name == "fx2") {
        bench.plug(std::make_shared<Fx2Model>());
        return true;
    }
    if (name == "sensor") {
        bench.plug(std::make_shared<UsbtmcSensorModel>());
        return true;
    }
    return false;
}

bool apply_preset(const std::string &name)
{
    Bench::Impl &impl = Bench::instance().impl();
    {
        std::lock_guard<std::mutex> lock(impl.m);
        if (impl.presets_applied.count(name))
            return true;
        impl.presets_applied.insert(name);
    }
    if (plug_preset(name))
        return true;
    std::lock_guard<std::mutex> lock(impl.m);
    impl.presets_applied.erase(name);
    return false;
}

namespace {

// What a model sees as its bus: replacing itself unplugs its slot and plugs the successor.
class SlotBus final : public Bus {
public:
    explicit SlotBus(int id) : id_(id) {}
    void replace(std::shared_ptr<DeviceModel> successor, std::chrono::milliseconds delay) override
    {
        Bench &bench = Bench::instance();
        bench.unplug(id_);
        if (successor)
            bench.plug(std::move(successor), delay);
    }

private:
    int id_;
};

Slot &slot_of(Port &port) { return *static_cast<SimPort &>(port).slot; }

Record make_record(const Slot &s, Record::Op op, const TransferRequest *r, uint8_t pipe)
{
    Record rec{};
    rec.device = s.id;
    rec.vendor_id = s.layout.descriptor.idVendor;
    rec.product_id = s.layout.descriptor.idProduct;
    rec.op = op;
    rec.pipe = pipe;
    if (r) {
        rec.in = r->in;
        if (r->setup)
            std::copy(r->setup, r->setup + 8, rec.setup.begin());
        rec.requested = r->length;
    }
    return rec;
}

Status sim_start(DriverTag *driver, void **state)
{
    Bench::Impl &impl = Bench::instance().impl();
    std::lock_guard<std::mutex> lock(impl.m);
    impl.listeners.push_back(driver);
    *state = driver;  // set before the reports, which may throw: stop() then takes the listener off
    for (const auto &s : impl.slots)
        report_arrival(driver, static_cast<uintptr_t>(s.first),
                       std::make_shared<SimPort>(s.second));
    return kSuccess;
}

void sim_stop(void *state)
{
    Bench::Impl &impl = Bench::instance().impl();
    std::lock_guard<std::mutex> lock(impl.m);
    auto &l = impl.listeners;
    l.erase(std::remove(l.begin(), l.end(), static_cast<DriverTag *>(state)), l.end());
}

Status sim_describe(Port &port, DeviceLayout &layout)
{
    Slot &s = slot_of(port);
    if (!s.plugged)
        return kDeviceNotFound;
    layout = s.layout;
    return kSuccess;
}

Status sim_open(Port &port, uint32_t) { return slot_of(port).plugged ? kSuccess : kDeviceNotFound; }

void sim_close(Port &) {}

Status sim_transfer(Port &port, TransferRequest &r)
{
    Slot &s = slot_of(port);
    Bench::Impl &impl = Bench::instance().impl();
    Record rec =
        make_record(s, r.type == kPipeControl ? Record::Op::Control : Record::Op::Bulk, &r, r.pipe);
    Status st = kSuccess;
    uint32_t done = 0;
    {
        std::lock_guard<std::mutex> io(s.io);
        if (!r.in && r.data)
            rec.data.assign(r.data, r.data + r.length);
        uint32_t length = r.length;
        std::optional<Fault> fault;
        if (!s.plugged)
            st = kDeviceNotFound;
        else if ((fault = impl.take_fault(s.id, r.pipe))) {
            switch (fault->kind) {
            case FaultKind::Timeout:
                st = kTimeout;
                break;
            case FaultKind::Stall:
                st = kStall;
                break;
            case FaultKind::Fail:
                st = fault->status;
                break;
            case FaultKind::Unplug:
                Bench::instance().unplug(s.id);
                st = kDeviceNotFound;
                break;
            case FaultKind::Short:
                length = std::min(length, fault->length);
                break;
            }
        }
        if (st == kSuccess && (!fault || fault->kind == FaultKind::Short)) {
            SlotBus bus(s.id);
            if (r.type == kPipeControl) {
                Setup setup = Setup::decode(r.setup);
                setup.length = static_cast<uint16_t>(length);
                st = s.model->control(bus, setup, r.data, &done);
            } else {
                st = s.model->bulk(bus, r.pipe, r.data, length, &done);
            }
            done = std::min(done, length);
        }
        if (r.in && r.data)
            rec.data.assign(r.data, r.data + done);
    }
    r.transferred = done;
    rec.status = st;
    impl.record(std::move(rec));
    return st;
}

Status sim_halt(Port &port, uint8_t pipe)
{
    Slot &s = slot_of(port);
    Record rec = make_record(s, Record::Op::Halt, nullptr, pipe);
    rec.status = s.plugged ? kSuccess : kDeviceNotFound;
    Bench::instance().impl().record(rec);
    return rec.status;
}

Status sim_reset_pipe(Port &port, uint8_t pipe)
{
    Slot &s = slot_of(port);
    Record rec = make_record(s, Record::Op::ResetPipe, nullptr, pipe);
    {
        std::lock_guard<std::mutex> io(s.io);
        rec.status = s.plugged ? s.model->clear_halt(pipe) : kDeviceNotFound;
    }
    Bench::instance().impl().record(rec);
    return rec.status;
}

const BackendOps kSimOps = {
    "sim",     sim_start,    sim_stop, sim_describe,   sim_open,
    sim_close, sim_transfer, sim_halt, sim_reset_pipe,
};

}  // namespace
}  // namespace usbkit::sim

const usbkit::BackendOps *usbkit::sim_backend() { return &sim::kSimOps; }
