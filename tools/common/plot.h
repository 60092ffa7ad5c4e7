// Plots without any library: a small palette image with lines, boxes and 5x7 text, written as
// PNG, and on top of it the two plots the tools draw: a trace chart (levels over frequency, as
// PNG or SVG) and a heat map (a waterfall: levels over frequency and time). The PNG encoder uses
// fixed-Huffman deflate with runs coded as matches at distance 1, which suits plots (long runs of
// one colour).
#ifndef RF_TOOLS_PLOT_H
#define RF_TOOLS_PLOT_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace plot {

// Palette indices: the drawing colours, then kRampLevels colours of the heat-map ramp (dark blue
// through green and yellow to white) from kRampFirst on.
enum Colour : std::uint8_t { kWhite, kBlack, kGrid, kTrace, kMarker, kLabel, kColours };
constexpr int kRampFirst = 16;
constexpr int kRampLevels = 240;
// The ramp colour of t in [0, 1] (clamped; not-a-number gives the lowest).
Colour ramp(double t);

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
    // The PNG file's bytes (the palette as long as the highest index used needs).
    std::vector<std::uint8_t> png() const;

private:
    int w_, h_;
    std::vector<std::uint8_t> px_;
};

// "Not set": a range taken from the data.
constexpr double kAuto = std::numeric_limits<double>::quiet_NaN();

// A line of a chart: y over x, drawn in order.
struct Series {
    std::vector<double> x, y;
    Colour colour = kTrace;
};

// A cross at a point of a chart.
struct Marker {
    double x, y;
};

// A chart of levels over an axis (frequency by default). Not-a-number levels are gaps.
struct Chart {
    std::string title;
    std::string xLabel = "Frequency (MHz)";
    double xUnit = 1e6;  // tick labels show x / xUnit
    std::string yLabel = "dB";
    // The level range; when either is not a number both come from the data: decibels widen it
    // by 5 and round out to tens (at least 20 wide), other levels round out to a tick step.
    double yMin = kAuto, yMax = kAuto;
    bool decibels = true;
    std::vector<Series> series;
    std::vector<Marker> markers;
    std::string markerLegend;  // written in the marker colour at the top right
};

Canvas render(const Chart &chart, int width = 960, int height = 540);
// The chart as an SVG document of the same layout.
std::string svg(const Chart &chart, int width = 960, int height = 540);

// A heat map of rows x columns levels (row-major, row 0 drawn at the top), coloured by the ramp
// from zMin to zMax (both not a number: the data's range), with a colour bar.
struct HeatMap {
    std::string title;
    int rows = 0, columns = 0;
    std::vector<double> values;
    double xFirst = 0.0, xLast = 1.0;  // x of the first and last column
    std::string xLabel = "Frequency (MHz)";
    double xUnit = 1e6;
    double yFirst = 0.0, yLast = 1.0;  // y of the first and last row
    std::string yLabel = "Time (s)";
    double zMin = kAuto, zMax = kAuto;
    std::string zLabel = "dB";
};

Canvas render(const HeatMap &map, int width = 960, int height = 640);

// Writes bytes to path. Returns false when the file cannot be written.
bool writeFile(const std::string &path, const std::string &bytes);

}  // namespace plot

#endif
