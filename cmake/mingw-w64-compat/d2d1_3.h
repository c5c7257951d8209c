#pragma once

// mingw-w64 12's Direct2D header declares ID2D1DeviceContext3/4 and ID2D1SpriteBatch, which
// JUCE uses, only for Windows 10 RS5 (NTDDI_VERSION 0x0A00000C) and later; the Windows
// SDK's declares them whatever the version. The version is raised for this header alone.
#pragma push_macro ("NTDDI_VERSION")
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x0A00000C
#include_next <d2d1_3.h>
#pragma pop_macro ("NTDDI_VERSION")
