#pragma once
// Premultiplied ARGB32 arithmetic on two channels at a time (0x00ff00ff lanes).
#include <cstdint>

namespace lumora::pixel {

// x * a / 255 per channel, a in 0..255.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// (x * a + y * b) >> 8 per channel, a + b = 256.
inline uint32_t interpolate256(uint32_t x, uint32_t a, uint32_t y, uint32_t b)
{
    uint32_t t = (x & 0xff00ffu) * a + (y & 0xff00ffu) * b;
    t = (t >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a + ((y >> 8) & 0xff00ffu) * b;
    x &= 0xff00ff00u;
    return x | t;
}

// Bilinear mix of four texels with 8-bit fractions fx, fy (0..255).
inline uint32_t bilinear(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t fx, uint32_t fy)
{
    const uint32_t top = interpolate256(tl, 256 - fx, tr, fx);
    const uint32_t bottom = interpolate256(bl, 256 - fx, br, fx);
    return interpolate256(top, 256 - fy, bottom, fy);
}

// Source-over of premultiplied colours.
inline uint32_t sourceOver(uint32_t src, uint32_t dst)
{
    return src + byteMul(dst, 255u - (src >> 24));
}

// Screen of premultiplied colours: s + d - s*d, per channel (alpha included).
inline uint32_t screen(uint32_t src, uint32_t dst)
{
    // s + d*(255-s)/255 per channel: d times the inverse of s, lane by lane.
    const uint32_t inv = ~src;
    auto lane = [](uint32_t d, uint32_t i) {
        uint32_t p = d * i + 128u;
        return (p + (p >> 8)) >> 8;
    };
    const uint32_t rest = lane(dst & 0xffu, inv & 0xffu) | (lane((dst >> 8) & 0xffu, (inv >> 8) & 0xffu) << 8) |
                          (lane((dst >> 16) & 0xffu, (inv >> 16) & 0xffu) << 16) |
                          (lane(dst >> 24, inv >> 24) << 24);
    return src + rest;
}

} // namespace lumora::pixel
