#pragma once

// mingw-w64 12's DirectWrite header, and what it lacks of the Windows SDK's: the SDK
// declares DWRITE_GLYPH_IMAGE_FORMATS a flags enum, with constexpr bitwise operators
// (DEFINE_ENUM_FLAG_OPERATORS), which JUCE combines in a constant expression.
#include_next <dwrite_3.h>

#if defined (__cplusplus) && ! defined (TALLYHOARD_DWRITE_GLYPH_IMAGE_FORMATS_OPERATORS)
 #define TALLYHOARD_DWRITE_GLYPH_IMAGE_FORMATS_OPERATORS

 constexpr DWRITE_GLYPH_IMAGE_FORMATS operator| (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
 {
     return static_cast<DWRITE_GLYPH_IMAGE_FORMATS> (static_cast<int> (a) | static_cast<int> (b));
 }

 constexpr DWRITE_GLYPH_IMAGE_FORMATS operator& (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
 {
     return static_cast<DWRITE_GLYPH_IMAGE_FORMATS> (static_cast<int> (a) & static_cast<int> (b));
 }

 constexpr DWRITE_GLYPH_IMAGE_FORMATS operator^ (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
 {
     return static_cast<DWRITE_GLYPH_IMAGE_FORMATS> (static_cast<int> (a) ^ static_cast<int> (b));
 }

 constexpr DWRITE_GLYPH_IMAGE_FORMATS operator~ (DWRITE_GLYPH_IMAGE_FORMATS a)
 {
     return static_cast<DWRITE_GLYPH_IMAGE_FORMATS> (~static_cast<int> (a));
 }

 inline DWRITE_GLYPH_IMAGE_FORMATS& operator|= (DWRITE_GLYPH_IMAGE_FORMATS& a, DWRITE_GLYPH_IMAGE_FORMATS b) { return a = a | b; }
 inline DWRITE_GLYPH_IMAGE_FORMATS& operator&= (DWRITE_GLYPH_IMAGE_FORMATS& a, DWRITE_GLYPH_IMAGE_FORMATS b) { return a = a & b; }
 inline DWRITE_GLYPH_IMAGE_FORMATS& operator^= (DWRITE_GLYPH_IMAGE_FORMATS& a, DWRITE_GLYPH_IMAGE_FORMATS b) { return a = a ^ b; }
#endif
