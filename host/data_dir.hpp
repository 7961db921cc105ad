// The data folder `veq-data` beside the executable, and the whole-file reads
// and writes every host file in it goes through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

// The folder holding the running executable; "." when the system cannot say.
std::filesystem::path base_dir();

// base/veq-data, created (with missing parents, mode 0755) on every call, so
// a folder deleted while the program runs comes back at the next call.
std::filesystem::path data_dir(const std::filesystem::path &base);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path &path);

// Replaces the whole file (mode 0644) so that a crash leaves the old text or
// the new, never a mix; false when that failed.
bool write_file(const std::filesystem::path &path, std::string_view text);

} // namespace veq
