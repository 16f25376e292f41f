// The connection to IBus's bus: a daemon that accepts and then says nothing (stopped, or hung)
// costs a bounded wait, never the process.
#include "desktop/linux/input_method/ibus_bus.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace {

class SilentDaemon {
 public:
  SilentDaemon() {
    char folder[] = "/tmp/sb-ibus-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    path_ = folder_ + "/bus";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    path_.copy(where.sun_path, sizeof where.sun_path - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 8) != 0) {
      close(listener_);
      listener_ = -1;
    }
  }
  ~SilentDaemon() {
    if (listener_ >= 0) close(listener_);
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  bool listening() const { return listener_ >= 0; }
  std::string address() const { return "unix:path=" + path_; }

 private:
  std::string folder_;
  std::string path_;
  int listener_ = -1;  // connections wait in its backlog, accepted by the kernel, never answered
};

class AddressSet {
 public:
  explicit AddressSet(const std::string& address) {
    if (const char* before = getenv("IBUS_ADDRESS")) before_ = before;
    setenv("IBUS_ADDRESS", address.c_str(), 1);
  }
  ~AddressSet() {
    if (before_.empty()) {
      unsetenv("IBUS_ADDRESS");
    } else {
      setenv("IBUS_ADDRESS", before_.c_str(), 1);
    }
  }

 private:
  std::string before_;
};

TEST(IBusBusTest, ADaemonThatSaysNothingIsGivenUp) {
  const SilentDaemon daemon;
  ASSERT_TRUE(daemon.listening());
  const AddressSet address(daemon.address());
  EXPECT_EQ(desktop::input_method::connectToIBus(), nullptr);
  EXPECT_EQ(desktop::input_method::focusedContext(), std::nullopt);
}

TEST(IBusBusTest, NoDaemonAtTheAddressIsNoConnection) {
  const AddressSet address("unix:path=/nonexistent/sb-ibus-bus");
  EXPECT_EQ(desktop::input_method::connectToIBus(), nullptr);
}

}  // namespace
