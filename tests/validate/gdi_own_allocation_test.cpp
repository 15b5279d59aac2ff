// The Linux drawing layer allocates for itself (its tables, its log) under
// hooks that tell the validator those blocks are not the module's. With the
// log off, nothing else of a drawing call may reach the heap as the module:
// a failure the validator arms for the module's next allocation would land
// there and throw out of a GDI call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SEGdi.h"
#include "sehost/dib.h"
#include "alloc_hook.h"
#include "gdi_debug.h"

namespace {

namespace hook = modrun::alloc_hook;

TEST(GdiOwnAllocation, DrawingWithTheLogOffMakesNoBlockOfTheModule) {
  std::string why;
  if (!hook::Available(&why)) GTEST_SKIP() << why;
  gdi::SetOwnAllocationHooks(&hook::SuspendInside, &hook::ResumeInside);
  const bool was_logging = gdi::SetLogging(false);

  const BITMAPINFO info = host::TopDownDib(16, 16);
  void* bits = nullptr;
  hook::SetInside(true, 1);
  hook::FailAllocation(0);
  // Objects made and deleted, and calls that make none, with a long text
  // and a rectangle whose numbers are long to write.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(10, 20, 30));
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  SelectObject(dc, pen);
  const char text[] = "a text longer than any short-string buffer";
  TextOutA(dc, 1, 1, text, static_cast<int>(std::strlen(text)));
  const RECT huge{0, 0, 16777217, 16777217};
  FillRect(dc, &huge, brush);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 15, 15);
  SetTextColor(dc, RGB(200, 100, 50));
  GetPixel(dc, 3, 3);
  SelectObject(dc, previous);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(bitmap);
  DeleteDC(dc);
  const bool failed = hook::FailureHappened();
  hook::FailAllocation(-1);
  hook::SetInside(false, 0);

  gdi::SetLogging(was_logging);
  gdi::SetOwnAllocationHooks(nullptr, nullptr);
  EXPECT_FALSE(failed) << "a drawing call allocated outside the layer's own hooks";
}

}  // namespace
