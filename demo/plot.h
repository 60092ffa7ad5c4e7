// A small palette image with lines, boxes and 5x7 text, written as PNG: enough to plot a
// trace without any library. The PNG encoder uses fixed-Huffman deflate with runs coded as
// matches at distance 1, which suits plots (long runs of one colour).
#ifndef RF_DEMO_PLOT_H
#define RF_DEMO_PLOT_H

#include <cstdint>
#include <string>
#include <vector>

namespace plot {

// Palette indices.
enum Colour : std::uint8_t { kWhite, kBlack, kGrid, kTrace, kMarker, kLabel, kColours };

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return w_; }
    int height() const { return h_; }
    std::uint8_t at(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }

    void set(int x, int y, Colour c);
    void line(int x0, int y0, int x1, int y1, Colour c);
    void rect(int x0, int y0, int x1, int y1, Colour c);  // outline
    void fill(int x0, int y0, int x1, int y1, Colour c);
    // Text with its top left corner at (x, y); each glyph 5x7 pixels times scale, 1 pixel
    // (times scale) apart. Returns the width drawn.
    int text(int x, int y, const std::string &s, Colour c, int scale = 1);
    static int textWidth(const std::string &s, int scale = 1) { return int(s.size()) * 6 * scale; }

    // Writes the image as an 8-bit palette PNG. Returns false when the file cannot be written.
    bool writePng(const std::string &path) const;
    // The PNG file's bytes.
    std::vector<std::uint8_t> png() const;

private:
    int w_, h_;
    std::vector<std::uint8_t> px_;
};

}  // namespace plot

#endif
