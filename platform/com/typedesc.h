// The descriptions an ITypeInfo hands out (TYPEATTR, FUNCDESC and what they hold), in COM's layout:
// a client reads them field by field from memory the type information allocated and frees again.
#pragma once
#include <cstddef>

#include "platform/com/types.h"

using MEMBERID = DISPID;
using HREFTYPE = uint32_t;

enum TYPEKIND { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS, TKIND_ALIAS, TKIND_UNION };
enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
// Each kind is one bit, with the same values as DISPATCH_METHOD through DISPATCH_PROPERTYPUTREF.
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum CALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_STDCALL = 4 };

constexpr uint16_t PARAMFLAG_FIN = 0x1;
constexpr uint16_t PARAMFLAG_FOUT = 0x2;
constexpr uint16_t PARAMFLAG_FRETVAL = 0x8;
// Type flags combine by OR: a dual, dispatchable interface has 0x40 | 0x1000 = 0x1040.
constexpr uint16_t TYPEFLAG_FHIDDEN = 0x10;
constexpr uint16_t TYPEFLAG_FDUAL = 0x40;
constexpr uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;

// Which union member counts depends on vt; for a plain type such as VT_I4 or VT_BSTR only vt
// carries meaning.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    void* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};

struct IDLDESC {
  uintptr_t dwReserved;
  uint16_t wIDLFlags;
};

struct PARAMDESC {
  void* pparamdescex;
  uint16_t wParamFlags;
};

// paramdesc is the view used for parameters, whose wParamFlags carry bits such as PARAMFLAG_FIN.
struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  uint32_t dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  char16_t* lpstrSchema;
  uint32_t cbSizeInstance;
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
};

struct FUNCDESC {
  MEMBERID memid;
  HRESULT* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  int16_t cParams;
  int16_t cParamsOpt;
  int16_t oVft;
  int16_t cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};

struct VARDESC;  // our interfaces have no variables: GetVarDesc never hands one out

// These sizes hold only with 8-byte pointers: TYPEDESC is an 8-byte union plus a 2-byte vt padded
// to 16, and ELEMDESC adds a 16-byte union, giving 32; in TYPEATTR the 8-byte lpstrSchema at 32
// puts cbSizeInstance at 40 and typekind at 44.
static_assert(sizeof(TYPEDESC) == 16 && sizeof(ELEMDESC) == 32, "COM layout");
static_assert(sizeof(TYPEATTR) == 96 && offsetof(TYPEATTR, typekind) == 44 && offsetof(TYPEATTR, cFuncs) == 48,
              "COM layout");
static_assert(sizeof(FUNCDESC) == 88 && offsetof(FUNCDESC, cParams) == 36 && offsetof(FUNCDESC, elemdescFunc) == 48,
              "COM layout");
