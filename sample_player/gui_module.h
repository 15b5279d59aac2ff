// The sample player's GUI instance: its panel stays empty.
#pragma once

#include "SEGUI_base.h"

namespace korvath {

class GuiModule : public SEGUI_base {
 public:
  GuiModule(SEHostCallback callback, int32_t host_handle);
  ~GuiModule() override;
};

}  // namespace korvath
