/*
 * Hands the include on to the next header of the same name, then adds two attribute IDs, an enum
 * and a COM interface, each only if its guard macro is not yet defined.
 */
#pragma once

// mingw-w64 12's UI Automation header, and what it lacks of the Windows SDK's.
#include_next <uiautomation.h>

#ifndef UIA_IsReadOnlyAttributeId
 #define UIA_IsReadOnlyAttributeId 40015
#endif

#ifndef UIA_CaretPositionAttributeId
 #define UIA_CaretPositionAttributeId 40038

 enum CaretPosition
 {
     CaretPosition_Unknown         = 0,
     CaretPosition_EndOfLine       = 1,
     CaretPosition_BeginningOfLine = 2
 };
#endif

#if defined (__cplusplus) && ! defined (__ISelectionProvider2_INTERFACE_DEFINED__)
 #define __ISelectionProvider2_INTERFACE_DEFINED__

 // The order of the methods fixes their vtable slots, so it must not change.
 MIDL_INTERFACE ("14f68475-ee1c-44f6-a869-d239381f0fe7")
 ISelectionProvider2 : public ISelectionProvider
 {
 public:
     virtual HRESULT STDMETHODCALLTYPE get_FirstSelectedItem (IRawElementProviderSimple** retVal) = 0;
     virtual HRESULT STDMETHODCALLTYPE get_LastSelectedItem (IRawElementProviderSimple** retVal) = 0;
     virtual HRESULT STDMETHODCALLTYPE get_CurrentSelectedItem (IRawElementProviderSimple** retVal) = 0;
     virtual HRESULT STDMETHODCALLTYPE get_ItemCount (int* retVal) = 0;
 };

 // Attaches the ID for __uuidof under MinGW; it must equal the one in MIDL_INTERFACE.
 __CRT_UUID_DECL (ISelectionProvider2, 0x14f68475, 0xee1c, 0x44f6, 0xa8, 0x69, 0xd2, 0x39, 0x38, 0x1f, 0x0f, 0xe7)
#endif
