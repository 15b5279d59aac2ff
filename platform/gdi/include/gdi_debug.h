// What the Linux drawing layer lets tests see: a log of every call, counts of
// live objects and the pixels of a memory DC's bitmap. Linux only.
//
// Call log: one line per call, appended in call order, starting with logging
// on. Format:
//   Name(arg,arg,...)             the call succeeded and returns only success
//   Name(arg,arg,...)->result     it returns a handle or a previous value, or
//                                 it is DeleteObject/DeleteDC, or it failed
// Arguments and results are written as:
//   handle    kind and per-kind serial: dc1, pen2, brush1, font3, bitmap1.
//             Serial 0 is the stock object a memory DC starts with: pen0
//             (black, width 1), brush0 (white), font0, bitmap0 (1x1). NULL is
//             0; a value the layer never handed out is hex, e.g. 0x1234.
//             A deleted handle keeps its name.
//   colour    #rrggbb, red first as people read it, from a COLORREF's low
//             three bytes; CLR_INVALID as a result is CLR_INVALID.
//   RECT      its four fields in place: left,top,right,bottom; NULL is null.
//   string    in double quotes, exactly the c characters passed; '"' and '\'
//             get a backslash, other bytes outside ' '..'~' are \xNN.
//             A NULL string is null.
//   failure   ->0 (CLR_INVALID / GDI_ERROR for the colour and alignment calls).
// Per call:
//   CreatePen(style,width,colour)->pen       CreateSolidBrush(colour)->brush
//   CreateFontIndirectA(height,width,weight,"face")->font   (null for NULL)
//   CreateCompatibleDC(dc)->dc               DeleteDC(dc)->1
//   CreateDIBSection(dc,width,height,bitcount)->bitmap       (null for NULL)
//   SelectObject(dc,object)->previous        DeleteObject(object)->1
//   GetCurrentObject(dc,type)->object        SaveDC(dc)->depth   RestoreDC(dc,n)
//   MoveToEx(dc,x,y)   LineTo(dc,x,y)   FillRect(dc,RECT,brush)
//   TextOutA(dc,x,y,"string")   GetPixel(dc,x,y)->colour
//   SetTextColor(dc,colour)->colour   SetBkColor(dc,colour)->colour
//   SetBkMode(dc,mode)->mode   SetTextAlign(dc,align)->align
//   PtInRect(RECT,x,y)->0|1
//   SetViewportOrgEx(dc,x,y)   GetViewportOrgEx(dc)->x,y
//   IntersectClipRect(dc,RECT)->region kind (0 error, 1 empty, 2 a rectangle)
// Drawing calls log their logical coordinates, as they were passed.
// e.g. CreatePen(0,1,#cdb48c)->pen1, SelectObject(dc1,pen1)->pen0,
//      FillRect(dc1,0,0,101,101,brush2), TextOutA(dc1,88,94,"  0"),
//      DeleteObject(pen1)->0 (still selected), LineTo(0x1234,5,5)->0.
#pragma once

#include "gdi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gdi {

enum class Kind { Dc, Pen, Brush, Font, Bitmap };

const std::vector<std::string>& CallLog();
void ClearCallLog();
// Turns logging on or off and returns whether it was on; a long-running
// program turns it off, since the log only grows.
bool SetLogging(bool on);

// Pens, brushes, fonts and bitmaps created and not yet deleted; stock objects
// are not counted.
int LiveObjectCount();
int LiveCount(Kind kind);

struct LiveObject {
  HGDIOBJ handle;
  Kind kind;
};
// Every DC and object alive now, stock objects left out.
std::vector<LiveObject> LiveObjects();

// Called around the layer's own allocations (its tables, a bitmap's pixels,
// the log), so that a program watching its caller's heap can leave them
// out: on Windows they would be the system's, not the caller's. Null: none.
void SetOwnAllocationHooks(void (*before)(), void (*after)());

// The pixels of the bitmap selected into a memory DC, as CreateDIBSection
// laid them out (0x00RRGGBB each, rows bottom-up unless the DIB was made
// top-down); nullptr for a handle that is not a live DC.
const uint32_t* Pixels(HDC dc, int* width, int* height);

// Deletes every DC and object, restarts the serial numbers and clears the
// log, so each test starts from the same names. Handles from before may then
// name new objects.
void Reset();

}  // namespace gdi
