#include "desktop/linux/wayland/sway/sway_focus.h"

#include <cstdlib>

namespace desktop::sway {

bool swayNamed() {
  const char* path = std::getenv("SWAYSOCK");
  return path != nullptr && *path != '\0';
}

CompositorFocus SwayFocus::focus() {
  if (!swayNamed()) return {};
  std::optional<std::string> tree;
  if (watching_ && watching_->connected()) {
    // The tree answers for every change before it: the look starts afresh here.
    tree = watching_->ask(Message::kGetTree, "", {});
    moved_ = !tree;
  } else {
    SwayIpc once(std::getenv("SWAYSOCK"));
    tree = once.ask(Message::kGetTree, "", {});
  }
  // A compositor named but not answering knows of no focus we could trust.
  if (!tree) return {true, std::nullopt};
  return {true, focusedProcessInTree(*tree)};
}

void SwayFocus::watch(bool on) {
  watching_.reset();
  moved_ = false;
  if (!on || !swayNamed()) return;
  auto connection = std::make_unique<SwayIpc>(std::getenv("SWAYSOCK"));
  const auto reply = connection->ask(Message::kSubscribe, R"(["window","workspace"])", {});
  // Without the subscription nothing could be told: every batch counts as one the focus left.
  moved_ = !reply || reply->find("true") == std::string::npos;
  watching_ = std::move(connection);
}

bool SwayFocus::stayedSinceLastLook() {
  if (!swayNamed()) return true;
  if (!watching_) return false;
  // Any change sway made before it handled this request comes before the reply.
  const auto reply =
      watching_->ask(Message::kGetVersion, "", [this](Message event, const std::string& payload) {
        moved_ = moved_ || focusMoved(event, payload);
      });
  return reply && !moved_;
}

}  // namespace desktop::sway
