// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackPeer.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#if defined(__SANITIZE_THREAD__)
extern "C" {
// Plays two signals into a JACK server and records two from it, on the process thread JACK runs
// for the client. The constructor registers the ports, activates the client, connects it and only
// then sets running_, which switches Process from silence to feeding and recording. Process
// publishes the recorded length through recorded_, which WaitRecorded polls and Recorded uses as
// the length of its span, so a reader sees finished frames only. Ports and Clients are independent
// of this and query the server through a short-lived client.
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}
#endif

namespace {

// The server passes each period's port buffers from one client's process
// thread to the next through futexes in shared memory, which the thread
// sanitizer cannot see. Without this it takes the samples a stream in the
// same process hands to this peer, or takes from it, for a data race. Only
// the port-buffer side of a copy is hidden: the feed and the recording stay
// checked.
class PortBufferAccess {
public:
    enum Kind { Reading, Writing };
    explicit PortBufferAccess(Kind kind) : kind_(kind)
    {
#if defined(__SANITIZE_THREAD__)
        if (kind_ == Reading)
            AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        else
            AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    }
    // Ends the same kind of ignoring that the constructor began, so the object has to live exactly
    // as long as the copy it covers.
    ~PortBufferAccess()
    {
#if defined(__SANITIZE_THREAD__)
        if (kind_ == Reading)
            AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        else
            AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
    }
    PortBufferAccess(const PortBufferAccess&) = delete;
    PortBufferAccess& operator=(const PortBufferAccess&) = delete;

private:
    // Without the thread sanitizer nothing reads this member, hence the attribute.
    [[maybe_unused]] Kind kind_;
};

// A client that only looks at the server: it owns no ports, so it does not
// show up among RtAudio's devices.
struct ListingClient {
    jack_client_t* client;
    ListingClient() : client(jack_client_open("tarnex-lister", JackNoStartServer, nullptr))
    {
        if (!client)
            throw std::runtime_error("JackPeer: no JACK server to list (is JACK_DEFAULT_SERVER set?)");
    }
    ~ListingClient() { jack_client_close(client); }
    ListingClient(const ListingClient&) = delete;
    ListingClient& operator=(const ListingClient&) = delete;
};

}  // namespace

JackPeer::JackPeer(Plan plan) : plan_(std::move(plan))
{
    // Sized once, before the callback can run: the process thread then never allocates, and spans
    // from Recorded stay valid as long as the peer.
    for (auto& channel : recording_)
        channel.resize(plan_.recordFrames);

    jack_status_t status{};
    client_ = jack_client_open(plan_.clientName.c_str(), JackNoStartServer, &status);
    if (!client_)
        throw std::runtime_error("JackPeer: cannot open client '" + plan_.clientName +
                                 "' (is JACK_DEFAULT_SERVER set?), status " +
                                 std::to_string(static_cast<int>(status)));
    try {
        static constexpr std::array<const char*, 2> feedNames{"feed_L", "feed_R"};
        static constexpr std::array<const char*, 2> recordNames{"record_L", "record_R"};
        for (int c = 0; c < 2; ++c) {
            feedPorts_[c] = jack_port_register(client_, feedNames[c], JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsOutput, 0);
            recordPorts_[c] = jack_port_register(client_, recordNames[c], JACK_DEFAULT_AUDIO_TYPE,
                                                 JackPortIsInput, 0);
            if (!feedPorts_[c] || !recordPorts_[c])
                throw std::runtime_error("JackPeer: cannot register ports");
        }
        sampleRate_ = jack_get_sample_rate(client_);
        periodFrames_ = jack_get_buffer_size(client_);
        // The callback has to be set before activation, and ports can be connected only after it.
        // Process may therefore already run during the connecting below, and plays silence because
        // running_ is still false.
        if (jack_set_process_callback(client_, &JackPeer::Process, this) != 0 ||
            jack_activate(client_) != 0)
            throw std::runtime_error("JackPeer: cannot activate client");
        for (int c = 0; c < 2; ++c) {
            // The peer's own port names are asked from JACK, since the server may have given the
            // client another name than the plan's.
            if (!plan_.feedTo[c].empty())
                Connect(jack_port_name(feedPorts_[c]), plan_.feedTo[c]);
            if (!plan_.recordFrom[c].empty())
                Connect(plan_.recordFrom[c], jack_port_name(recordPorts_[c]));
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the client has to
        // be closed here.
        Close();
        throw;
    }
    running_.store(true, std::memory_order_release);
}

JackPeer::~JackPeer()
{
    Close();
}

void JackPeer::Connect(const std::string& from, const std::string& to)
{
    if (jack_connect(client_, from.c_str(), to.c_str()) != 0)
        throw std::runtime_error("JackPeer: cannot connect '" + from + "' to '" + to + "'");
}

void JackPeer::Close()
{
    if (!client_)
        return;
    // Returns once the process thread has left the callback for good.
    jack_client_close(client_);
    // Makes a second call return at once, as when the destructor follows an explicit Close.
    client_ = nullptr;
}

bool JackPeer::WaitRecorded(std::size_t frames, std::chrono::milliseconds timeout) const
{
    // recorded_ never passes recordFrames, so a larger request would otherwise wait until the
    // timeout every time.
    frames = std::min(frames, plan_.recordFrames);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count is checked before the deadline, so frames already recorded give true even with a
    // timeout of zero.
    while (recorded_.load(std::memory_order_acquire) < frames) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::span<const float> JackPeer::Recorded(int channel) const
{
    // The span is a snapshot that does not grow with the recording. Any channel other than 0 or 1
    // makes at() throw std::out_of_range.
    return {recording_.at(channel).data(), recorded_.load(std::memory_order_acquire)};
}

std::uint32_t JackPeer::SampleRate() const
{
    return sampleRate_;
}

std::uint32_t JackPeer::PeriodFrames() const
{
    return periodFrames_;
}

float JackPeer::FeedSample(int channel, std::size_t frame) const
{
    const std::vector<float>& feed = plan_.feed[channel];
    // Has to come before the modulo below, which an empty feed would turn into a division by zero.
    if (feed.empty())
        return 0.0f;
    // With a feed of 3 samples, frame 7 plays sample 7 % 3 = 1.
    if (plan_.loop)
        return feed[frame % feed.size()];
    return frame < feed.size() ? feed[frame] : 0.0f;
}

int JackPeer::Process(jack_nframes_t frames, void* self)
{
    JackPeer& peer = *static_cast<JackPeer*>(self);
    // Read once per period, so both channels start in the same cycle and with sample 0 of their
    // feeds.
    const bool running = peer.running_.load(std::memory_order_acquire);
    for (int c = 0; c < 2; ++c) {
        const PortBufferAccess unseen(PortBufferAccess::Writing);
        auto* out = static_cast<float*>(jack_port_get_buffer(peer.feedPorts_[c], frames));
        for (jack_nframes_t k = 0; k < frames; ++k)
            out[k] = running ? peer.FeedSample(c, peer.position_ + k) : 0.0f;
    }
    if (!running)
        return 0;
    peer.position_ += frames;
    if (!peer.recordingStarted_) {
        // Checked only until the first connection is seen; later disconnections do not stop the
        // recording. The feed position has already advanced by now, so the feed plays on while the
        // recording waits.
        if (!jack_port_connected(peer.recordPorts_[0]) && !jack_port_connected(peer.recordPorts_[1]))
            return 0;
        peer.recordingStarted_ = true;
    }

    // Relaxed is enough, as this thread is the only one that writes the count.
    const std::size_t have = peer.recorded_.load(std::memory_order_relaxed);
    // With recordFrames 1000 and periods of 256, the fourth period finds 768 frames and takes
    // min(256, 232) = 232; later ones take 0.
    const std::size_t take = std::min<std::size_t>(frames, peer.plan_.recordFrames - have);
    for (int c = 0; c < 2; ++c) {
        const PortBufferAccess unseen(PortBufferAccess::Reading);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(peer.recordPorts_[c], frames));
        std::copy_n(in, take, peer.recording_[c].begin() + static_cast<std::ptrdiff_t>(have));
    }
    // Stored after both channels are copied; the release pairs with the acquire loads in
    // WaitRecorded and Recorded, which makes the samples visible along with the count.
    peer.recorded_.store(have + take, std::memory_order_release);
    return 0;
}

std::vector<std::string> JackPeer::Ports()
{
    ListingClient lister;
    std::vector<std::string> names;
    const std::unique_ptr<const char*, decltype(&jack_free)> ports(
        jack_get_ports(lister.client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0), &jack_free);
    // jack_get_ports gives null when no port matches, and otherwise an array that ends with a null
    // pointer.
    for (const char** p = ports.get(); p && *p; ++p)
        names.emplace_back(*p);
    return names;
}

std::vector<std::string> JackPeer::Clients()
{
    std::vector<std::string> clients;
    for (const std::string& port : Ports()) {
        // "RtApiJack:outport 0" gives "RtApiJack"; a client's further ports find the name already
        // listed.
        std::string client = port.substr(0, port.find(':'));
        if (std::find(clients.begin(), clients.end(), client) == clients.end())
            clients.push_back(std::move(client));
    }
    return clients;
}
