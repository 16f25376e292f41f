// Which engines of IBus and fcitx 5 may take typed letters into a preedit of their own.
#include <gtest/gtest.h>

#include "desktop/linux/input_method/engines.h"

namespace {

using desktop::input_method::Framework;

struct EngineCase {
  const char* name;
  Framework framework;
  const char* engine;
  bool composes;
};

class EngineTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(EngineTest, OnlyKeyboardLayoutsPassKeysOn) {
  EXPECT_EQ(desktop::input_method::composes(GetParam().framework, GetParam().engine),
            GetParam().composes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineTest,
    ::testing::Values(
        EngineCase{"IBusUsLayout", Framework::kIBus, "xkb:us::eng", false},
        EngineCase{"IBusGermanVariant", Framework::kIBus, "xkb:de:nodeadkeys:ger", false},
        EngineCase{"IBusPinyin", Framework::kIBus, "libpinyin", true},
        EngineCase{"IBusAnthy", Framework::kIBus, "anthy", true},
        EngineCase{"IBusM17nLayoutLike", Framework::kIBus, "m17n:hi:inscript", true},
        EngineCase{"IBusFcitxStyleName", Framework::kIBus, "keyboard-us", true},
        EngineCase{"FcitxUsLayout", Framework::kFcitx5, "keyboard-us", false},
        EngineCase{"FcitxLayoutVariant", Framework::kFcitx5, "keyboard-de-nodeadkeys", false},
        EngineCase{"FcitxPinyin", Framework::kFcitx5, "pinyin", true},
        EngineCase{"FcitxMozc", Framework::kFcitx5, "mozc", true},
        EngineCase{"FcitxIBusStyleName", Framework::kFcitx5, "xkb:us::eng", true},
        EngineCase{"Empty", Framework::kIBus, "", true}),
    [](const ::testing::TestParamInfo<EngineCase>& info) { return info.param.name; });

}  // namespace
