/* velmora/oleauto.h: the automation runtime (libvelmora-oleaut.so.1) for C and C++ clients.
 *
 * The types, interfaces and functions keep the names and the binary layout of the platform's
 * automation interface, so that client code written for it compiles here: create an object by ProgID,
 * call it through IDispatch or its dual interface, read its type information and the thread's error
 * information, and free every string and variant with these functions (the servers allocate with the
 * same runtime). Interfaces are structures whose first member points at the function table;
 * methods take the interface pointer first: obj->lpVtbl->Method(obj, ...).
 *
 * Build: cc client.c $(pkg-config --cflags --libs velmora-oleaut)
 */
#ifndef VELMORA_OLEAUTO_H
#define VELMORA_OLEAUTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
/* In C++, OLECHAR is char16_t, so u"..." literals pass without casts; C gets a uint16_t of the
   same width. */
typedef char16_t OLECHAR;
#else
typedef uint16_t OLECHAR; /* UTF-16 code unit: the type of a u"..." literal */
#endif

/* Marks the runtime's exported symbols as visible even when the library is built with hidden
   default visibility. */
#define VELMORA_OLEAUT_API __attribute__((visibility("default")))

/* HRESULT is signed, so codes with the top bit set are negative; SUCCEEDED and FAILED rely on
   that. */
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t LONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef int32_t DISPID;
typedef DISPID MEMBERID;
typedef uint32_t LCID;
typedef uint32_t HREFTYPE;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
/* The pointer addresses the first character, not the length prefix, so a BSTR can be read as an
   OLECHAR string. It must still be freed with SysFreeString. */
typedef OLECHAR* BSTR; /* 4 bytes of length in bytes precede the characters; null is the empty string */

/* S_FALSE (1) counts as success, so GetErrorInfo's "no information" result passes SUCCEEDED; tell
   it apart by comparing with S_OK. */
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
/* Every error code below has the top bit set: E_FAIL read as an HRESULT is negative, so
   FAILED(E_FAIL) is true. */
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define CO_E_DLLNOTFOUND ((HRESULT)0x8004E021)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802B)

/* The fields are 4 + 2 + 2 + 8 bytes, in this order, to keep the 16-byte binary layout the servers
   share. */
typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
/* References in C++ and pointers in C, so a C caller writes &IID_IDispatch where a C++ caller
   writes IID_IDispatch. */
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&
#else
#define REFGUID const GUID*
#define REFIID const IID*
#define REFCLSID const CLSID*
#endif

/* VT_BYREF is a flag OR-ed onto a base type, and VT_TYPEMASK removes it: VT_BYREF | VT_BSTR is
   0x4008, and 0x4008 & VT_TYPEMASK is VT_BSTR. */
enum VARENUM {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
  VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
  VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23,
  VT_VOID = 24, VT_HRESULT = 25, VT_BYREF = 0x4000, VT_TYPEMASK = 0x0FFF
};
/* True is -1 (all bits set), not 1, so test boolVal against VARIANT_FALSE rather than comparing it
   with 1. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct ITypeInfo ITypeInfo;
typedef struct ITypeComp ITypeComp;
typedef struct ITypeLib ITypeLib;

typedef struct VARIANT VARIANT;
/* vt names the live union member. The three reserved words bring the header to 8 bytes, so the
   union starts at offset 8. */
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    int64_t llVal;
    int32_t lVal;
    int16_t iVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
    double date;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    /* These pointer members are read only when vt carries VT_BYREF; the variant then refers to
       storage it does not own. */
    int32_t* plVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};
typedef VARIANT VARIANTARG;

typedef struct DISPPARAMS {
  /* For a call f(a, b, c), cArgs is 3, rgvarg[2] is a and rgvarg[0] is c. The first cNamedArgs
     entries of rgvarg are the named ones, each paired with rgdispidNamedArgs at the same index. */
  VARIANTARG* rgvarg; /* arguments in reverse order: rgvarg[cArgs - 1] is the first */
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct EXCEPINFO EXCEPINFO;
/* Filled by Invoke when it returns DISP_E_EXCEPTION; the caller then owns its strings and frees
   them with SysFreeString. */
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

/* Bit flags for Invoke's flags argument; a caller may combine DISPATCH_METHOD and
   DISPATCH_PROPERTYGET when it cannot tell which one the member is. */
#define DISPATCH_METHOD 1
#define DISPATCH_PROPERTYGET 2
#define DISPATCH_PROPERTYPUT 4
#define DISPATCH_PROPERTYPUTREF 8
/* Written by GetIDsOfNames into the ids of names it does not know. */
#define DISPID_UNKNOWN (-1)
#define MEMBERID_NIL (-1)
#define LOCALE_USER_DEFAULT 0x400

/* Type descriptions handed out by ITypeInfo (free them with its Release* methods). */
typedef enum TYPEKIND {
  TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS, TKIND_ALIAS, TKIND_UNION
} TYPEKIND;
typedef enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH } FUNCKIND;
typedef enum INVOKEKIND {
  /* The values equal the DISPATCH_ flags, so a FUNCDESC's invkind can be passed straight to Invoke
     as its flags. */
  INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;
typedef enum CALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_STDCALL = 4 } CALLCONV;
/* Bits of PARAMDESC.wParamFlags; a parameter marked FRETVAL becomes Invoke's result rather than an
   argument. */
#define PARAMFLAG_FIN 0x1
#define PARAMFLAG_FOUT 0x2
#define PARAMFLAG_FRETVAL 0x8
/* Bits of TYPEATTR.wTypeFlags; a dual interface can be called both through Invoke and through its
   function table. */
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FDISPATCHABLE 0x1000

typedef struct TYPEDESC TYPEDESC;
/* vt decides which union member, if any, holds meaning; the three members share storage. */
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    void* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};
typedef struct IDLDESC {
  uintptr_t dwReserved;
  USHORT wIDLFlags;
} IDLDESC;
typedef struct PARAMDESC {
  void* pparamdescex;
  USHORT wParamFlags;
} PARAMDESC;
typedef struct ELEMDESC {
  /* For a parameter, paramdesc applies; the union means idldesc and paramdesc overlay the same
     bytes. */
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
} ELEMDESC;
/* cFuncs bounds the index passed to GetFuncDesc (0 to cFuncs - 1), and cImplTypes bounds
   GetRefTypeOfImplType. */
typedef struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
} TYPEATTR;
typedef struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  /* Example: IDispatch's table has seven function pointers, so on a 64-bit build the first method
     of a dual interface sits at offset 56. */
  SHORT oVft; /* byte offset of the method in the dual interface's function table */
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
} FUNCDESC;
typedef struct VARDESC VARDESC;

/* Interfaces. */
#define VELMORA_IUNKNOWN_METHODS(T)                                 \
  HRESULT (*QueryInterface)(T * self, REFIID iid, void** object); \
  ULONG (*AddRef)(T * self);                                       \
  ULONG (*Release)(T * self);

/* Every interface table starts with these three entries, so any interface pointer can be used as
   an IUnknown*. */
typedef struct IUnknownVtbl {
  VELMORA_IUNKNOWN_METHODS(IUnknown)
} IUnknownVtbl;
/* The structure holds only the table pointer; an implementation keeps its own data after it. */
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};

/* The order of these entries is the table layout shared with servers; reordering them would break
   every call through the table. */
#define VELMORA_IDISPATCH_METHODS(T)                                                                       \
  VELMORA_IUNKNOWN_METHODS(T)                                                                              \
  HRESULT (*GetTypeInfoCount)(T * self, UINT * count);                                                    \
  HRESULT (*GetTypeInfo)(T * self, UINT index, LCID lcid, ITypeInfo * *info);                             \
  HRESULT (*GetIDsOfNames)(T * self, REFIID iid, LPOLESTR * names, UINT count, LCID lcid, DISPID * ids);  \
  HRESULT (*Invoke)(T * self, DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS * params,          \
                    VARIANT * result, EXCEPINFO * excepInfo, UINT * argErr);

typedef struct IDispatchVtbl {
  VELMORA_IDISPATCH_METHODS(IDispatch)
} IDispatchVtbl;
struct IDispatch {
  const IDispatchVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
  VELMORA_IUNKNOWN_METHODS(IClassFactory)
  HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, REFIID iid, void** object);
  HRESULT (*LockServer)(IClassFactory* self, INT lock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};

/* Entry order is the binary table layout, including the three Release* entries at the end. */
typedef struct ITypeInfoVtbl {
  VELMORA_IUNKNOWN_METHODS(ITypeInfo)
  HRESULT (*GetTypeAttr)(ITypeInfo* self, TYPEATTR** attr);
  HRESULT (*GetTypeComp)(ITypeInfo* self, ITypeComp** comp);
  HRESULT (*GetFuncDesc)(ITypeInfo* self, UINT index, FUNCDESC** desc);
  HRESULT (*GetVarDesc)(ITypeInfo* self, UINT index, VARDESC** desc);
  /* names[0] receives the member's name, then its parameter names up to maxNames; count reports
     how many were written. */
  HRESULT (*GetNames)(ITypeInfo* self, MEMBERID id, BSTR* names, UINT maxNames, UINT* count);
  HRESULT (*GetRefTypeOfImplType)(ITypeInfo* self, UINT index, HREFTYPE* ref);
  HRESULT (*GetImplTypeFlags)(ITypeInfo* self, UINT index, INT* flags);
  HRESULT (*GetIDsOfNames)(ITypeInfo* self, LPOLESTR* names, UINT count, MEMBERID* ids);
  HRESULT (*Invoke)(ITypeInfo* self, void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excepInfo, UINT* argErr);
  HRESULT (*GetDocumentation)(ITypeInfo* self, MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext,
                              BSTR* helpFile);
  HRESULT (*GetDllEntry)(ITypeInfo* self, MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal);
  HRESULT (*GetRefTypeInfo)(ITypeInfo* self, HREFTYPE ref, ITypeInfo** info);
  HRESULT (*AddressOfMember)(ITypeInfo* self, MEMBERID id, INVOKEKIND kind, void** address);
  HRESULT (*CreateInstance)(ITypeInfo* self, IUnknown* outer, REFIID iid, void** object);
  HRESULT (*GetMops)(ITypeInfo* self, MEMBERID id, BSTR* mops);
  HRESULT (*GetContainingTypeLib)(ITypeInfo* self, ITypeLib** lib, UINT* index);
  void (*ReleaseTypeAttr)(ITypeInfo* self, TYPEATTR* attr);
  void (*ReleaseFuncDesc)(ITypeInfo* self, FUNCDESC* desc);
  void (*ReleaseVarDesc)(ITypeInfo* self, VARDESC* desc);
} ITypeInfoVtbl;
struct ITypeInfo {
  const ITypeInfoVtbl* lpVtbl;
};

typedef struct IErrorInfo IErrorInfo;
/* The read side of error information. It is typically built with CreateErrorInfo and the
   ICreateErrorInfo setters, turned into IErrorInfo with QueryInterface, and then stored with
   SetErrorInfo. */
typedef struct IErrorInfoVtbl {
  VELMORA_IUNKNOWN_METHODS(IErrorInfo)
  HRESULT (*GetGUID)(IErrorInfo* self, GUID* guid);
  HRESULT (*GetSource)(IErrorInfo* self, BSTR* source);
  HRESULT (*GetDescription)(IErrorInfo* self, BSTR* description);
  HRESULT (*GetHelpFile)(IErrorInfo* self, BSTR* helpFile);
  HRESULT (*GetHelpContext)(IErrorInfo* self, DWORD* helpContext);
} IErrorInfoVtbl;
struct IErrorInfo {
  const IErrorInfoVtbl* lpVtbl;
};

typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct ICreateErrorInfoVtbl {
  VELMORA_IUNKNOWN_METHODS(ICreateErrorInfo)
  HRESULT (*SetGUID)(ICreateErrorInfo* self, REFGUID guid);
  HRESULT (*SetSource)(ICreateErrorInfo* self, LPOLESTR source);
  HRESULT (*SetDescription)(ICreateErrorInfo* self, LPOLESTR description);
  HRESULT (*SetHelpFile)(ICreateErrorInfo* self, LPOLESTR helpFile);
  HRESULT (*SetHelpContext)(ICreateErrorInfo* self, DWORD helpContext);
} ICreateErrorInfoVtbl;
struct ICreateErrorInfo {
  const ICreateErrorInfoVtbl* lpVtbl;
};

typedef struct ISupportErrorInfo ISupportErrorInfo;
/* An object answers S_OK for an interface whose failures set the thread's error information, so
   GetErrorInfo after such a failure describes it. */
typedef struct ISupportErrorInfoVtbl {
  VELMORA_IUNKNOWN_METHODS(ISupportErrorInfo)
  HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo* self, REFIID iid);
} ISupportErrorInfoVtbl;
struct ISupportErrorInfo {
  const ISupportErrorInfoVtbl* lpVtbl;
};

/* The runtime defines these identifiers; compare them by value, not by address. */
VELMORA_OLEAUT_API extern const IID IID_NULL;
VELMORA_OLEAUT_API extern const IID IID_IUnknown;
VELMORA_OLEAUT_API extern const IID IID_IDispatch;
VELMORA_OLEAUT_API extern const IID IID_IClassFactory;
VELMORA_OLEAUT_API extern const IID IID_ITypeInfo;
VELMORA_OLEAUT_API extern const IID IID_IErrorInfo;
VELMORA_OLEAUT_API extern const IID IID_ICreateErrorInfo;
VELMORA_OLEAUT_API extern const IID IID_ISupportErrorInfo;

/* Strings. */
VELMORA_OLEAUT_API BSTR SysAllocString(const OLECHAR* text);
/* length counts characters, not bytes, and the text may contain nulls. */
VELMORA_OLEAUT_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
/* A null BSTR is the empty string, so SysStringLen(null) is 0. */
VELMORA_OLEAUT_API void SysFreeString(BSTR text);
/* SysStringLen counts characters and SysStringByteLen counts bytes: a 5-character string has a
   byte length of 10. */
VELMORA_OLEAUT_API UINT SysStringLen(BSTR text);
VELMORA_OLEAUT_API UINT SysStringByteLen(BSTR text);

/* Variants. VariantChangeType converts by value or by reference; dest may be src. */
VELMORA_OLEAUT_API void VariantInit(VARIANTARG* v);
/* Releases what the variant owns (frees a BSTR, releases an interface) and leaves it VT_EMPTY; do
   this before overwriting a variant that holds something. */
VELMORA_OLEAUT_API HRESULT VariantClear(VARIANTARG* v);
/* Copies deeply: a BSTR is duplicated and an interface gets a new reference, so dest and src are
   cleared independently. */
VELMORA_OLEAUT_API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
VELMORA_OLEAUT_API HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);

/* Class identifiers. StringFromGUID2 returns the characters written with the terminator (39), 0 if
 * the buffer is too small. */
VELMORA_OLEAUT_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
VELMORA_OLEAUT_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
/* 39 is 32 hex digits, 4 hyphens, 2 braces and the terminator. */
VELMORA_OLEAUT_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

/* Creation of in-process servers registered in the registry file ($VELMORA_REGISTRY). */
#define CLSCTX_INPROC_SERVER 0x1
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
/* Each thread initialises before creating objects and balances every successful call with
   CoUninitialize. */
VELMORA_OLEAUT_API HRESULT CoInitializeEx(void* reserved, DWORD coInit);
VELMORA_OLEAUT_API void CoUninitialize(void);
VELMORA_OLEAUT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);
/* Only CLSCTX_INPROC_SERVER is defined here, so servers load into the calling process. */
VELMORA_OLEAUT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
/* Unloads server libraries whose objects are no longer in use. */
VELMORA_OLEAUT_API void CoFreeUnusedLibraries(void);

/* Error information of the calling thread. GetErrorInfo hands it over (S_FALSE and null when none). */
VELMORA_OLEAUT_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
/* The caller receives the reference and must Release it. */
VELMORA_OLEAUT_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
VELMORA_OLEAUT_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);

#ifdef __cplusplus
}
#endif
#endif
