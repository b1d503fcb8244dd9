// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/MonitorText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "report/JsonWriter.h"
#include "report/NumberText.h"

namespace monitor_text {

namespace {

// Renders one View in three forms: a status line to read, a key to compare with the one before,
// and a single line of JSON. All three take a null `second` as no input and still give the raised
// alarms. StatusLine and ChangeKey share the alarm text, and levels held as fractions of full
// scale become kHz through fullScaleKHz or per cent on output. Nothing is kept between calls, so
// comparing keys is left to the caller.
std::string Hex(std::uint16_t pi)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(pi));
    return text;
}

std::string Alarms(const View& view)
{
    if (view.alarms.empty())
        return "alarms: none";
    std::string text = "alarms:";
    for (std::string_view alarm : view.alarms) {
        text += ' ';
        text += alarm;
    }
    return text;
}

// JsonWriter's document on one line: outside strings its newlines are
// only followed by indentation, and inside them newlines are escaped.
std::string OneLine(const std::string& document)
{
    std::string line;
    for (std::size_t i = 0; i < document.size(); ++i) {
        if (document[i] != '\n') {
            line += document[i];
            continue;
        }
        // Stops on the last space of the indentation, and the loop's own step moves past it. A
        // brace, a newline, two spaces and a key become the brace followed directly by the key.
        while (i + 1 < document.size() && document[i + 1] == ' ')
            ++i;
    }
    return line + "\n";
}

}

std::string UtcNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The text takes 20 characters and its terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string StatusLine(const View& view)
{
    using number_text::Number;
    using number_text::Signed;
    const MonitorSecond* s = view.second;
    if (!s)
        return view.timeUtc + " no input · " + Alarms(view);
    std::string line = view.timeUtc + " ";
    // A pilot can be present in most blocks yet lack a run long enough for a frequency; that NaN
    // is written as "unsteady".
    if (s->pilot.present)
        line += "pilot " + Number(100.0 * s->pilot.amplitude, 2) + " % " +
                (std::isfinite(s->pilot.frequency) ? Number(s->pilot.frequency, 2) + " Hz" : "unsteady");
    else
        line += "no pilot";
    line += " · peak " + Number(s->peak * view.fullScaleKHz, 1) + " kHz, 99.9 % " +
            Number(s->percentile * view.fullScaleKHz, 1) + " kHz";
    line += " · MPX " + Signed(s->powerDbr, 2) + " dBr/" + std::to_string(s->powerSeconds) + " s";
    line += " · programme " + Signed(s->programmeDb, 1) + " dB";
    // A good block or a confirmed PI opens the RDS part. A station name alone does not, since it
    // may date from an earlier second.
    if (s->rds.goodBlocks > 0 || s->rds.pi) {
        line += " · RDS";
        if (s->rds.pi) {
            line += ' ';
            line += Hex(*s->rds.pi);
        }
        if (!s->rds.ps.empty()) {
            line += " \"";
            line += s->rds.ps;
            line += '"';
        }
        if (std::isfinite(s->rds.errorRate))
            line += " BLER " + Number(100.0 * s->rds.errorRate, 1) + " %";
    } else {
        line += " · no RDS";
    }
    return line + " · " + Alarms(view);
}

// Levels, frequency and error rate are left out, as they would change the key nearly every second.
// The station name comes last, so a '|' inside it can't shift the fields before it.
std::string ChangeKey(const View& view)
{
    const MonitorSecond* s = view.second;
    std::string key = Alarms(view);
    if (!s)
        return key + "|no input";
    key += s->pilot.present ? "|pilot" : "|no pilot";
    key += '|';
    // A second that confirms no PI gives "-", which changes the key even if the station is the
    // same.
    key += s->rds.pi ? Hex(*s->rds.pi) : std::string("-");
    key += '|';
    key += s->rds.ps;
    return key;
}

std::string JsonLine(const View& view)
{
    const MonitorSecond* s = view.second;
    JsonWriter json;
    json.BeginObject();
    json.Key("schema").String("tarnex-measure-live/1");
    json.Key("time_utc").String(view.timeUtc);
    json.Key("input").Boolean(s != nullptr);
    // Without input the object holds only schema, time_utc, input and alarms; readers have to
    // check `input` before looking for the rest.
    if (s) {
        json.Key("seconds").Number(s->end);
        json.Key("pilot").BeginObject();
        json.Key("present").Boolean(s->pilot.present);
        // A short run of blocks can yield a frequency in a second whose majority had no pilot,
        // such as 6 of 20. It is withheld here so that it never stands beside present = false.
        json.Key("frequency_hz").Number(s->pilot.present ? s->pilot.frequency : NAN);
        json.Key("level_percent").Number(100.0 * s->pilot.amplitude);
        json.EndObject();
        json.Key("deviation").BeginObject();
        json.Key("peak_khz").Number(s->peak * view.fullScaleKHz);
        json.Key("percentile_999_khz").Number(s->percentile * view.fullScaleKHz);
        json.EndObject();
        json.Key("mpx_power").BeginObject();
        json.Key("dbr").Number(s->powerDbr);
        json.Key("window_s").Integer(static_cast<long long>(s->powerSeconds));
        json.EndObject();
        json.Key("programme_db").Number(s->programmeDb);
        json.Key("rds").BeginObject();
        json.Key("synchronised").Boolean(s->rds.synchronised);
        json.Key("blocks").Integer(static_cast<long long>(s->rds.goodBlocks));
        json.Key("error_rate").Number(s->rds.errorRate);
        // The key is written either way, with null when this second confirmed no PI.
        json.Key("pi_hex");
        if (s->rds.pi)
            json.String(Hex(*s->rds.pi));
        else
            json.Null();
        json.Key("ps").String(s->rds.ps);
        json.EndObject();
    }
    json.Key("alarms").BeginArray();
    for (std::string_view alarm : view.alarms)
        json.String(alarm);
    json.EndArray();
    json.EndObject();
    return OneLine(json.Text());
}

}
