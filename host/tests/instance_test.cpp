#include "instance.hpp"

#include "test_support.hpp"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using veq::InstanceLock;
using namespace veq::test;

namespace {

TEST(InstanceLock, OneHolderPerFolderUntilItGoes) {
  TempDir dir;
  {
    const InstanceLock first(dir.path());
    EXPECT_EQ(first.state(), InstanceLock::State::held);
    const InstanceLock second(dir.path());
    EXPECT_EQ(second.state(), InstanceLock::State::taken);
  }
  const InstanceLock again(dir.path());
  EXPECT_EQ(again.state(), InstanceLock::State::held);
}

// The lock belongs to the process, not to a file left behind: a holder
// killed outright leaves nothing stale.
TEST(InstanceLock, IsFreeAgainWhenTheHolderIsKilled) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const InstanceLock held(dir.path());
    const char ok = held.state() == InstanceLock::State::held ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(InstanceLock(dir.path()).state(), InstanceLock::State::taken);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(InstanceLock(dir.path()).state(), InstanceLock::State::held);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(InstanceLock, MissingFolderIsNeitherHeldNorTaken) {
  TempDir dir;
  EXPECT_EQ(InstanceLock(dir.path() / "gone").state(), InstanceLock::State::unavailable);
}

} // namespace
