#pragma once

// The forms of exercise the practice makes more of.
namespace math_practice {

enum class Form {
    Linear, Quadratic, System, Fraction, Expand, Factor, DerivativePolynomial, DerivativeProduct, DerivativeChain,
    Integral, Limit, Physics, Radical, Exponential, Logarithmic, Powers,
    Inequality, TrigInterval, Percentage
};

} // namespace math_practice
