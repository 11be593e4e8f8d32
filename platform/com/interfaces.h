// The automation interfaces, as abstract classes whose virtual functions come in COM's slot order.
#pragma once
#include "platform/com/typedesc.h"

VELMORA_OLEAUT const IID IID_IUnknown;
VELMORA_OLEAUT const IID IID_IDispatch;
VELMORA_OLEAUT const IID IID_IClassFactory;
VELMORA_OLEAUT const IID IID_ITypeInfo;
VELMORA_OLEAUT const IID IID_IErrorInfo;
VELMORA_OLEAUT const IID IID_ICreateErrorInfo;
VELMORA_OLEAUT const IID IID_ISupportErrorInfo;
VELMORA_OLEAUT const IID IID_NULL;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct ITypeComp;
struct ITypeLib;

// Type information of one interface, every slot in COM's order. Ours describe the dispatch view of a
// dual interface; the slots a late-bound client has no use for answer E_NOTIMPL.
struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  virtual HRESULT GetFuncDesc(uint32_t index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(uint32_t index, VARDESC** desc) = 0;
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, uint32_t maxNames, uint32_t* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) = 0;
  virtual HRESULT GetIDsOfNames(char16_t** names, uint32_t count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, uint32_t* argErr) = 0;
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;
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

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFIID iid) = 0;
  virtual HRESULT SetSource(char16_t* source) = 0;
  virtual HRESULT SetDescription(char16_t* description) = 0;
  virtual HRESULT SetHelpFile(char16_t* helpFile) = 0;
  virtual HRESULT SetHelpContext(uint32_t helpContext) = 0;
};

// Answers S_OK for the interfaces whose failing calls leave error information on the thread.
struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

// Per-thread error information, kept by the runtime for the program and every module it loads.
VELMORA_OLEAUT HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
VELMORA_OLEAUT HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);  // S_FALSE and null when none
VELMORA_OLEAUT HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// The same in one step, for our own code: a new error information object (one reference).
IErrorInfo* CreateErrorInfo(std::u16string_view description, std::u16string_view source, const GUID& iid,
                            uint32_t helpContext = 0);

// Exports of an in-process server module.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
