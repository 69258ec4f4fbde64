#!/usr/bin/env python3
"""Golden vectors of the DTMF detector, worked out independently of its C++ code.

Python's integers do not overflow and its ">>" on negative numbers rounds
towards minus infinity (an arithmetic shift), so the figures below are the
exact results of the filter formulas. Prints the C++ tables that
tests/app/services/test_dtmf.cpp holds; run it again only to check them.

Filter coefficient i: trunc(2 cos(6.283185306 k f / rate) 32768), f the
frequency of tone i // 2, k 1 for even i (fundamental), 2 for odd i.
Goertzel over 208 scaled samples x = sample >> 7:
    s = x + ((c s1) >> 15) - s2;  s2 = s1;  s1 = s
    E = ((s2 s2) >> 8) + ((s1 s1) >> 8) - ((s2 ((c s1) >> 15)) >> 8)
"""
import math

TONES = [697, 770, 852, 941, 1209, 1336, 1477, 1633]


def coefficients(rate):
    out = []
    for i in range(16):
        f = TONES[i // 2]
        k = 1 if i % 2 == 0 else 2
        out.append(int(2 * math.cos(6.283185306 * k * f / rate) * 32768))  # int() truncates
    return out


def triangle(n, hz, amplitude, rate=8000):
    """Integer triangle wave: phase in 1/65536 of a period."""
    phase = (n * hz * 65536 // rate) % 65536
    return (abs(phase - 32768) - 16384) * amplitude // 16384


def window(kind):
    if kind == "key5":      # two triangles on the key 5 tones, moderate level
        return [triangle(n, 770, 8000) + triangle(n, 1336, 8000) for n in range(208)]
    if kind == "full697":   # one triangle on 697 Hz at full scale
        return [max(-32768, min(32767, triangle(n, 697, 32767))) for n in range(208)]
    raise ValueError(kind)


def goertzel(coefs, samples):
    x = [s >> 7 for s in samples]
    energies, peak = [], 0
    for c in coefs:
        s1 = s2 = 0
        for v in x:
            p = c * s1
            peak = max(peak, abs(p), s1 * s1)
            s = v + (p >> 15) - s2
            s2, s1 = s1, s
        e = ((s2 * s2) >> 8) + ((s1 * s1) >> 8) - ((s2 * ((c * s1) >> 15)) >> 8)
        energies.append(e)
    return energies, peak


def main():
    c = coefficients(8000)
    print("// coefficients at 8000 Hz")
    print("{" + ", ".join(str(v) for v in c) + "}")
    for kind in ("key5", "full697"):
        e, peak = goertzel(c, window(kind))
        print("// %s: largest product %d (%s 32 bits)" % (kind, peak, "within" if peak < 2**31 else "beyond"))
        print("{" + ", ".join("%dLL" % v for v in e) + "}")


if __name__ == "__main__":
    main()
