#include "Bus.h"

#include <modbus.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace kv9::sim {
namespace {

std::optional<int> Address(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        value < FirstAddress || value > LastAddress)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<std::uint8_t>> ParseSlaveList(std::string_view text)
{
    std::vector<std::uint8_t> addresses;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const auto first = Address(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : Address(item.substr(dash + 1));
        if (!first || !last || *last < *first)
            return std::nullopt;
        for (int a = *first; a <= *last; ++a)
            addresses.push_back(static_cast<std::uint8_t>(a));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    std::sort(addresses.begin(), addresses.end());
    if (std::adjacent_find(addresses.begin(), addresses.end()) != addresses.end())
        return std::nullopt;
    return addresses;
}

Controller::Controller(std::uint8_t address, std::uint32_t modelSeed, std::uint32_t faultSeed,
                       int replyFd)
    : m_address(address), m_model(modelSeed), m_faults(faultSeed, address)
{
    m_map = modbus_mapping_new(0, 0, RegisterCount, 0);
    if (!m_map) {
        m_error = std::string("modbus_mapping_new: ") + modbus_strerror(errno);
        return;
    }
    const RegisterFile start = ControllerRegisters(address);
    std::copy(start.begin(), start.end(), m_map->tab_registers);

    // The context is never connected: the device name only has to be valid, and libmodbus writes
    // its replies to the descriptor set here. A request it must flush after (a read of 0 or more
    // than 125 registers) makes it sleep for the response timeout first, so that is kept at the
    // shortest it takes, lest it stall the whole line.
    m_ctx = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    if (!m_ctx) {
        m_error = std::string("modbus_new_rtu: ") + modbus_strerror(errno);
        return;
    }
    if (modbus_set_slave(m_ctx, address) != 0 || modbus_set_socket(m_ctx, replyFd) != 0 ||
        modbus_set_response_timeout(m_ctx, 0, 1) != 0)
        m_error = std::string("libmodbus settings: ") + modbus_strerror(errno);
}

Controller::~Controller()
{
    // Not modbus_close(): the descriptor is the bus's, shared by every controller.
    if (m_ctx)
        modbus_free(m_ctx);
    if (m_map)
        modbus_mapping_free(m_map);
}

std::uint16_t Controller::Get(int reg) const
{
    return m_map->tab_registers[reg];
}

void Controller::Set(int reg, std::uint16_t value)
{
    m_map->tab_registers[reg] = value;
}

void Controller::Step(double seconds)
{
    RegisterFile regs;
    std::copy_n(m_map->tab_registers, RegisterCount, regs.begin());
    m_model.Step(regs, seconds);
    std::copy(regs.begin(), regs.end(), m_map->tab_registers);
}

void Controller::Serve(std::span<const std::uint8_t> frame)
{
    // libmodbus reads the first register and the count of every request, even of one too short
    // to hold them: it gets a full-sized buffer, zeros past the frame.
    std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH] = {};
    if (frame.size() > sizeof request)
        return;
    std::copy(frame.begin(), frame.end(), request);
    modbus_reply(m_ctx, request, static_cast<int>(frame.size()), m_map);
}

Bus::Bus(std::span<const std::uint8_t> addresses, std::uint32_t seed)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    m_replyRead = fds[0];
    m_replyWrite = fds[1];
    std::uint32_t k = 0;
    for (const std::uint8_t address : addresses) {
        m_controllers.push_back(
            std::make_unique<Controller>(address, seed + 2 * k, seed + 2 * k + 1, m_replyWrite));
        ++k;
        if (m_error.empty())
            m_error = m_controllers.back()->Error();
    }
    std::sort(m_controllers.begin(), m_controllers.end(),
              [](const auto &a, const auto &b) { return a->Address() < b->Address(); });
    if (m_controllers.empty() && m_error.empty())
        m_error = "no controller to serve";
}

Bus::~Bus()
{
    m_controllers.clear();
    for (const int fd : {m_replyRead, m_replyWrite})
        if (fd >= 0)
            ::close(fd);
}

Controller *Bus::Find(int address)
{
    const auto it =
        std::lower_bound(m_controllers.begin(), m_controllers.end(), address,
                         [](const auto &controller, int a) { return controller->Address() < a; });
    return it != m_controllers.end() && (*it)->Address() == address ? it->get() : nullptr;
}

void Bus::Step(double seconds)
{
    for (const auto &controller : m_controllers)
        controller->Step(seconds);
}

Bytes Bus::TakeReply()
{
    Bytes reply;
    std::uint8_t buffer[512];
    ssize_t n;
    while ((n = ::read(m_replyRead, buffer, sizeof buffer)) > 0)
        reply.insert(reply.end(), buffer, buffer + n);
    return reply;
}

Bus::Served Bus::Serve(std::span<const std::uint8_t> frame)
{
    Served served;
    if (frame.size() < 4 || frame.size() > MODBUS_RTU_MAX_ADU_LENGTH || !HasGoodRtuCrc(frame))
        return served;
    if (frame[0] == 0) {
        // Every controller acts on a broadcast and none answers it; one whose mode refuses the
        // request leaves it alone, as it would its own.
        for (const auto &controller : m_controllers)
            if (!controller->Faults().Refuses(frame[1]))
                controller->Serve(frame);
        TakeReply();
        served.What = Served::Kind::Broadcast;
        return served;
    }
    served.By = Find(frame[0]);
    if (!served.By)
        return served;
    if (auto answer = served.By->Faults().OnRequest(frame)) {
        served.What = Served::Kind::Refused;
        served.Plan.Sends.push_back({Millis{0}, std::move(*answer)});
        return served;
    }
    served.By->Serve(frame);
    Bytes reply = TakeReply();
    if (reply.empty())
        return served;
    served.What = Served::Kind::Replied;
    served.Plan = served.By->Faults().OnReply(std::move(reply));
    return served;
}

} // namespace kv9::sim
