// pagepack over a small page tree of its own, checked against OpenSSL's
// SHA-256 so the hashes in the policy are verified independently.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the pagepack program as a child process on small throwaway page trees and checks its exit
// status, its messages and the files it writes. A test makes a tree, fills it with a complete
// working page, may then overwrite or delete one file, runs the program, and reads the results
// back from `out/`. The directory on disk is the only state these steps share, so all writing must
// come before the run and all reading of results after it.
struct Tree {
  fs::path root;

  // Must run inside a test body, because gtest has no current test info elsewhere. The process id
  // keeps parallel runs apart, but two trees alive at once in one test would share a root, and the
  // second would wipe the first.
  Tree() {
    root = fs::temp_directory_path() /
           ("pagepack-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  // A copied Tree would delete the directory when it goes, so helpers take it by reference.
  ~Tree() { fs::remove_all(root); }

  // Replaces a file that already exists, which is how tests alter one part of a prepared page. The
  // temporary stream closes at the end of its statement, so the bytes are written out before
  // pagepack starts.
  void put(const std::string &rel, const std::string &text) const {
    const auto p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  // A file that cannot be opened reads as an empty string, so callers assert that the run
  // succeeded first.
  std::string get(const std::string &rel) const {
    std::ifstream in(root / rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs pagepack; returns its exit status and fills output with what it said.
  int pack(std::string &output) const {
    // The arguments go by position: root, list, page, generated source, icon, dependency file.
    // Nothing here creates `out/`. popen reads only standard output, so error messages are folded
    // into it.
    const std::string cmd =
        std::string("'") + PAGEPACK + "' '" + root.string() + "' '" + (root / "list.txt").string() +
        "' '" + (root / "out/page.html").string() + "' '" + (root / "out/data.cpp").string() +
        "' '" + (root / "icon.png").string() + "' '" + (root / "out/page.d").string() + "' 2>&1";
    FILE *p = ::popen(cmd.c_str(), "r");
    char buf[512];
    output.clear();
    // Reads to the end before closing; a line longer than the buffer arrives in pieces that join
    // up again.
    while (std::fgets(buf, sizeof buf, p))
      output += buf;
    const int status = ::pclose(p);
    // Death by a signal gives -1, which also counts as nonzero, so the refusal tests check the
    // message as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A complete small page: every section, one include, every slot.
  void standard_page() const {
    put("list.txt", "# the page\n[document]\nshell.html\n\n[style]\na.css\nb.css\n"
                    "[i18n]\ni1.js\n[core]\nc1.js\nc2.js\n[views]\nv1.js\n");
    put("shell.html", "<head><!--@csp--><!--@style--></head>\n<body>"
                      "<!--@include part/frag.html--><!--@scripts-->"
                      "</body>");
    // The scripts marker inside the include, like the one in `c1.js`, must come out as plain text:
    // only the shell's own markers are slots.
    put("part/frag.html", "<main>frag <!--@scripts--></main>");
    put("a.css", "A{}");
    put("b.css", "B{}");
    put("i1.js", "const LANG='ar';");
    put("c1.js", "// core one <!--@scripts-->");
    put("c2.js", "const DB={};");
    // The only script here with a final newline. Pagepack adds one after each file, hence the
    // blank line before the closing `})();` in the expected page.
    put("v1.js", "go('home');\n");
    // The explicit length keeps the zero byte and the one after it; without it the string would
    // stop at eight bytes.
    put("icon.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  }
};

std::string openssl_sha256_base64(const std::string &text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  // A 32-byte digest encodes to 44 characters plus the terminating zero that the string conversion
  // relies on.
  unsigned char out[64] = {};
  EVP_EncodeBlock(out, digest, static_cast<int>(len));
  return reinterpret_cast<char *>(out);
}

TEST(Pagepack, JoinsInListOrderWithIncludesIntoOneScript) {
  Tree t;
  t.standard_page();
  std::string said;
  ASSERT_EQ(t.pack(said), 0) << said;
  const std::string page = t.get("out/page.html");

  // The first `">` closes the policy's meta tag, so the comparison covers everything after it.
  const auto csp_end = page.find("\">") + 2;
  EXPECT_EQ(page.substr(csp_end), "<style>A{}B{}</style></head>\n<body>"
                                  "<main>frag <!--@scripts--></main>"
                                  "<script>(() => {\n'use strict';\nconst LANG='ar';\n"
                                  "// core one <!--@scripts-->\nconst DB={};\ngo('home');\n\n"
                                  "})();\n</script>"
                                  "</body>");
}

TEST(Pagepack, PolicyAllowsExactlyTheScriptByHash) {
  Tree t;
  t.standard_page();
  std::string said;
  ASSERT_EQ(t.pack(said), 0) << said;
  const std::string page = t.get("out/page.html");

  std::vector<std::string> expected;
  // `[\s\S]` also matches newlines, which a dot would not. The capture is the exact text between
  // the tags, newlines included, since that is what a browser hashes.
  const std::regex script("<script>([\\s\\S]*?)</script>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), script);
       it != std::sregex_iterator(); ++it)
    expected.push_back("'sha256-" + openssl_sha256_base64((*it)[1].str()) + "'");
  ASSERT_EQ(expected.size(), 1u);

  const std::regex meta("<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, meta));
  const std::string policy = m[1].str();
  // The semicolon right after the hash shows that script-src holds no other source.
  EXPECT_NE(policy.find("default-src 'none'; script-src " + expected[0] + ";"), std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  // The page talks to its own host's store and nowhere else.
  EXPECT_NE(policy.find("connect-src 'self';"), std::string::npos);
}

TEST(Pagepack, EmbedsPageAndIconBytesAndListsEveryInput) {
  Tree t;
  t.standard_page();
  std::string said;
  ASSERT_EQ(t.pack(said), 0) << said;
  const std::string cpp = t.get("out/data.cpp");
  const std::string page = t.get("out/page.html");
  EXPECT_NE(cpp.find("kPageSize = " + std::to_string(page.size()) + ";"), std::string::npos);
  EXPECT_NE(cpp.find("kIconSize = 10;"), std::string::npos);
  // The icon's bytes, high ones included, in order.
  EXPECT_NE(cpp.find("'\\x89','\\x50','\\x4e','\\x47','\\x0d','\\x0a','\\x1a','\\x0a','\\x00',"
                     "'\\xff',"),
            std::string::npos);

  const std::string dep = t.get("out/page.d");
  // `part/frag.html` is not in the list file; it is reached only through the shell's include, yet
  // must be a dependency too.
  for (const char *input : {"list.txt", "shell.html", "part/frag.html", "a.css", "b.css", "i1.js",
                            "c1.js", "c2.js", "v1.js", "icon.png"})
    EXPECT_NE(dep.find((t.root / input).string()), std::string::npos) << input;
}

TEST(Pagepack, RefusesBrokenInputNamingTheCause) {
  // Each entry maps a case name to a file, its replacement text and the expected message. The
  // upper-case `</SCRIPT>` shows that the check ignores case, as HTML does when it ends a script,
  // even within a quoted string.
  const std::map<std::string, std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {"missing source", {{"c2.js", ""}, "missing file c2.js"}},
      {"missing include",
       {{"shell.html", "<!--@csp--><!--@style--><!--@include nope.html--><!--@scripts-->"},
        "missing file nope.html"}},
      {"unknown marker",
       {{"shell.html", "<!--@csp--><!--@style--><!--@scripts--><!--@footer-->"},
        "unknown marker"}},
      {"slot twice",
       {{"shell.html", "<!--@csp--><!--@style--><!--@scripts--><!--@scripts-->"},
        "<!--@scripts--> exactly once"}},
      {"slot missing",
       {{"shell.html", "<!--@csp--><!--@style-->"}, "<!--@scripts--> exactly once"}},
      {"script closing inside a script",
       {{"v1.js", "s = '</SCRIPT>';"}, "[views] contains </script"}},
  };
  for (const auto &[name, c] : cases) {
    Tree t;
    t.standard_page();
    const auto &[file, text] = c.first;
    // Empty text stands for deleting the file.
    if (text.empty())
      fs::remove(t.root / file);
    else
      t.put(file, text);
    std::string said;
    EXPECT_NE(t.pack(said), 0) << name;
    EXPECT_NE(said.find(c.second), std::string::npos) << name << ": " << said;
  }
}

// Three folders of modules that import one way: i18n <- core <- views.
void module_page(const Tree &t) {
  // Supplies `a.css` and the icon; the list and shell are then replaced, leaving the old scripts
  // on disk but unlisted.
  t.standard_page();
  t.put("list.txt", "[document]\nshell.html\n[style]\na.css\n[i18n]\ni18n/lang.js\n"
                    "[core]\ncore/a.js\ncore/b.js\n[views]\nviews/v.js\n");
  t.put("shell.html", "<!--@csp--><!--@style--><!--@scripts-->");
  t.put("i18n/lang.js", "export let LANG = 'ar';\nexport function L(a) { return a; }\n");
  t.put("core/a.js", "import { L } from '../i18n/lang.js';\nimport { B } from './b.js';\n"
                     "export const A = () => L(B);\n");
  t.put("core/b.js", "import { A } from './a.js';\nexport class B {}\nconst later = A;\n");
  t.put("views/v.js", "import {\n  A,\n} from '../core/a.js';\nimport { LANG } from '../i18n/lang.js';\n"
                      "export async function show() { return A() + LANG; }\n");
}

// Removed imports leave empty lines. The six newlines after `const later = A;` are that line's own
// end, the one added after the file, and four for the import lines of `views/v.js`.
TEST(Pagepack, JoinsModulesIntoOneScopeWithoutTheirImportsAndExports) {
  Tree t;
  module_page(t);
  std::string said;
  ASSERT_EQ(t.pack(said), 0) << said;
  const std::string page = t.get("out/page.html");
  // Files of one folder may import each other (a and b); lines keep their places.
  EXPECT_NE(page.find("<script>(() => {\n'use strict';\nlet LANG = 'ar';\nfunction L(a) { return a; }\n\n"
                      "\n\nconst A = () => L(B);\n\n"
                      "\nclass B {}\nconst later = A;\n\n\n\n\n\n"
                      "async function show() { return A() + LANG; }\n\n})();\n</script>"),
            std::string::npos)
      << page;
}

TEST(Pagepack, RefusesImportsThatDoNotHoldNamingTheCause) {
  // Each entry holds a case name, the file to replace, its new text and the expected message. The
  // cycle case still exports both LANG and L, so the other modules' imports hold and only the
  // folder order is wrong. The last case also pins the reported line number, 2.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"unlisted file", "views/v.js", "import { A } from '../core/c.js';\n",
       "views/v.js imports core/c.js, which is not a listed script"},
      {"name not exported", "views/v.js", "import { A, Z } from '../core/a.js';\n",
       "views/v.js imports Z from core/a.js, which does not export it"},
      {"folders in a cycle", "i18n/lang.js",
       "import { A } from '../core/a.js';\nexport let LANG = A;\nexport function L() {}\n",
       "the folders import in a cycle: core -> i18n -> core"},
      {"a renaming import", "views/v.js", "import { A as X } from '../core/a.js';\n",
       "import renames nothing"},
      {"a default export", "views/v.js", "export default 1;\n",
       "export takes only a function, class, const or let declaration"},
      {"an export list", "views/v.js", "const q = 1;\nexport { q };\n", "views/v.js:2: export takes"},
  };
  for (const auto &[name, file, text, want] : cases) {
    Tree t;
    module_page(t);
    t.put(file, text);
    std::string said;
    EXPECT_NE(t.pack(said), 0) << name;
    EXPECT_NE(said.find(want), std::string::npos) << name << ": " << said;
  }
}

} // namespace
