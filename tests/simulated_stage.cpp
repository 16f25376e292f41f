// The desktop contract's stage on the simulated desktop: plain data arranged as each row asks.
#include "desktop/simulated/simulated_desktop.h"
#include "desktop_contract.h"

namespace contract {
namespace {

using desktop::Range;

// Stages every contract row on one SimulatedDesktop. Application 100 ("Contract") focuses control
// 1, which is the control under test. Control 2 is a second control in the same application.
// Application 200 ("Elsewhere") focuses control 3. The read-back methods below index these same
// controls.
class SimulatedStage : public Stage {
 public:
  desktop::Desktop& desktop() override { return sim_; }
  // The role comes from kind: both multi-line kinds become AXTextArea, and the two KeysOnly kinds
  // clear editableText so the control can only be reached by keys. Returns 100, the pid that was
  // just focused.
  desktop::Pid show(Kind kind, const std::u16string& value, Range selection) override {
    desktop::simulated::Control& control = sim_.focusApplication(100, u"Contract", 1);
    const bool multiLine = kind == Kind::MultiLine || kind == Kind::KeysOnlyMultiLine;
    control.role = multiLine ? u"AXTextArea" : u"AXTextField";
    if (kind == Kind::Password) control.subrole = u"AXSecureTextField";
    control.editableText = kind != Kind::KeysOnly && kind != Kind::KeysOnlyMultiLine;
    control.value = value;
    control.selection = selection;
    // Control 2 and control 3 are filled before any row runs. A row whose text lands in the wrong
    // place then shows up as control 2 no longer reading "other", or control 3 no longer being
    // empty.
    sim_.controls[2].value = u"other";
    sim_.applications[200].name = u"Elsewhere";
    sim_.applications[200].focusedControl = 3;
    sim_.controls[3].value = u"";
    return 100;
  }
  std::u16string applicationName() override { return u"Contract"; }
  void focusAnotherControl() override { sim_.applications[100].focusedControl = 2; }
  void clickAnotherControl() override { focusAnotherControl(); }
  void bringAnotherApplicationToFront() override { sim_.frontmost = 200; }
  // A held time of nanoseconds::max() keeps shift down with no deadline until releaseKeys resets
  // it, and the simulated desktop can always do this.
  bool holdShift() override {
    sim_.keysHeldUntil = std::chrono::nanoseconds::max();
    return true;
  }
  void releaseKeys() override { sim_.keysHeldUntil.reset(); }
  // Each read goes through settled(), so typing still queued is finished before a value is
  // compared.
  std::u16string shownText() override { return settled().controls[1].value; }
  std::u16string anotherControlText() override { return settled().controls[2].value; }
  std::u16string anotherApplicationText() override { return settled().controls[3].value; }
  // No application on this stage uses this pid; only 100 and 200 are set up.
  desktop::Pid absentPid() override { return 999999; }

 private:
  desktop::simulated::SimulatedDesktop& settled() {
    sim_.finishTyping();
    return sim_;
  }
  desktop::simulated::SimulatedDesktop sim_;
};

}  // namespace

// The list holds one backend. Its factory builds a new SimulatedStage on each call, so a row
// starts from a fresh desktop.
std::vector<Backend>& backends() {
  static std::vector<Backend> all = {
      {"Simulated", [] { return std::make_unique<SimulatedStage>(); }}};
  return all;
}

}  // namespace contract
