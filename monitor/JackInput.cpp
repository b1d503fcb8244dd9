// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/JackInput.h"

#include <stdexcept>

namespace {

// Five seconds at 192000 samples/s: the worker reads every 50 ms, so only
// a worker stalled for seconds loses samples.
constexpr std::size_t ringSamples = 1 << 20;

void Quiet(const char*) {}

}

JackInput::JackInput(const std::string& clientName, const std::string& source) : source(source), ring(ringSamples)
{
    // The library's own messages (a failed connection while the server is
    // away) are not the monitor's journal.
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!client)
        throw std::runtime_error("cannot reach the JACK server");
    port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    rate = static_cast<int>(jack_get_sample_rate(client));
    if (!port || jack_set_process_callback(client, &JackInput::Process, this) != 0) {
        jack_client_close(client);
        throw std::runtime_error("cannot register a JACK input port");
    }
    jack_on_shutdown(client, &JackInput::Shutdown, this);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        throw std::runtime_error("cannot activate the JACK client");
    }
    jack_port_t* from = jack_port_by_name(client, source.c_str());
    if (!from || !(jack_port_flags(from) & JackPortIsOutput) ||
        jack_connect(client, source.c_str(), jack_port_name(port)) != 0) {
        jack_client_close(client);
        throw std::runtime_error("no JACK output port " + source);
    }
}

JackInput::~JackInput()
{
    // Returns once the process thread has left the callback for good.
    jack_client_close(client);
}

bool JackInput::EnsureConnected()
{
    if (ServerGone())
        return false;
    if (jack_port_connected(port) > 0)
        return true;
    jack_connect(client, source.c_str(), jack_port_name(port));
    return false;
}

int JackInput::Process(jack_nframes_t frames, void* self)
{
    JackInput& input = *static_cast<JackInput*>(self);
    const auto* samples = static_cast<const float*>(jack_port_get_buffer(input.port, frames));
    const std::size_t written = input.ring.Write({samples, frames});
    if (written < frames)
        input.dropped.fetch_add(frames - written, std::memory_order_relaxed);
    return 0;
}

void JackInput::Shutdown(void* self)
{
    static_cast<JackInput*>(self)->gone.store(true, std::memory_order_release);
}
