// The automation interfaces, as abstract classes whose virtual functions come in COM's slot order.
#pragma once
#include "platform/com/types.h"

extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_ITypeInfo;
extern const IID IID_IErrorInfo;
extern const IID IID_NULL;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

enum TYPEKIND { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS, TKIND_ALIAS, TKIND_UNION };

// A small type information interface: what the call frame and the tools need of a class's
// dispatch interface (its kind, its members by DispID and by name).
struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeKind(TYPEKIND* kind) = 0;
  virtual HRESULT GetGuid(GUID* guid) = 0;
  virtual HRESULT GetMemberCount(uint32_t* count) = 0;
  // The member at an index: its DispID and name.
  virtual HRESULT GetMember(uint32_t index, DISPID* id, BSTR* name) = 0;
  virtual HRESULT GetIDsOfNames(char16_t** names, uint32_t count, DISPID* ids) = 0;
  // The member's name (or the interface's, for DISPID_UNKNOWN) and its description (a member's
  // signature: "Name(P1: BSTR, P2: I4): RESULT").
  virtual HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc) = 0;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, char16_t** names, uint32_t count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, uint32_t* argErr) = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(int lock) = 0;
};

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(uint32_t* helpContext) = 0;
};

// Per-thread error information, as the platform keeps it.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);  // S_FALSE and null when there is none
IErrorInfo* CreateErrorInfo(std::u16string_view description, std::u16string_view source, const GUID& iid,
                            uint32_t helpContext = 0);

// Exports of an in-process server module.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
