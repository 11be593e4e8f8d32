// Class identifiers and object creation, as the runtime offers them to every client: a ProgID or a
// CLSID is looked up in the registry (ProgID -> CLSID -> InprocServer32), the module is loaded once
// per process and its class factory makes the object.
#pragma once
#include "platform/com/interfaces.h"

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t COINIT_MULTITHREADED = 0x0;
constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;

VELMORA_OLEAUT HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);
VELMORA_OLEAUT HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);
// Writes "{...}" and its terminator into `buffer`; the characters written (39), or 0 when it is too small.
VELMORA_OLEAUT int StringFromGUID2(REFIID guid, char16_t* buffer, int size);

// Every thread may call these; there are no apartments here, the servers' objects lock for themselves.
VELMORA_OLEAUT HRESULT CoInitializeEx(void* reserved, uint32_t coInit);
VELMORA_OLEAUT void CoUninitialize();
VELMORA_OLEAUT HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* serverInfo, REFIID iid, void** object);
VELMORA_OLEAUT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object);
// Unloads the modules whose DllCanUnloadNow says S_OK.
VELMORA_OLEAUT void CoFreeUnusedLibraries();
