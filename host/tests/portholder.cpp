// portholder: another program on the PC that listens on ports the host
// wants, for the smoke tests.
//
//   portholder FIRST COUNT
//
// Listens on 127.0.0.1 at every port from FIRST to FIRST+COUNT-1 that it can
// bind, prints "held N" once they listen, then for every connection it
// accepts prints "accepted PORT", answers it with a page of its own and
// closes it. Runs until killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: portholder FIRST COUNT\n");
    return 2;
  }
  const int first = std::atoi(argv[1]), count = std::atoi(argv[2]);
  std::vector<pollfd> fds;
  std::vector<int> ports;
  for (int port = first; port < first + count; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
      ::close(fd);
      continue;
    }
    fds.push_back({fd, POLLIN, 0});
    ports.push_back(port);
  }
  std::printf("held %zu\n", fds.size());
  std::fflush(stdout);
  static const char answer[] =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 27\r\n"
      "Connection: close\r\n\r\n<h1>NOT THE SHOP'S PAGE</h1>";
  while (::poll(fds.data(), fds.size(), -1) >= 0) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN))
        continue;
      const int c = ::accept(fds[i].fd, nullptr, nullptr);
      if (c < 0)
        continue;
      std::printf("accepted %d\n", ports[i]);
      std::fflush(stdout);
      (void)!::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
      ::close(c);
    }
  }
  return 1;
}
