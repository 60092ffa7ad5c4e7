// usbkit_models.h - simulated devices: the measurement board's USB side (the FX2 controller
// before its firmware runs, and the board once its firmware answers) and the USBTMC power
// sensor.
#ifndef USBKIT_MODELS_H
#define USBKIT_MODELS_H

#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "usbkit_sim.h"

namespace usbkit::sim {

// The text our loader firmware carries in its code. The FX2 model recognises a freshly
// downloaded loader by it.
constexpr char kLoaderSignature[] = "rfcore fx2 loader";

// What the FX2's CPU runs after a release.
enum class Fx2Program {
    None,      // nothing was downloaded yet
    Loader,    // the loader: vendor request 0xA3 writes and reads memory
    Firmware,  // anything else: the board firmware, which re-enumerates
};

// The FX2 (vendor 0x04B4, product 0x8613) with its boot ROM:
//  - 0x40/0xA0 writes its 8 KB internal RAM (0x0000-0x1FFF) and the scratch RAM
//    (0xE000-0xE1FF); a one-byte write to CPUCS (0xE600) holds (bit 0 set) or releases the
//    CPU. Bytes aimed elsewhere are dropped, as on the chip, and counted. 0xC0/0xA0 reads back.
//  - the CPU starts held. On release, what was written during the hold decides the program:
//    RAM holding kLoaderSignature starts the loader; other writes start the board firmware,
//    and the device leaves the bus and comes back after renumerate_delay as the successor
//    (by default a BoardModel); no writes resume the previous program.
//  - with the loader running, 0x40/0xA3 writes memory at wValue (external memory from 0x2000
//    up; register space from 0xE200 up is dropped) and 0xC0/0xA3 reads it. Otherwise 0xA3,
//    and every other request, stalls.
class Fx2Model : public DeviceModel {
public:
    struct Options {
        uint16_t product_id = 0x8613;
        std::function<std::shared_ptr<DeviceModel>()> successor;  // default: a BoardModel
        std::chrono::milliseconds renumerate_delay{5};
    };
    struct CpuEvent {
        bool hold;
        Fx2Program program;  // started by a release
    };

    Fx2Model();
    explicit Fx2Model(Options options);

    DeviceLayout layout() const override;
    Status control(Bus &bus, const Setup &setup, uint8_t *data, uint32_t *done) override;
    Status bulk(Bus &bus, uint8_t endpoint, uint8_t *data, uint32_t length, uint32_t *done) override;

    // Memory as the chip holds it (internal, scratch and external), from address on.
    std::vector<uint8_t> memory(uint32_t address, uint32_t length) const;
    bool held() const;
    Fx2Program running() const;
    std::vector<CpuEvent> cpu_events() const;
    uint32_t dropped_bytes() const;
    // The device it became when the board firmware started; null before.
    std::shared_ptr<DeviceModel> successor() const;

private:
    bool on_chip(uint32_t address) const;
    void write_cpucs(Bus &bus, uint8_t value);
    bool loader_was_downloaded() const;

    Options options_;
    mutable std::mutex m_;
    std::vector<uint8_t> mem_;
    std::bitset<0x2000> fresh_;  // internal RAM bytes written during the current hold
    bool held_ = true;
    Fx2Program loaded_ = Fx2Program::None;
    Fx2Program running_ = Fx2Program::None;
    History<CpuEvent> events_;
    uint32_t dropped_ = 0;
    std::shared_ptr<DeviceModel> successor_;
};

// The measurement board with its firmware (vendor 0x04B4, product 0x1004), bulk endpoints
// 0x01 out, 0x81 in, 0x02 out, 0x84 in, 0x86 in:
//  - 0x02: 8 bytes write a register (address, value; little-endian 32-bit words); 4 bytes
//    request a read of the register at that address, answered on 0x84; other multiples of 4
//    are block writes (kept for inspection); any other length stalls.
//  - 0x84: the requested register value (4 bytes); without a request the read times out.
//  - 0x01: a command; 'R' (0x52) first asks for the firmware revision, answered on 0x81 as
//    7 characters. 0x81 without a request times out.
//  - 0x86: FIFO data: the words pushed by push_fifo, then a 32-bit counter counting up from 0.
//    A jammed FIFO times out every read until it has seen the given number of recovery
//    sequences (ended by writing 4 to register 0x5C).
//  - stall(endpoint) makes an endpoint answer with a stall until its halt is cleared.
class BoardModel : public DeviceModel {
public:
    struct Options {
        uint16_t product_id = 0x1004;
        std::string revision = "1.04.02";  // 7 characters
    };

    BoardModel();
    explicit BoardModel(Options options);

    DeviceLayout layout() const override;
    Status control(Bus &bus, const Setup &setup, uint8_t *data, uint32_t *done) override;
    Status bulk(Bus &bus, uint8_t endpoint, uint8_t *data, uint32_t length, uint32_t *done) override;
    Status clear_halt(uint8_t endpoint) override;

    uint32_t reg(uint32_t address) const;
    void set_reg(uint32_t address, uint32_t value);
    std::vector<std::pair<uint32_t, uint32_t>> register_writes() const;
    std::vector<std::vector<uint8_t>> block_writes() const;

    void push_fifo(const std::vector<uint32_t> &words);
    // recoveries < 0: the FIFO never recovers.
    void jam_fifo(int recoveries);
    bool fifo_jammed() const;

    void stall(uint8_t endpoint);
    std::vector<uint8_t> cleared_halts() const;

private:
    Status fifo_read(uint8_t *data, uint32_t length, uint32_t *done);

    Options options_;
    mutable std::mutex m_;
    std::map<uint32_t, uint32_t> registers_;
    History<std::pair<uint32_t, uint32_t>> writes_;
    History<std::vector<uint8_t>> blocks_;
    bool read_pending_ = false;
    uint32_t read_address_ = 0;
    bool revision_pending_ = false;
    std::deque<uint8_t> fifo_;
    uint32_t counter_ = 0;
    bool jammed_ = false;
    int recoveries_needed_ = 0;
    std::set<uint8_t> stalled_;
    History<uint8_t> cleared_;
};

// ---------------------------------------------------------------------------------------------
// USBTMC power sensor

// Identity of the simulated power sensor.
constexpr uint16_t kSensorVendor = 0x1209;
constexpr uint16_t kSensorProduct = 0x1001;

// What the sensor does to the answer messages it sends (DEV_DEP_MSG_IN), besides its normal
// behaviour. Time-outs and stalls of its pipes come from the bench's faults.
enum class AnswerFault {
    None,
    ZeroSize,        // TransferSize says 0; the answer's bytes follow anyway
    Short,           // the transfer ends after 8 bytes, inside the header
    SizeBeyondData,  // TransferSize counts 40 bytes more than follow
    Oversized,       // the answer fills the host's whole read, TransferSize says 4096
    WrongHeader,     // MsgID 1 and a bTag that does not match the request
};

// A USB Test and Measurement Class power sensor (interface class 0xFE, subclass 3,
// protocol 1) that executes SCPI commands. Bulk-out pipes take USBTMC messages:
// DEV_DEP_MSG_OUT (MsgID 1) carries command text, which runs when a message with the
// end-of-message bit completes it; REQUEST_DEV_DEP_MSG_IN (MsgID 2) asks for up to
// TransferSize answer bytes, which the next read on a bulk-in pipe returns as one
// DEV_DEP_MSG_IN message (header, data, zero bytes up to a multiple of 4). A message with a
// malformed header (bTag 0, bTag inverse wrong, reserved bytes set, TransferSize beyond the
// transfer, padding to a multiple of 4 missing or not zero) or an unknown MsgID stalls and is
// counted. A read without a request, or with no answer pending, times out; an answer
// message longer than the read overruns it (kDataOverrun) and is dropped.
//
// SCPI: one command per message, keywords in short or long form in any case, a trailing line
// end ignored. Queries queue their answer followed by "\n":
//   *IDN?                          the identification
//   MEASure:POWer? READ? FETCh?    the power in the unit set, as "%+.*E" with power_digits
//   UNIT:POWer DBM|W, UNIT:POWer?  the power unit
//   SENSe:FREQuency <Hz>, SENSe:FREQuency?   the frequency of the calibration factor
//   *OPC?                          1
//   SYSTem:ERRor?                  the oldest error ("0,\"No error\"" when none)
//   *RST, SYSTem:PRESet            unit dBm, frequency 50 MHz; *CLS clears the errors
// Anything else queues the error -113,"Undefined header" (or -224,"Illegal parameter value"
// for a bad parameter); a query among them gets no answer.
class UsbtmcSensorModel : public DeviceModel {
public:
    struct Options {
        uint16_t vendor_id = kSensorVendor;
        uint16_t product_id = kSensorProduct;
        std::string identification = "RFCORE,SIM-PWR,000001,1.00";
        double power_dbm = -12.5;
        int power_digits = 5;  // "-1.25000E+01"
        // Pipes of the interface: bulk out 0x01, bulk in 0x82, interrupt in 0x83 by default.
        std::vector<PipeInfo> pipes;
    };

    UsbtmcSensorModel();
    explicit UsbtmcSensorModel(Options options);

    DeviceLayout layout() const override;
    Status control(Bus &bus, const Setup &setup, uint8_t *data, uint32_t *done) override;
    Status bulk(Bus &bus, uint8_t endpoint, uint8_t *data, uint32_t length, uint32_t *done) override;

    void set_power_dbm(double dbm);
    // The next `count` answers get the fault.
    void inject(AnswerFault fault, unsigned count = 1);

    // Commands executed, in order, as received (without the trailing line end). These
    // histories, like the board's, hold the last Bench::log_capacity() entries.
    std::vector<std::string> commands() const;
    // bTag of every well-formed message received, in order.
    std::vector<uint8_t> tags() const;
    // Malformed messages received.
    unsigned bad_messages() const;
    std::string power_unit() const;  // "DBM" or "W"
    double frequency_hz() const;

private:
    void execute(const std::string &command);
    Status answer(uint8_t *data, uint32_t length, uint32_t *done);

    Options options_;
    mutable std::mutex m_;
    std::string partial_;  // command text awaiting its end of message
    std::string pending_;  // answer bytes not yet read
    std::optional<std::pair<uint8_t, uint32_t>> request_;  // bTag and TransferSize asked for
    std::deque<std::string> errors_;
    History<std::string> commands_;
    History<uint8_t> tags_;
    unsigned bad_ = 0;
    AnswerFault fault_ = AnswerFault::None;
    unsigned fault_count_ = 0;
    bool watts_ = false;
    double frequency_ = 50e6;
};

}  // namespace usbkit::sim

#endif
