// SPDX-License-Identifier: GPL-3.0-or-later
#include "FeedClient.h"

#include <stdexcept>

FeedClient::FeedClient(const std::string& name, std::vector<std::vector<float>> periods) : periods(std::move(periods))
{
    // Fails if no server runs or the name is taken, so Port() keeps the name asked for.
    client = jack_client_open(name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), nullptr);
    if (!client)
        throw std::runtime_error("FeedClient: cannot open the JACK client " + name);
    port = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // Process may run as soon as the client is active, so port and callback come first.
    if (!port || jack_set_process_callback(client, &FeedClient::Process, this) != 0 || jack_activate(client) != 0) {
        // A throwing constructor skips the destructor.
        jack_client_close(client);
        throw std::runtime_error("FeedClient: cannot start the JACK client " + name);
    }
}

FeedClient::~FeedClient()
{
    // Ends the callbacks before the periods they read are destroyed.
    jack_client_close(client);
}

std::string FeedClient::Port() const
{
    return jack_port_name(port);
}

int FeedClient::Process(jack_nframes_t frames, void* self)
{
    FeedClient& feed = *static_cast<FeedClient*>(self);
    // Loaded once per call, so a switch never splits a buffer.
    const std::vector<float>& period = feed.periods[feed.playing.load(std::memory_order_acquire)];
    auto* out = static_cast<float*>(jack_port_get_buffer(feed.port, frames));
    for (jack_nframes_t k = 0; k < frames; ++k)
        out[k] = period[(feed.position + k) % period.size()];
    // With 1000 samples, position 900 and 256 frames, the next call starts at 156.
    feed.position = (feed.position + frames) % period.size();
    return 0;
}
