// The subset of Windows GDI (and the few user32 helpers beside it) that the
// editors paint with, for Linux builds. Names, types, constants and
// signatures are those of <windows.h>, so one module source compiles against
// either; on Windows the system header is used instead of this one.
// Meant for one UI thread: the calls are not thread-safe.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI

// long, as on Windows, so overloads and printf formats agree; both are 32
// bits on the ILP32 targets this is built for.
typedef long LONG;
typedef unsigned long DWORD;
typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef char CHAR;
typedef void VOID;
typedef const CHAR* LPCSTR;
typedef DWORD COLORREF;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are distinct pointer types, as windows.h makes them with STRICT,
// so passing a pen where a brush is expected fails to compile on both.
typedef void* HANDLE;
typedef void* HGDIOBJ;
#define SEGDI_HANDLE(name) \
  struct name##__ {        \
    int unused;            \
  };                       \
  typedef struct name##__* name
SEGDI_HANDLE(HDC);
SEGDI_HANDLE(HPEN);
SEGDI_HANDLE(HBRUSH);
SEGDI_HANDLE(HFONT);
SEGDI_HANDLE(HBITMAP);
#undef SEGDI_HANDLE

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;

#define LF_FACESIZE 32
#define FW_NORMAL 400
typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
typedef LOGFONTA LOGFONT;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

// COLORREF is 0x00BBGGRR.
#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r)) | ((DWORD)((BYTE)(g)) << 8) | ((DWORD)((BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)((rgb) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

#define PS_SOLID 0
#define TRANSPARENT 1
#define OPAQUE 2

#define TA_NOUPDATECP 0
#define TA_LEFT 0
#define TA_TOP 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

#define BI_RGB 0L
#define DIB_RGB_COLORS 0

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// What IntersectClipRect answers: the kind of clip region left.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2

#define GDI_ERROR (0xFFFFFFFFL)
#define CLR_INVALID 0xFFFFFFFF

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
#define CreateFontIndirect CreateFontIndirectA
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
// OBJ_PEN, OBJ_BRUSH, OBJ_FONT or OBJ_BITMAP: what the DC holds of that kind.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
// The DC's state (selected objects, colours, modes, position) on a stack:
// SaveDC answers the new depth (0 on failure); RestoreDC takes a depth, or
// a negative count back from the top, and drops the states above it.
int WINAPI SaveDC(HDC hdc);
BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);

// Where logical (0,0) lands on the bitmap; the previous origin in *lppt.
BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppt);
// Narrows the DC's clip to the rectangle (logical units, right and bottom
// exclusive); SaveDC keeps the clip and RestoreDC brings it back.
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);

HDC WINAPI CreateCompatibleDC(HDC hdc);
BOOL WINAPI DeleteDC(HDC hdc);
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits,
                                HANDLE hSection, DWORD offset);

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI LineTo(HDC hdc, int x, int y);
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
#define TextOut TextOutA
COLORREF WINAPI GetPixel(HDC hdc, int x, int y);

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
int WINAPI SetBkMode(HDC hdc, int mode);
UINT WINAPI SetTextAlign(HDC hdc, UINT align);

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);

#ifdef __cplusplus
}
#endif
