// pagepack: joins the page sources into the one HTML document the host serves.
//
// The order of the sources lives in tools/pagefiles.txt; this tool only joins,
// it never minifies or rewrites what the files say. From the document named
// under [document] it replaces
//   <!--@include path-->   with that file (path relative to ROOT, not recursive)
//   <!--@style-->          with <style> + the [style] files + </style>
//   <!--@scripts-->        with one <script>: the [i18n], [core] and [views]
//                          modules in that order, joined (below) inside one
//                          function scope
//   <!--@csp-->            with a Content-Security-Policy meta tag that allows
//                          exactly that script, by SHA-256 of its text
// and writes
//   OUT_HTML   the document itself (the browser tests load it),
//   OUT_CPP    the document and the icon as constant byte arrays of veq,
//   DEPFILE    every file read, so the build reruns pagepack on any change.
//
//
// The scripts are ES modules. Inline scripts cannot import one another, so the
// modules are joined by scope hoisting: each file's `import { a, b } from './x.js';`
// statements are dropped and the `export ` before its declarations removed, and the
// files follow one another in the list's order inside one strict function scope,
// where an imported name is the exporting file's own binding. Nothing of the page
// is a global: what tests reach, the page hands out as window.veq. That holds because every
// top-level name of the page is unique (tests/modules.test.mjs checks it, and that
// every name a file uses it declares or imports). What is checked here, so that a
// broken page never builds: every import names a listed file and a name that file
// exports, and no folder imports from a folder that imports back from it.
//
// usage: pagepack ROOT LIST OUT_HTML OUT_CPP ICON_PNG DEPFILE

#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- SHA-256
// FIPS 180-4, enough for hashing a few hundred kilobytes once per build.

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

  std::string msg(data);
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56)
    msg.push_back('\0');
  for (int i = 7; i >= 0; --i)
    msg.push_back(static_cast<char>((bits >> (i * 8)) & 0xff));

  for (std::size_t off = 0; off < msg.size(); off += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      const auto *p = reinterpret_cast<const unsigned char *>(msg.data() + off + 4 * i);
      w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
             (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      const std::uint32_t ch = (e & f) ^ (~e & g);
      const std::uint32_t t1 = hh + s1 + ch + k[i] + w[i];
      const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      const std::uint32_t t2 = s0 + maj;
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
  return out;
}

std::string base64(const std::array<std::uint8_t, 32> &bytes) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6)
      out.push_back(abc[(v >> s) & 63]);
  }
  // 32 bytes leave two over: three characters and one pad.
  const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
  out.push_back(abc[(v >> 18) & 63]);
  out.push_back(abc[(v >> 12) & 63]);
  out.push_back(abc[(v >> 6) & 63]);
  out.push_back('=');
  return out;
}

// ---------------------------------------------------------------- files

std::string read_whole(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path &p, const std::string &text) {
  if (p.has_parent_path())
    fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + p.string());
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos)
    return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// ---------------------------------------------------------------- the list

using Sections = std::map<std::string, std::vector<std::string>>;

const std::vector<std::string> kSections = {"document", "style", "i18n", "core", "views"};

Sections parse_list(const std::string &text) {
  Sections out;
  std::string current;
  std::istringstream in(text);
  std::string raw;
  int line_no = 0;
  while (std::getline(in, raw)) {
    ++line_no;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#')
      continue;
    if (line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      bool known = false;
      for (const auto &s : kSections)
        known = known || s == current;
      if (!known)
        throw std::runtime_error("list line " + std::to_string(line_no) + ": unknown section [" +
                                 current + "]");
      out[current];
      continue;
    }
    if (current.empty())
      throw std::runtime_error("list line " + std::to_string(line_no) +
                               ": file before any [section]");
    out[current].push_back(line);
  }
  if (out["document"].size() != 1)
    throw std::runtime_error("list: [document] must name exactly one file");
  return out;
}


// ---------------------------------------------------------------- modules

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The name declared right after `export ` on a line: `function f`, `async function f`,
// `const X`, `let X`, `class C`. Anything else is a form the joiner does not take.
std::string exported_name(const std::string &file, int line_no, std::string_view rest) {
  for (const char *kw : {"async function ", "function* ", "function ", "const ", "let ", "class "}) {
    if (!starts_with(rest, kw))
      continue;
    std::string_view r = rest.substr(std::string_view(kw).size());
    std::size_t n = 0;
    while (n < r.size() && ident_char(r[n]))
      ++n;
    if (n > 0)
      return std::string(r.substr(0, n));
  }
  throw std::runtime_error(file + ":" + std::to_string(line_no) +
                           ": export takes only a function, class, const or let declaration");
}

std::string folder_of(const std::string &file) {
  const auto slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : file.substr(0, slash);
  const auto up = dir.rfind('/');
  return up == std::string::npos ? dir : dir.substr(up + 1);
}

struct Module {
  std::string file;
  std::string body;                 // the text with imports dropped and exports bare
  std::set<std::string> exports;
  std::vector<std::pair<std::string, std::vector<std::string>>> imports; // file, names
};

// One module read: imports taken out (whole statements, possibly over several lines,
// starting at a line's start), `export ` taken off the declarations it starts.
Module read_module(const std::string &file, const std::string &text) {
  Module m{file, {}, {}, {}};
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (starts_with(line, "import ") || line == "import {") {
      std::string stmt = line;
      const int first = line_no;
      while (stmt.find(';') == std::string::npos && std::getline(in, line)) {
        ++line_no;
        stmt += ' ' + line;
      }
      const auto open = stmt.find('{'), close = stmt.find('}');
      const auto from = stmt.find(" from ", close == std::string::npos ? 0 : close);
      if (open == std::string::npos || close == std::string::npos || from == std::string::npos)
        throw std::runtime_error(file + ":" + std::to_string(first) +
                                 ": import takes only the form import { a, b } from './x.js';");
      std::vector<std::string> names;
      std::string name;
      for (const char c : stmt.substr(open + 1, close - open - 1) + ",") {
        if (c == ',') {
          const std::string n = trim(name);
          if (n.find(' ') != std::string::npos)
            throw std::runtime_error(file + ":" + std::to_string(first) +
                                     ": import renames nothing (" + n + ")");
          if (!n.empty())
            names.push_back(n);
          name.clear();
        } else {
          name += c;
        }
      }
      std::string path = trim(stmt.substr(from + 6));
      if (path.size() < 3 || (path[0] != '\'' && path[0] != '"'))
        throw std::runtime_error(file + ":" + std::to_string(first) + ": import without a path");
      path = path.substr(1, path.find(path[0], 1) - 1);
      const fs::path target =
          (fs::path(file).parent_path() / path).lexically_normal();
      m.imports.emplace_back(target.generic_string(), names);
      // The lines of the file stay where they were, for the browser's messages.
      m.body.append(static_cast<std::size_t>(line_no - first + 1), '\n');
      continue;
    }
    if (starts_with(line, "export ")) {
      m.exports.insert(exported_name(file, line_no, std::string_view(line).substr(7)));
      m.body += line.substr(7);
      m.body += '\n';
      continue;
    }
    m.body += line;
    m.body += '\n';
  }
  if (!text.empty() && text.back() != '\n')
    m.body.pop_back();
  return m;
}

// Every import checked against what its file exports; the folders' imports must
// point one way.
void check_modules(const std::vector<Module> &mods) {
  std::map<std::string, const Module *> by_file;
  for (const auto &m : mods)
    by_file[m.file] = &m;
  std::map<std::string, std::set<std::string>> folder_edges;
  std::map<std::pair<std::string, std::string>, std::string> edge_why;
  for (const auto &m : mods) {
    for (const auto &[target, names] : m.imports) {
      const auto it = by_file.find(target);
      if (it == by_file.end())
        throw std::runtime_error(m.file + " imports " + target + ", which is not a listed script");
      for (const auto &n : names)
        if (!it->second->exports.count(n))
          throw std::runtime_error(m.file + " imports " + n + " from " + target +
                                   ", which does not export it");
      const std::string a = folder_of(m.file), b = folder_of(target);
      if (a != b && folder_edges[a].insert(b).second)
        edge_why[{a, b}] = m.file + " -> " + target;
    }
  }
  // A depth-first walk; a folder met again while still on the path closes a cycle.
  std::map<std::string, int> state; // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string &)> visit = [&](const std::string &f) {
    state[f] = 1;
    path.push_back(f);
    for (const auto &g : folder_edges[f]) {
      if (state[g] == 1) {
        std::string cycle;
        bool in = false;
        for (const auto &p : path) {
          in = in || p == g;
          if (in)
            cycle += p + " -> ";
        }
        cycle += g;
        throw std::runtime_error("the folders import in a cycle: " + cycle + " (" +
                                 edge_why[{f, g}] + ")");
      }
      if (state[g] == 0)
        visit(g);
    }
    path.pop_back();
    state[f] = 2;
  };
  for (const auto &[f, _] : folder_edges)
    if (state[f] == 0)
      visit(f);
}

// ---------------------------------------------------------------- assembly

struct Packer {
  fs::path root;
  std::vector<fs::path> read; // every input, for the depfile

  std::string load(const std::string &rel) {
    const fs::path p = root / rel;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
      throw std::runtime_error("missing file " + rel);
    read.push_back(fs::absolute(p));
    return read_whole(p);
  }

  std::vector<Module> modules;

  std::string joined_modules(const std::vector<std::string> &files) {
    std::string out;
    for (const auto &f : files) {
      modules.push_back(read_module(f, load(f)));
      out += modules.back().body;
      out += '\n';
    }
    return out;
  }

  std::string joined(const std::vector<std::string> &files, bool line_after_each) {
    std::string out;
    for (const auto &f : files) {
      out += load(f);
      if (line_after_each)
        out += '\n';
    }
    return out;
  }

  std::string assemble(const Sections &list) {
    std::string script = "(() => {\n'use strict';\n";
    for (const char *name : {"i18n", "core", "views"}) {
      const auto it = list.find(name);
      const std::string body = it == list.end() ? std::string() : joined_modules(it->second);
      // A closing tag inside a script would end it early in the browser and
      // leave the hash below describing text that never runs.
      std::string lower = body;
      for (auto &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("</script") != std::string::npos)
        throw std::runtime_error(std::string("[") + name + "] contains </script");
      script += body;
    }
    script += "})();\n";
    check_modules(modules);
    const auto style_it = list.find("style");
    const std::string style =
        style_it == list.end() ? std::string() : joined(style_it->second, false);

    std::string csp = "<meta http-equiv=\"Content-Security-Policy\" content=\""
                      "default-src 'none'; script-src 'sha256-" +
                      base64(sha256(script)) + "'";
    csp += "; style-src 'unsafe-inline'; img-src data: blob:; font-src data:; "
           "connect-src 'self'; media-src data: blob:; object-src 'none'; "
           "base-uri 'none'; form-action 'none'\">";
    // No frame-ancestors: a policy given in a meta element cannot carry it,
    // and the browser warns on the console when one does.

    const std::map<std::string, std::string> slots = {
        {"csp", csp},
        {"style", "<style>" + style + "</style>"},
        {"scripts", "<script>" + script + "</script>"},
    };
    std::map<std::string, int> seen;

    // One pass over the document: text put in from a file is never scanned
    // again, so a source that happens to contain a marker stays as written.
    const std::string doc = load(list.at("document").front());
    std::string out;
    std::size_t pos = 0;
    for (;;) {
      const std::size_t at = doc.find("<!--@", pos);
      if (at == std::string::npos) {
        out.append(doc, pos);
        break;
      }
      const std::size_t end = doc.find("-->", at);
      if (end == std::string::npos)
        throw std::runtime_error("unclosed marker in the document");
      out.append(doc, pos, at - pos);
      const std::string marker = trim(std::string_view(doc).substr(at + 5, end - at - 5));
      if (marker.rfind("include ", 0) == 0) {
        out += load(trim(marker.substr(8)));
      } else if (const auto it = slots.find(marker); it != slots.end()) {
        ++seen[marker];
        out += it->second;
      } else {
        throw std::runtime_error("unknown marker <!--@" + marker + "-->");
      }
      pos = end + 3;
    }
    for (const auto &[name, text] : slots)
      if (seen[name] != 1)
        throw std::runtime_error("the document must hold <!--@" + name + "--> exactly once");
    return out;
  }
};

// ---------------------------------------------------------------- outputs

// Character literals rather than one string literal: some compilers cap the
// length of a literal far below the size of the page.
void emit_array(std::string &out, const char *name, const std::string &bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "const char ";
  out += name;
  out += "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0)
      out += "\n";
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += "'\\x";
    out += hex[b >> 4];
    out += hex[b & 15];
    out += "',";
  }
  if (bytes.empty())
    out += "'\\0'";
  out += "\n};\nconst std::size_t ";
  out += name;
  out += "Size = " + std::to_string(bytes.size()) + ";\n\n";
}

std::string embed_source(const std::string &page, const std::string &icon) {
  std::string out = "// Generated by tools/pagepack from tools/pagefiles.txt; do not edit.\n"
                    "#include <cstddef>\n\nnamespace veq {\n"
                    "extern const char kPage[];\nextern const std::size_t kPageSize;\n"
                    "extern const char kIcon[];\nextern const std::size_t kIconSize;\n\n";
  emit_array(out, "kPage", page);
  emit_array(out, "kIcon", icon);
  out += "} // namespace veq\n";
  return out;
}

std::string make_escaped(const fs::path &p) {
  std::string out;
  for (char c : p.string()) {
    if (c == ' ' || c == '#' || c == '\\')
      out += '\\';
    else if (c == '$')
      out += '$';
    out += c;
  }
  return out;
}

std::string depfile_text(const fs::path &target, const std::vector<fs::path> &inputs) {
  std::string out = make_escaped(target) + ":";
  for (const auto &p : inputs)
    out += " \\\n  " + make_escaped(p);
  out += "\n";
  return out;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 7) {
    std::cerr << "usage: pagepack ROOT LIST OUT_HTML OUT_CPP ICON_PNG DEPFILE\n";
    return 2;
  }
  try {
    Packer packer{argv[1], {}};
    const fs::path list = argv[2];
    const fs::path out_html = argv[3];
    const fs::path out_cpp = argv[4];
    const fs::path icon = argv[5];
    const fs::path depfile = argv[6];

    std::error_code ec;
    if (!fs::is_regular_file(list, ec))
      throw std::runtime_error("missing file " + list.string());
    if (!fs::is_regular_file(icon, ec))
      throw std::runtime_error("missing file " + icon.string());
    packer.read.push_back(fs::absolute(list));
    packer.read.push_back(fs::absolute(icon));
    const std::string page = packer.assemble(parse_list(read_whole(list)));

    write_file(out_html, page);
    write_file(out_cpp, embed_source(page, read_whole(icon)));
    write_file(depfile, depfile_text(fs::absolute(out_html), packer.read));
  } catch (const std::exception &e) {
    std::cerr << "pagepack: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
