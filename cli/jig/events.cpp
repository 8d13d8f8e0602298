// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/jig/events.h"

#include <cmath>
#include <cstdio>

#include "cli/run/record.h"

namespace tervolt::cli {

// Builds a JSON event as text and writes it to the shared stream. The constructor leaves the
// object open, each field call appends a comma, a key and a value to the same string, and Line()
// closes the brace on a copy, so fields can be added until the event is emitted. Emit() holds the
// stream's lock over both the write and the flush.
JsonEvent::JsonEvent(const std::string& name)
    : body_("{\"v\":" + std::to_string(kEventVersion) + ",\"event\":" + JsonString(name)) {}

// The key is quoted here but the value goes in as it stands, so callers must pass finished JSON.
JsonEvent& JsonEvent::Raw(const std::string& key, const std::string& value) {
    body_ += "," + JsonString(key) + ":" + value;
    return *this;
}

JsonEvent& JsonEvent::Text(const std::string& key, const std::string& value) {
    return Raw(key, JsonString(value));
}

JsonEvent& JsonEvent::Number(const std::string& key, double value) {
    if (!std::isfinite(value))
        return Null(key);  // JSON has no infinity
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return Raw(key, text);
}

JsonEvent& JsonEvent::Count(const std::string& key, std::size_t value) {
    return Raw(key, std::to_string(value));
}

JsonEvent& JsonEvent::Flag(const std::string& key, bool value) {
    return Raw(key, value ? "true" : "false");
}

JsonEvent& JsonEvent::Null(const std::string& key) {
    return Raw(key, "null");
}

JsonEvent SummaryEvent(std::size_t boards, std::size_t ok, std::size_t cancelled, int status) {
    // The counts are unsigned, so ok and cancelled together must not exceed boards: 5 boards with
    // 3 ok and 1 cancelled give 1 failed.
    return JsonEvent("summary")
        .Count("boards", boards)
        .Count("ok", ok)
        .Count("failed", boards - ok - cancelled)
        .Count("cancelled", cancelled)
        .Count("status", static_cast<std::size_t>(status));
}

void EventStream::Emit(const JsonEvent& event) {
    const std::lock_guard lock(mutex_);
    out_ << event.Line() << std::flush;
}

}  // namespace tervolt::cli
