#pragma once
// Value widths: quantities are stored as 32-bit floats and computed in
// double. A formula widens its float operands, evaluates in double and is
// rounded to float once, when its result is stored. A run's bytes depend on
// exactly where those roundings fall, so the widths are fixed in the code
// rather than left to whatever the operand types happen to give:
//   - a formula over floats starts from wide(...) (or from a double), so that
//     every operation after it is in double by the usual conversions;
//   - its result goes back to float through to_float (or scale_by / add_to),
//     and nowhere else.
// Float arithmetic that is meant to stay in float (sums of float counts, for
// instance) is written plainly without these helpers.

namespace kes {

// A float operand, widened to double: exact.
constexpr double wide(float x) { return static_cast<double>(x); }

// A double result, rounded to float for storing.
constexpr float to_float(double x) { return static_cast<float>(x); }

// x := x * factor, evaluated in double, stored as float.
constexpr void scale_by(float& x, double factor) { x = to_float(wide(x) * factor); }

// x := x + amount, evaluated in double, stored as float.
constexpr void add_to(float& x, double amount) { x = to_float(wide(x) + amount); }

}  // namespace kes
