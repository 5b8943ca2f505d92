/*
 * Holds a fixed table of school formulas, each with a name and a meaning in Spanish and English,
 * and picks from it the ones that fit the wording of a statement. The selection walks the same
 * table that callers can read directly, so a new row reaches both. A row with no word pattern fits
 * any statement; a row with one is kept only when the pattern is found in the text. Neither
 * function changes the table, so they can be called in any order.
 */
#include "math_school_formulas.h"

#include <QRegularExpression>

namespace math_school_formulas {

// The table is built on the first call, once even if several threads arrive together, and lives
// until the program ends, so the reference stays valid. Its strings are read as UTF-8, which
// matters for the accented names and meanings.
const std::vector<SchoolFormula> &schoolFormulas()
{
    // A row gives, in order, the LaTeX, the Spanish and English names, the Spanish and English
    // meanings and, if needed, the word pattern; a row that stops after five strings gets a null
    // pattern. They share one type, so two swapped strings still compile. The pattern matters
    // where the same letters mean different things: with r = 3 and h = 4 the cylinder gives V =
    // 36π and the cone 12π. The word boundaries at both ends keep "cono" from matching inside
    // "icono" or "conocer".
    static const std::vector<SchoolFormula> table = {
        {"v = \\frac{d}{t}", "Velocidad media", "Average speed",
         "La velocidad es la distancia recorrida entre el tiempo empleado.", "Speed is distance travelled over time taken."},
        {"F = m a", "Segunda ley de Newton", "Newton's second law",
         "La fuerza es la masa por la aceleración.", "Force is mass times acceleration."},
        {"a^2 + b^2 = c^2", "Teorema de Pitágoras", "Pythagorean theorem",
         "En un triángulo rectángulo, el cuadrado de la hipotenusa es la suma de los cuadrados de los catetos.",
         "In a right triangle, the square of the hypotenuse is the sum of the squares of the legs."},
        {"A = \\pi r^2", "Área del círculo", "Area of a circle", "El área del círculo es $\\pi$ por el radio al cuadrado.",
         "The area of a circle is $\\pi$ times the radius squared."},
        {"E = m c^2", "Equivalencia entre masa y energía", "Mass-energy equivalence",
         "La energía es la masa por la velocidad de la luz al cuadrado.", "Energy is mass times the speed of light squared."},
        {"p = m v", "Cantidad de movimiento", "Momentum", "La cantidad de movimiento es la masa por la velocidad.",
         "Momentum is mass times velocity."},
        {"W = F d", "Trabajo", "Work", "El trabajo es la fuerza por la distancia recorrida.",
         "Work is force times the distance moved."},
        {"P = \\frac{W}{t}", "Potencia", "Power", "La potencia es el trabajo entre el tiempo.", "Power is work over time."},
        {"V = I R", "Ley de Ohm", "Ohm's law", "La tensión es la intensidad por la resistencia.",
         "Voltage is current times resistance."},
        {"A = \\frac{b h}{2}", "Área del triángulo", "Area of a triangle", "El área del triángulo es la base por la altura entre dos.",
         "The area of a triangle is base times height over two."},
        {"a = \\frac{v - u}{t}", "Aceleración", "Acceleration", "La aceleración es el cambio de velocidad entre el tiempo.",
         "Acceleration is the change in velocity over time."},
        {"P = \\frac{F}{A}", "Presión", "Pressure", "La presión es la fuerza entre el área.", "Pressure is force over area."},
        // A right triangle with hypotenuse c, the leg a opposite the angle α
        // and the leg b opposite β.
        {"a = c \\sin\\alpha", "Seno en el triángulo rectángulo", "Sine in a right triangle",
         "El cateto opuesto a un ángulo es la hipotenusa por el seno del ángulo.",
         "The leg opposite an angle is the hypotenuse times the sine of the angle."},
        {"b = c \\sin\\beta", "Seno en el triángulo rectángulo", "Sine in a right triangle",
         "El cateto opuesto a un ángulo es la hipotenusa por el seno del ángulo.",
         "The leg opposite an angle is the hypotenuse times the sine of the angle."},
        {"b = c \\cos\\alpha", "Coseno en el triángulo rectángulo", "Cosine in a right triangle",
         "El cateto contiguo a un ángulo es la hipotenusa por el coseno del ángulo.",
         "The leg next to an angle is the hypotenuse times the cosine of the angle."},
        {"a = c \\cos\\beta", "Coseno en el triángulo rectángulo", "Cosine in a right triangle",
         "El cateto contiguo a un ángulo es la hipotenusa por el coseno del ángulo.",
         "The leg next to an angle is the hypotenuse times the cosine of the angle."},
        {"\\alpha = 90^\\circ - \\beta", "Ángulos agudos del triángulo rectángulo", "Acute angles of a right triangle",
         "Los dos ángulos agudos de un triángulo rectángulo suman $90^\\circ$.",
         "The two acute angles of a right triangle add up to $90^\\circ$."},
        {"\\beta = 90^\\circ - \\alpha", "Ángulos agudos del triángulo rectángulo", "Acute angles of a right triangle",
         "Los dos ángulos agudos de un triángulo rectángulo suman $90^\\circ$.",
         "The two acute angles of a right triangle add up to $90^\\circ$."},
        // The same triangle with its angles named by the vertices' capitals:
        // the leg a opposite A, b opposite B.
        {"a = c \\sin A", "Seno en el triángulo rectángulo", "Sine in a right triangle",
         "El cateto opuesto a un ángulo es la hipotenusa por el seno del ángulo.",
         "The leg opposite an angle is the hypotenuse times the sine of the angle."},
        {"b = c \\sin B", "Seno en el triángulo rectángulo", "Sine in a right triangle",
         "El cateto opuesto a un ángulo es la hipotenusa por el seno del ángulo.",
         "The leg opposite an angle is the hypotenuse times the sine of the angle."},
        {"b = c \\cos A", "Coseno en el triángulo rectángulo", "Cosine in a right triangle",
         "El cateto contiguo a un ángulo es la hipotenusa por el coseno del ángulo.",
         "The leg next to an angle is the hypotenuse times the cosine of the angle."},
        {"a = c \\cos B", "Coseno en el triángulo rectángulo", "Cosine in a right triangle",
         "El cateto contiguo a un ángulo es la hipotenusa por el coseno del ángulo.",
         "The leg next to an angle is the hypotenuse times the cosine of the angle."},
        {"a = b \\tan\\alpha", "Tangente en el triángulo rectángulo", "Tangent in a right triangle",
         "El cateto opuesto a un ángulo es el contiguo por la tangente del ángulo.",
         "The leg opposite an angle is the leg next to it times the tangent of the angle."},
        {"b = a \\tan\\beta", "Tangente en el triángulo rectángulo", "Tangent in a right triangle",
         "El cateto opuesto a un ángulo es el contiguo por la tangente del ángulo.",
         "The leg opposite an angle is the leg next to it times the tangent of the angle."},
        // The volumes of the round solids, each said of its own solid.
        {"V = \\pi r^2 h", "Volumen del cilindro", "Volume of a cylinder", "El volumen del cilindro es el área de la base por la altura.",
         "The volume of a cylinder is the area of its base times its height.", "\\b(?:cilindros?|cylinders?)\\b"},
        {"V = \\frac{1}{3} \\pi r^2 h", "Volumen del cono", "Volume of a cone", "El volumen del cono es un tercio del área de la base por la altura.",
         "The volume of a cone is a third of the area of its base times its height.", "\\b(?:conos?|cones?)\\b"},
        {"V = \\frac{4}{3} \\pi r^3", "Volumen de la esfera", "Volume of a sphere", "El volumen de la esfera es cuatro tercios de $\\pi$ por el radio al cubo.",
         "The volume of a sphere is four thirds of $\\pi$ times the radius cubed.", "\\b(?:esferas?|spheres?|balls?|pelotas?|balones?)\\b"},
    };
    return table;
}

// For "Halla el volumen de un Cono" the cone's pattern matches, as case is ignored, and the
// cylinder's and sphere's don't, so the result is every row without a pattern plus the cone's
// volume. A statement naming two solids gets both formulas, and an empty one gets just the rows
// without a pattern. The Unicode option makes the word boundaries count accented letters as
// letters, so a word isn't cut at an accent.
QStringList schoolFormulaLatexFor(const QString &statement)
{
    // Filled in table order. Rows that share a left side, such as P = \frac{W}{t} and P =
    // \frac{F}{A}, both go in, so a caller can't take the first match for a letter as the only
    // one.
    QStringList out;
    for (const SchoolFormula &f : schoolFormulas())
        if (!f.shape
            || QRegularExpression(QString::fromUtf8(f.shape), QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)
                   .match(statement)
                   .hasMatch())
            out << QString::fromUtf8(f.latex);
    return out;
}

} // namespace math_school_formulas
