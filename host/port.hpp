// Choosing the loopback port and remembering it in `port.txt`.
//
// The page's record lives in the browser storage of the origin
// http://127.0.0.1:<port>/, so the port is what finds the shop's data again
// at the next start: a port once remembered is only ever replaced when the
// file holds no usable port at all.
#pragma once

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

// Whether a listener can be opened on 127.0.0.1:port right now. The probe
// binds exclusively, as the page server does, so a port some other socket
// listens on counts as busy even when that socket allows sharing.
bool can_listen(int port);

// The port for this run, given the data folder:
// - the remembered port when it is usable and free (port.txt untouched);
// - when port.txt holds no usable port: the first free port of the range,
//   written to port.txt;
// - when the remembered port is usable but busy (another program listens on
//   it): the first free port of the range for this run only, leaving port.txt
//   as it is, so the next start on which that port is free opens the shop's
//   record again;
// - when the whole range is busy: the first port of the range, nothing written.
int pick_port(const std::filesystem::path &dir, PortRange range = {});

} // namespace veq
