// Least-squares polynomial fit by singular value decomposition: the process-wide fit state
// behind the curve-fit exports.
#ifndef OSTREL_FIT_H
#define OSTREL_FIT_H

#include <cstddef>
#include <vector>

#include "object.h"

namespace ostrel {

// The workspace of one fit size: order m, N points. Every array runs from index 1.
class PolyFit : public NamedObject {
public:
    // Throws std::bad_alloc (or std::length_error) when the workspace cannot be obtained.
    PolyFit(int order, int points);

    int order() const { return m_; }
    int points() const { return n_; }
    // Fits order `order` (<= m) to `points` (<= N) points already stored in x() and y(),
    // whose abscissas have been mapped to -1 ... 1; the solution lands in a(1 ... order+1).
    void solve(int points, int order);

    double *x() { return x_.data(); }
    double *y() { return y_.data(); }
    const double *a() const { return a_.data(); }
    const double *w() const { return w_.data(); }

private:
    double &u(int i, int j) { return u_[static_cast<size_t>(i - 1) * cols_ + (j - 1)]; }
    double &v(int i, int j) { return v_[static_cast<size_t>(i - 1) * cols_ + (j - 1)]; }
    void decompose(int rows, int cols);

    int m_, n_;
    size_t cols_;
    std::vector<double> coef_, x_, y_, sig_;
    std::vector<double> u_, v_, w_, a_;
    std::vector<double> tmp_, rv1_, basis_, b_;
};

// The fitted polynomial with its workspace.
class CurveFit : public NamedObject {
public:
    CurveFit(int order, int points);

    PolyFit &workspace() { return fit_; }
    void perform(int points, const double *x, const double *y, int order);
    double response(double x) const;
    int degree() const { return degree_; }
    double centre() const { return centre_; }
    // c_k, or 0.0 beyond the coefficient array.
    double coefficient(int k) const;

private:
    PolyFit fit_;
    std::vector<double> c_;
    double centre_ = 0.0;
    int degree_ = 0;
};

namespace fit {
// The live fit state, or null; the size it was created for.
CurveFit *state();
int sizedOrder();
int sizedPoints();
// Workspaces above this many doubles count as failed allocations (tests lower it).
size_t workspaceLimit();
void setWorkspaceLimit(size_t doubles);
}  // namespace fit

}  // namespace ostrel

#endif
