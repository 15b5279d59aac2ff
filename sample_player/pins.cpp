// The eleven pins, as data, and their descriptions for the host.
#include "module.h"

namespace korvath {

namespace {

// "1" to "128"; five tabs before every tenth item and six after the last
// lay the list out in the host's menu.
constexpr char SAMPLE_LIST[] =
    "1,2,3,4,5,6,7,8,9,"
    "\t\t\t\t\t10,11,12,13,14,15,16,17,18,19,"
    "\t\t\t\t\t20,21,22,23,24,25,26,27,28,29,"
    "\t\t\t\t\t30,31,32,33,34,35,36,37,38,39,"
    "\t\t\t\t\t40,41,42,43,44,45,46,47,48,49,"
    "\t\t\t\t\t50,51,52,53,54,55,56,57,58,59,"
    "\t\t\t\t\t60,61,62,63,64,65,66,67,68,69,"
    "\t\t\t\t\t70,71,72,73,74,75,76,77,78,79,"
    "\t\t\t\t\t80,81,82,83,84,85,86,87,88,89,"
    "\t\t\t\t\t90,91,92,93,94,95,96,97,98,99,"
    "\t\t\t\t\t100,101,102,103,104,105,106,107,108,109,"
    "\t\t\t\t\t110,111,112,113,114,115,116,117,118,119,"
    "\t\t\t\t\t120,121,122,123,124,125,126,127,128\t\t\t\t\t\t";
static_assert(sizeof SAMPLE_LIST - 1 == 469, "the Sample # list text");

}  // namespace

struct Module::PinRow {
  const char* name;
  int32_t direction;
  int32_t datatype;
  const char* default_value;  // null: none
  const char* list;           // DT_ENUM only
  float* Module::*buffer;     // DT_FSAMPLE pins
  int16_t Module::*choice;    // DT_ENUM pins
};

// clang-format off
const Module::PinRow Module::PINS[PIN_COUNT] = {
    // name                          direction datatype    default  list                    buffer               choice
    {">Qorv_Sample Link",            DR_IN,  DT_FSAMPLE, "",      nullptr,                &Module::m_link_buf, nullptr},
    {"Playback Rate (ratio)",        DR_IN,  DT_FSAMPLE, "1.000", nullptr,                &Module::m_rate_buf, nullptr},
    {"Gate/Trigger",                 DR_IN,  DT_FSAMPLE, "0.000", nullptr,                &Module::m_gate_buf, nullptr},
    {"Sample #",                     DR_IN,  DT_ENUM,    "0",     SAMPLE_LIST,            nullptr,             &Module::m_sample_index},
    {"Playback Mode",                DR_IN,  DT_ENUM,    "3",     "End=3,Repeat=4,Osc=5", nullptr,             &Module::m_mode_setting},
    {"Left",                         DR_OUT, DT_FSAMPLE, nullptr, nullptr,                &Module::m_left_buf, nullptr},
    {"Right",                        DR_OUT, DT_FSAMPLE, nullptr, nullptr,                &Module::m_right_buf, nullptr},
    {"Root Pitch Adjust (ratio)",    DR_IN,  DT_FSAMPLE, "1.000", nullptr,                &Module::m_root_buf, nullptr},
    {"Playback Mod Accuracy",        DR_IN,  DT_ENUM,    "1",     "Low,High",             nullptr,             &Module::m_accuracy},
    {"Wave Quality",                 DR_IN,  DT_ENUM,    "1",     "Normal=1",             nullptr,             &Module::m_wave_quality},
    {"Active",                       DR_IN,  DT_ENUM,    "0",     "OFF,ON",               nullptr,             &Module::m_active},
};
// clang-format on

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
  const int32_t version = CallHost(HOSTOP_GET_HOST_VERSION);
  if (version < HOST_VERSION_FIRST) return false;
  if (index < 0 || index >= PIN_COUNT) return false;
  const PinRow& row = PINS[index];
  properties->variable_ptr =
      row.buffer != nullptr ? static_cast<void*>(&(this->*row.buffer)) : &(this->*row.choice);
  properties->direction = row.direction;
  properties->datatype = row.datatype;
  properties->name = row.name;
  if (row.default_value != nullptr) properties->default_value = row.default_value;
  if (row.list != nullptr) properties->datatype_extra = row.list;
  // A host past the last supported version is told about the pin but refused it.
  return version <= HOST_VERSION_LAST;
}

}  // namespace korvath
