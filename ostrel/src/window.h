// Window vectors of the sequencer: catalogue windows of the dsp library rendered as shapes in
// natural order, parametric windows generated here, their figures of merit and the main-lobe
// width measurement through a zero-padded transform.
#ifndef OSTREL_WINDOW_H
#define OSTREL_WINDOW_H

#include "object.h"

namespace ostrel {

class WindowVec : public DspVector {
public:
    // Parametric kinds.
    enum Kind {
        kUniform = 0,
        kTriangle = 1,
        kHann = 2,
        kHamming = 3,
        kBlackman = 4,
        kExactBlackman = 5,
        kHannCosHigh = 6,
        kHannCosLow = 7,
        kSine = 8,
        kGaussian = 9,
        kKaiser = 10,
        kChebyKeep = 11,
        kChebySum = 12,
        kChebyZero = 13,
        kTaperedCosine = 14,
        kCatalogue = 15,  // built from a dsp window id, or an empty window vector
    };
    static constexpr int kParametricId = 20;

    // Empty: storage for length samples, length 0.
    static WindowVec *empty(int length);
    // A dsp catalogue window (id 0 ... 24) of length samples, in natural order.
    static WindowVec *catalogue(int length, int id, double parameter, int flags);
    // A parametric window of the given kind.
    static WindowVec *parametric(int length, int kind, double parameter);
    ~WindowVec() override;

    // Regenerates the vector in place as a parametric window, normalised to a peak of 1.
    void reshape(int length, int kind, double parameter);
    // Full width in bins (of the window length) at which the power response has fallen by
    // level dB, measured on a transform of transformLength points. step receives
    // length / transformLength; shape (when given, real and not longer than the transform)
    // receives the power response normalised to 1 at zero frequency, with that step as axis.
    void measureWidth(double level, int transformLength, double *width, double *step,
                      DspVector *shape);

    int windowId() const { return id_; }
    int kind() const { return kind_; }
    double parameter() const { return parameter_; }
    double coherentGain() const { return gain_; }
    double noiseBandwidth() const { return enbw_; }
    double peak() const { return peak_; }
    int flags() const { return flags_; }
    const DspVector *response() const { return response_; }

private:
    WindowVec();
    void figures();
    void generate();
    void chebyshev();

    int id_ = kParametricId;
    int kind_ = kCatalogue;
    double parameter_ = 1.0;
    double gain_ = 1.0;
    double enbw_ = 1.0;
    double peak_ = 1.0;
    int flags_ = 2;
    DspVector *response_ = nullptr;
};

// I0 by its power series, 25 terms after the leading 1.
double bessel_i0(double z);

}  // namespace ostrel

#endif
