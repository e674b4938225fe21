/*
 * Carries news from the line to the broker and commands from the broker to the line. Stored blocks
 * and losses go through Board, which keeps what is known of each controller and decides what is
 * worth publishing. A command passes ParseSetTopic and DecideCommand, waits in Commands, and is
 * issued from a zero timer; Delivery or WriteEnded then brings its outcome to Finish. Board and
 * Commands are kept up to date while the broker is away too, and OnConnected tells the broker the
 * availability and states anew.
 */
#include "PlantLink.h"

#include "Discovery.h"
#include "Display.h"
#include "HistoryRow.h"
#include "IsoTime.h"
#include "StateJson.h"
#include "Topics.h"

#include <QDateTime>
#include <QTimer>

namespace kv9::mqtt {

namespace {

QString Text(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// QByteArray copies the bytes, so the view may end with the call.
QByteArray Bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Status and availability are few and must arrive; states come every few seconds and the next
// one replaces a lost one, so they are not queued for a broker that stopped answering.
constexpr int kTellQos = 1;
constexpr int kStateQos = 0;

} // namespace

PlantLink::Settings PlantLink::SettingsOf(const PlantOptions &options, const std::string &lineName)
{
    Settings settings;
    settings.Broker.Broker = options.Broker;
    settings.Broker.CaFile = options.CaFile;
    settings.Broker.Login = options.Login;
    settings.Line = lineName;
    settings.Writes = options.Writes;
    settings.DiscoveryPrefix = options.DiscoveryPrefix;
    return settings;
}

// The line is used by later calls and by the queued timer, so it has to outlive this object.
PlantLink::PlantLink(Settings settings, PlantLine *line, QObject *parent)
    : QObject(parent), Config(std::move(settings)), Line(line), Link(nullptr)
{
    Uptime.start();
    // The will travels in the MQTT connect packet, so it has to be in the settings before the link
    // is made.
    MqttLink::Settings broker = Config.Broker;
    broker.WillTopic = Text(StatusTopic(Config.Line));
    broker.WillPayload = Bytes(Offline);
    Link = new MqttLink(std::move(broker), this);
    connect(Link, &MqttLink::Connected, this, &PlantLink::OnConnected);
    // Tell is looked at when the signal comes, so a callback set after construction still works.
    connect(Link, &MqttLink::Disconnected, this, [this](const QString &reason) {
        if (Tell.Disconnected)
            Tell.Disconnected(reason);
    });
    connect(Link, &MqttLink::MessageReceived, this, &PlantLink::OnMessage);
}

PlantLink::~PlantLink() = default;

// Subscriptions are handed over before the link starts. There is one filter for each writable
// name, so with an empty list no command topic is subscribed to.
QString PlantLink::Start()
{
    for (const NamedWrite &w : Config.Writes)
        Link->Subscribe(Text(SetTopicFilter(Config.Line, w.Name)));
    if (!Config.DiscoveryPrefix.empty())
        Link->Subscribe(Text(DiscoveryStatusTopic(Config.DiscoveryPrefix)));
    return Link->Start();
}

void PlantLink::Stop()
{
    // A broker discards the will after an orderly disconnect, so the retained "online" messages
    // would stay behind unless they are overwritten here, before Link->Stop.
    if (Link->IsConnected()) {
        // QoS 0: the goodbye follows at once, and a broker that still owes acknowledgements when
        // the socket closes takes the goodbye for a lost connection.
        for (std::uint8_t address : Board.Told()) {
            if (Board.Available(address))
                Link->Publish(Text(AvailabilityTopic(Config.Line, address)), Bytes(Offline), true, 0);
        }
        Link->Publish(Text(StatusTopic(Config.Line)), Bytes(Offline), true, 0);
    }
    Link->Stop();
}

bool PlantLink::IsConnected() const
{
    return Link->IsConnected();
}

void PlantLink::OnConnected()
{
    // Nothing of what went before is known to have reached this broker: everything again.
    Board.Reconnected();
    // Retained, so it replaces an "offline" that the will left after a lost connection.
    Link->Publish(Text(StatusTopic(Config.Line)), Bytes(Online), true, kTellQos);
    PublishDiscovery();
    const std::int64_t wall = QDateTime::currentMSecsSinceEpoch();
    for (std::uint8_t address : Board.Told()) {
        // Told whether online or offline, since the broker may still retain the opposite from
        // before the break.
        PublishAvailability(address, Board.Available(address));
        PublishState(address, wall);
    }
    if (Tell.Connected)
        Tell.Connected();
}

void PlantLink::PublishDiscovery()
{
    if (Config.DiscoveryPrefix.empty())
        return;
    // Goes by the controllers the line polls, not by those that have already answered.
    for (std::uint8_t address : Line->Controllers()) {
        for (const MqttMessage &m : DiscoveryMessages(Config.DiscoveryPrefix, Config.Line, address))
            Link->Publish(Text(m.Topic), Bytes(m.Payload), true, kTellQos);
    }
}

void PlantLink::PublishAvailability(std::uint8_t address, bool online)
{
    Link->Publish(Text(AvailabilityTopic(Config.Line, address)), Bytes(online ? Online : Offline),
                  true, kTellQos);
}

void PlantLink::PublishState(std::uint8_t address, std::int64_t wallMs)
{
    if (!Board.StateKnown(address) || !Link->IsConnected())
        return;
    const auto registers = Line->RegistersOf(address);
    if (!registers)
        return;
    const HistoryRow row = BuildHistoryRow(wallMs, 3, ComputeDisplay(*registers), address);
    std::string payload = StateJson(FormatIsoTime(wallMs, SystemTimeZone()), address, row);
    // Read once, so that the time judged by ShouldPublish is the time recorded by Published. It is
    // separate from wallMs, which goes into the payload.
    const Millis now = Now();
    if (!Board.ShouldPublish(address, payload, now))
        return;
    // Recorded only when the link took the message; otherwise Board does not count it as sent. The
    // payload may be moved because Bytes has made its own copy.
    if (Link->Publish(Text(StateTopic(Config.Line, address)), Bytes(payload), true, kStateQos))
        Board.Published(address, std::move(payload), now);
}

void PlantLink::BlockStored(std::uint8_t address, std::uint8_t phase, std::int64_t wallMs)
{
    // Stored has to stay on the left of the &&: it must run without a broker too, or OnConnected
    // would later tell an outdated availability.
    if (Board.Stored(address, phase) && Link->IsConnected())
        PublishAvailability(address, true);
    PublishState(address, wallMs);
}

void PlantLink::ControllerLost(std::uint8_t address)
{
    // Lost comes first for the same reason.
    if (Board.Lost(address) && Link->IsConnected())
        PublishAvailability(address, false);
}

void PlantLink::PortGone()
{
    const std::vector<std::uint8_t> lost = Board.LoseAll();
    if (Link->IsConnected()) {
        for (std::uint8_t address : lost)
            PublishAvailability(address, false);
    }
    // Runs with or without a broker, because Finish also tells the local listener. Each dropped
    // command gets a result of its own.
    for (const RemoteCommand &waiting : Commands.DropWaiting())
        Finish(waiting.Address, NotSentResult(waiting, NotSent::PortClosed));
}

void PlantLink::OnMessage(const QString &topic, const QByteArray &payload)
{
    // Kept in a variable because topicText only points into it.
    const QByteArray topicBytes = topic.toUtf8();
    const std::string_view topicText(topicBytes.constData(), std::size_t(topicBytes.size()));
    if (!Config.DiscoveryPrefix.empty() &&
        topicText == DiscoveryStatusTopic(Config.DiscoveryPrefix)) {
        // Home Assistant started again and forgot what it was told.
        if (payload == Bytes(Online))
            PublishDiscovery();
        // Any other payload on this topic ends here as well and is never tried as a command.
        return;
    }
    const auto parts = ParseSetTopic(Config.Line, topicText);
    if (!parts || Config.Writes.empty())
        return;
    LineSituation situation;
    situation.PortOpen = Line->PortOpen();
    // The same knowledge that is published as availability, so commands are judged by what the
    // broker was told.
    situation.ControllerOnline = Board.Available(parts->Address);
    const CommandDecision decision =
        DecideCommand(Config.Writes, parts->Address, parts->Name,
                      std::string_view(payload.constData(), std::size_t(payload.size())),
                      situation);
    if (!decision.Issue) {
        Finish(parts->Address, decision.Result);
        return;
    }
    // Add returns a result only when it does not take the command, so each command either waits or
    // is finished at once.
    if (const auto refused = Commands.Add(*decision.Issue)) {
        Finish(parts->Address, *refused);
        return;
    }
    IssueNext();
}

void PlantLink::IssueNext()
{
    // Never from inside the line's own signal: the write goes out once the step that ended the
    // last one is over.
    if (IssueQueued)
        return;
    // Several calls before the timer fires share one turn.
    IssueQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a call to IssueNext from within the steps below can queue another
        // turn.
        IssueQueued = false;
        // WritePending is asked now, not when the turn was queued, as a knob may have started a
        // write in between. If nothing comes back, WriteEnded queues the next turn while commands
        // wait.
        const auto next = Commands.Next(Line->WritePending());
        if (!next)
            return;
        // Told before the write, so that the notice of issue precedes any outcome IssueWrite
        // brings about directly.
        if (Tell.CommandIssued)
            Tell.CommandIssued(*next);
        // Display units become register units here: with a factor of 10, 150.0 goes out as 1500.
        Line->IssueWrite(next->Address, next->Write.Register, next->Value * next->Write.Factor);
    });
}

// No code stands for an echo that confirms the write; a code is the controller's refusal. Without
// a matching result from Commands, nothing is published.
void PlantLink::WriteAnswered(std::uint8_t address, std::uint8_t reg, std::uint16_t word,
                              std::optional<std::uint8_t> code)
{
    if (const auto result = Commands.Answered(address, reg, word, code))
        Finish(address, *result);
}

void PlantLink::Delivery(const std::uint8_t *bytes, std::size_t length,
                         const ReceiveOutcome &outcome)
{
    for (const Piece &piece : outcome.Pieces) {
        // Keeps the read of the address byte inside the delivery.
        if (piece.Offset >= length)
            continue;
        const std::uint8_t address = bytes[piece.Offset];
        switch (piece.Kind) {
        case PieceKind::EchoConfirmed:
        // Late replies are passed on like current ones, with address, register and word for
        // Commands to match.
        case PieceKind::EchoOfEarlierWrite:
            WriteAnswered(address, piece.Register, piece.Value, std::nullopt);
            break;
        case PieceKind::WriteRefused:
        case PieceKind::RefusalOfEarlierWrite:
            WriteAnswered(address, piece.Register, piece.Value, piece.Code);
            break;
        default:
            break;
        }
    }
}

void PlantLink::WriteEnded(const WriteOutcome &outcome)
{
    // Copied before WriteEnded changes Commands, because a CommandResult carries no address and
    // Finish needs one for the topic.
    const std::optional<RemoteCommand> onLine = Commands.OnLine();
    if (const auto result = Commands.WriteEnded(outcome))
        Finish(onLine->Address, *result);
    if (Commands.Waiting() > 0)
        IssueNext();
}

void PlantLink::Finish(std::uint8_t address, const CommandResult &result)
{
    if (Tell.CommandEnded)
        Tell.CommandEnded(address, result);
    // Not retained: a later subscriber would otherwise receive an old outcome as if it had just
    // happened.
    Link->Publish(Text(ResultTopic(Config.Line, address)), Bytes(ResultJson(result)), false,
                      kTellQos);
}

} // namespace kv9::mqtt
