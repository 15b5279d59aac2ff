// The drawing interface the editors paint with: the system's GDI on Windows,
// our own drawing layer with the same names on Linux.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "gdi.h"
#endif
