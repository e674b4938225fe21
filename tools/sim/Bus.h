#pragma once

// Every controller on the simulated RS-485 line. A whole request frame goes to the controller
// whose address it carries; libmodbus decodes it and builds the reply over that controller's own
// registers, and the controller's fault mode turns the reply into what goes on the line. A frame
// for an address nobody serves, or with a bad CRC, gets nothing at all, as on a real line.

#include "Faults.h"
#include "PlantModel.h"
#include "RegisterMap.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// libmodbus's own types, declared here so that the header needs no libmodbus.
struct _modbus;
struct _modbus_mapping_t;

namespace kv9::sim {

inline constexpr int FirstAddress = 1;
inline constexpr int LastAddress = 247;

// "1-8,12": addresses 1 to 247, one by one or as ranges, each at most once; sorted. Nothing for
// anything else.
std::optional<std::vector<std::uint8_t>> ParseSlaveList(std::string_view text);

// One controller: its registers (from ControllerRegisters), its plant model and its fault mode.
class Controller
{
public:
    // libmodbus writes each reply to `replyFd`, where the bus picks it up.
    Controller(std::uint8_t address, std::uint32_t modelSeed, std::uint32_t faultSeed, int replyFd);
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // Empty when the controller is ready, else what went wrong.
    const std::string &Error() const { return m_error; }
    std::uint8_t Address() const { return m_address; }
    FaultInjector &Faults() { return m_faults; }
    const FaultInjector &Faults() const { return m_faults; }
    std::uint16_t Get(int reg) const;
    void Set(int reg, std::uint16_t value);
    void Step(double seconds);
    // Hands a whole request frame to libmodbus, which acts on it and writes its reply (none for
    // a broadcast).
    void Serve(std::span<const std::uint8_t> frame);

private:
    std::uint8_t m_address;
    PlantModel m_model;
    FaultInjector m_faults;
    _modbus *m_ctx = nullptr;
    _modbus_mapping_t *m_map = nullptr;
    std::string m_error;
};

class Bus
{
public:
    // The controller at the k-th address (in order) has model seed `seed + 2k` and fault seed
    // `seed + 2k + 1`, so a single controller is seeded as it always was.
    Bus(std::span<const std::uint8_t> addresses, std::uint32_t seed);
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    const std::string &Error() const { return m_error; }

    struct Served
    {
        enum class Kind
        {
            Ignored,   // a bad CRC, an address nobody serves, or nothing from libmodbus
            Broadcast, // address 0: taken by every controller whose mode does not refuse it
            Replied,   // libmodbus replied; Plan says what of it goes on the line
            Refused,   // the controller's exception mode answered it instead
        };
        Kind What = Kind::Ignored;
        Controller *By = nullptr; // the controller addressed, if any
        ReplyPlan Plan;
    };
    Served Serve(std::span<const std::uint8_t> frame);

    // Nothing if no controller has that address.
    Controller *Find(int address);
    // The controller at the lowest address: the one the console's commands without an address
    // act on.
    Controller &First() { return *m_controllers.front(); }
    const std::vector<std::unique_ptr<Controller>> &All() const { return m_controllers; }
    void Step(double seconds);

private:
    Bytes TakeReply();

    std::vector<std::unique_ptr<Controller>> m_controllers; // by address
    int m_replyRead = -1;
    int m_replyWrite = -1;
    std::string m_error;
};

} // namespace kv9::sim
