// Choosing the loopback port and remembering it in `port.txt`.
//
// The page's record lives in the browser storage of the origin
// http://127.0.0.1:<port>/, so the port is what finds the shop's data again
// at the next start: a port once remembered is only ever replaced when the
// file holds no usable port at all.
#pragma once

#include "listener.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace veq {

struct PortRange {
  int first = 47021;
  int count = 100;
};

// The port written in port.txt: white space around it trimmed, a decimal
// integer from 1025 to 65535. Anything else gives nothing.
std::optional<int> parse_port(std::string_view text);

// The listener for this run, given the data folder. Every port is tried by
// holding it (LoopbackListener::open), and the listener that held it is the
// one returned, to be served on:
// - the remembered port when it is usable and can be held (port.txt
//   untouched);
// - when port.txt holds no usable port: the first port of the range that
//   can be held, written to port.txt;
// - when the remembered port is usable but another program holds it: the
//   first port of the range that can be held, for this run only, leaving
//   port.txt as it is, so the next start on which that port is free opens
//   the shop's record again;
// - when no port of the range can be held: nothing, and nothing written.
std::optional<LoopbackListener> pick_port(const std::filesystem::path &dir, PortRange range = {});

} // namespace veq
