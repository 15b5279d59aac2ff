// The panel after a mouse script, painted into a memory bitmap as modrun
// paint does, but written as a PPM: the Windows build has no PNG library,
// and under Wine this picture, painted with the system's GDI, is what the
// edit window's screenshot must match.
// Usage: panel_picture LIB WxH SCRIPT OUT.ppm [PIN=VALUE ...]; the values as
// --set takes them; prints NAME=TEXT for every pin the panel wrote.
#include <cstdio>
#include <exception>

#include "cli.h"
#include "panel_script.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: panel_picture LIB WxH SCRIPT OUT.ppm [PIN=VALUE ...]\n");
    return 2;
  }
  try {
    modrun::PaintJob job;
    job.library = argv[1];
    job.size = modrun::ParsePanelSize(argv[2]);
    job.mouse = modrun::ParseMouseScript(argv[3]);
    job.settings.assign(argv + 5, argv + argc);
    const modrun::PaintResult result = modrun::PaintAfterScript(job);
    if (!host::WritePpm(result.image, argv[4])) {
      std::fprintf(stderr, "panel_picture: cannot write %s\n", argv[4]);
      return 1;
    }
    for (const modrun::PinText& pin : result.written) {
      std::printf("%s=%s\n", pin.name.c_str(), pin.text.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panel_picture: %s\n", e.what());
    return 1;
  }
  return 0;
}
