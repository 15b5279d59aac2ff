// Holds a panel painted by our drawing layer to the same panel painted by
// the system's GDI. Each is painted twice, with two text colours: the pixels
// that differ between the two are the text's. Every text's box (the text
// pixels in groups, pixels up to two apart joined) must be the system's, and
// every pixel that is text in neither picture must be the system's.
// Usage: panel_text_compare OURS_A OURS_B THEIRS_A THEIRS_B (binary PPMs).
// Prints what differs; exits 0 when nothing does and there is text, else 1.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // three bytes a pixel, top row first
  unsigned At(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
  }
};

bool Read(const char* path, Picture* picture) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int depth = 0;
  if (!(in >> magic >> picture->width >> picture->height >> depth) || magic != "P6" ||
      depth != 255 || picture->width <= 0 || picture->height <= 0) {
    return false;
  }
  in.get();  // the one white space before the pixels
  picture->rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return picture->rgb.size() == static_cast<size_t>(picture->width) * picture->height * 3;
}

struct Box {
  int left, top, right, bottom;  // right and bottom exclusive
  bool operator<(const Box& o) const {
    return std::tie(top, left, bottom, right) < std::tie(o.top, o.left, o.bottom, o.right);
  }
  bool operator==(const Box& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

using Mask = std::vector<bool>;

Mask TextOf(const Picture& a, const Picture& b) {
  Mask text(static_cast<size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) text[y * a.width + x] = a.At(x, y) != b.At(x, y);
  }
  return text;
}

// The boxes of the groups of text pixels, pixels up to two apart in a group.
std::set<Box> Boxes(const Mask& text, int width, int height) {
  const int kReach = 2;
  std::set<Box> boxes;
  std::vector<bool> seen(text.size());
  std::vector<int> todo;
  for (int start = 0; start < static_cast<int>(text.size()); ++start) {
    if (!text[start] || seen[start]) continue;
    Box box = {width, height, 0, 0};
    seen[start] = true;
    todo.assign(1, start);
    while (!todo.empty()) {
      const int at = todo.back();
      todo.pop_back();
      const int x = at % width, y = at / width;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
      for (int ny = std::max(0, y - kReach); ny <= std::min(height - 1, y + kReach); ++ny) {
        for (int nx = std::max(0, x - kReach); nx <= std::min(width - 1, x + kReach); ++nx) {
          const int next = ny * width + nx;
          if (text[next] && !seen[next]) {
            seen[next] = true;
            todo.push_back(next);
          }
        }
      }
    }
    boxes.insert(box);
  }
  return boxes;
}

void Print(const char* what, const std::set<Box>& boxes, const std::set<Box>& other) {
  for (const Box& b : boxes) {
    if (!other.count(b)) {
      std::printf("  %s %d,%d %d,%d\n", what, b.left, b.top, b.right, b.bottom);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: panel_text_compare OURS_A OURS_B THEIRS_A THEIRS_B\n");
    return 2;
  }
  Picture pictures[4];
  for (int i = 0; i < 4; ++i) {
    if (!Read(argv[i + 1], &pictures[i])) {
      std::printf("cannot read %s as a binary PPM\n", argv[i + 1]);
      return 1;
    }
    if (pictures[i].width != pictures[0].width || pictures[i].height != pictures[0].height) {
      std::printf("%s is %dx%d, %s %dx%d\n", argv[i + 1], pictures[i].width, pictures[i].height,
                  argv[1], pictures[0].width, pictures[0].height);
      return 1;
    }
  }
  const int width = pictures[0].width, height = pictures[0].height;
  const Mask ours = TextOf(pictures[0], pictures[1]), theirs = TextOf(pictures[2], pictures[3]);
  const std::set<Box> our_boxes = Boxes(ours, width, height);
  const std::set<Box> their_boxes = Boxes(theirs, width, height);
  bool same = our_boxes == their_boxes && !their_boxes.empty();
  if (their_boxes.empty()) std::printf("  the system painted no text\n");
  if (our_boxes != their_boxes) {
    std::printf("text boxes differ (left,top right,bottom, right and bottom exclusive):\n");
    Print("only ours:  ", our_boxes, their_boxes);
    Print("only the system's:", their_boxes, our_boxes);
  }
  int differing = 0, compared = 0, text_only_one = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = y * width + x;
      if (ours[i] != theirs[i]) ++text_only_one;
      if (ours[i] || theirs[i]) continue;
      ++compared;
      if (pictures[0].At(x, y) == pictures[2].At(x, y)) continue;
      if (++differing <= 10) {
        std::printf("  pixel %d,%d: ours #%06x, the system's #%06x\n", x, y, pictures[0].At(x, y),
                    pictures[2].At(x, y));
      }
    }
  }
  if (differing > 0) {
    std::printf("%d of the %d pixels that are text in neither differ\n", differing, compared);
    same = false;
  }
  std::printf("%zu texts, %s; %d other pixels %s; %d pixels text in one only\n", their_boxes.size(),
              our_boxes == their_boxes ? "every box as the system's" : "boxes differ", compared,
              differing ? "compared" : "identical", text_only_one);
  return same ? 0 : 1;
}
