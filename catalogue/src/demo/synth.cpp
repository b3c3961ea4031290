#include "catalogue/src/demo/synth.h"

#include <cstdio>

namespace orvel::catalogue {

std::string melody_expression(std::uint32_t seed) {
    // Tempo, key and melody shape all come from the seed.
    double notes_per_second = 3.0 + (seed % 4) * 0.75;
    double root = 196.0 * (1.0 + (seed % 7) / 12.0);
    int step = 3 + static_cast<int>(seed % 5) * 2;   // odd step through the scale: every degree is reached
    int turn = 1 + static_cast<int>((seed / 7) % 4);
    double brightness = 0.15 + (seed % 3) * 0.1;
    char expr[1400];
    // Slots: 0 note number, 1 scale degree over two octaves, 2 degree within the octave, 3 frequency,
    // 4 time inside the note; random() keeps its state in slot 9.
    std::snprintf(expr, sizeof expr,
                  "st(0,floor(t*%.3f));"
                  "st(1,mod(ld(0)*%d+floor(ld(0)/8)*%d,10));"
                  "st(2,mod(ld(1),5));"
                  "st(3,%.3f*pow(2,(2*ld(2)+gte(ld(2),3)+12*floor(ld(1)/5))/12));"
                  "st(4,t-ld(0)/%.3f);"
                  "(1-exp(-60*ld(4)))*exp(-4*ld(4))*(0.45*sin(2*PI*ld(3)*t)+%.2f*sin(4*PI*ld(3)*t)+0.1*sin(6*PI*ld(3)*t))"
                  "+0.22*sin(2*PI*%.3f*pow(2,floor(mod(t/2,4))*5/12)*t)*exp(-2*mod(t,0.5))"
                  "+0.04*(random(9)-0.5)*exp(-30*mod(t,0.25))",
                  notes_per_second, step, turn, root, notes_per_second, brightness, root / 4);
    return expr;
}

}  // namespace orvel::catalogue
