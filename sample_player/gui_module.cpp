/*
 * Passes the host callback and handle to SEGUI_base, adding nothing.
 */
#include "gui_module.h"

namespace korvath {

GuiModule::GuiModule(SEHostCallback callback, int32_t host_handle)
    : SEGUI_base(callback, host_handle) {}

GuiModule::~GuiModule() = default;

}  // namespace korvath
