// The type information of an interface description: the dispatch view of a server's dual interface,
// read from the static table. TYPEATTR and FUNCDESC are allocated per request and freed by the
// matching Release* call, as a client of any type information expects.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/dispatch.h"

namespace com {
namespace {

constexpr int16_t kPointerSize = int16_t(sizeof(void*));
constexpr int16_t kDispatchSlots = 7;  // IUnknown's three and IDispatch's four

// "Name(P1: BSTR, P2: I4): RESULT" -- what a person reading the type library sees of a method.
std::u16string Signature(const MethodDesc& m) {
  std::u16string text = m.name + u"(";
  for (size_t i = 0; i < m.params.size(); ++i) {
    if (i) text += u", ";
    text += m.params[i].name + (m.params[i].type == VT_I4 ? u": I4" : u": BSTR");
  }
  text += u")";
  if (m.hasResult) text += u": RESULT";
  return text;
}

template <class T>
HRESULT NotImplemented(T** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

class StaticTypeInfo final : public ITypeInfo {
 public:
  explicit StaticTypeInfo(const InterfaceDesc& desc) : desc_(desc) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
      *object = static_cast<ITypeInfo*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as its interface description: reference counting is a no-op.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT GetTypeAttr(TYPEATTR** out) override {
    if (!out) return E_POINTER;
    auto* attr = static_cast<TYPEATTR*>(std::calloc(1, sizeof(TYPEATTR)));
    if (!attr) return E_OUTOFMEMORY;
    attr->guid = desc_.iid;
    attr->memidConstructor = DISPID_UNKNOWN;
    attr->memidDestructor = DISPID_UNKNOWN;
    attr->cbSizeInstance = sizeof(void*);
    attr->typekind = TKIND_DISPATCH;
    attr->cFuncs = WORD(desc_.methods.size());
    attr->cbSizeVft = WORD(kDispatchSlots * kPointerSize);
    attr->cbAlignment = WORD(kPointerSize);
    attr->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
    attr->wMajorVerNum = 1;
    attr->tdescAlias.vt = VT_EMPTY;
    *out = attr;
    return S_OK;
  }

  // One block: the FUNCDESC, then its parameters' ELEMDESCs.
  HRESULT GetFuncDesc(uint32_t index, FUNCDESC** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= desc_.methods.size()) return TYPE_E_ELEMENTNOTFOUND;
    const MethodDesc& m = desc_.methods[index];
    size_t n = m.params.size();
    auto* f = static_cast<FUNCDESC*>(std::calloc(1, sizeof(FUNCDESC) + n * sizeof(ELEMDESC)));
    if (!f) return E_OUTOFMEMORY;
    f->memid = m.dispid;
    f->lprgelemdescParam = n ? reinterpret_cast<ELEMDESC*>(f + 1) : nullptr;
    for (size_t i = 0; i < n; ++i) {
      f->lprgelemdescParam[i].tdesc.vt = m.params[i].type;
      f->lprgelemdescParam[i].paramdesc.wParamFlags = PARAMFLAG_FIN;
    }
    f->funckind = FUNC_DISPATCH;
    f->invkind = INVOKE_FUNC;
    f->callconv = CC_STDCALL;
    f->cParams = int16_t(n);
    // The method's place in the dual interface's function table, for callers that bind early.
    f->oVft = int16_t((kDispatchSlots + m.slot - 1) * kPointerSize);
    // Seen through IDispatch, the [out, retval] RESULT is the method's value.
    f->elemdescFunc.tdesc.vt = m.hasResult ? VT_VARIANT : VT_VOID;
    *out = f;
    return S_OK;
  }

  HRESULT GetNames(MEMBERID id, BSTR* names, uint32_t maxNames, uint32_t* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    const MethodDesc* m = desc_.FindByDispid(id);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    if (maxNames > 0) names[(*count)++] = SysAllocString(m->name);
    for (size_t i = 0; i < m->params.size() && *count < maxNames; ++i) names[(*count)++] = SysAllocString(m->params[i].name);
    return S_OK;
  }

  HRESULT GetIDsOfNames(char16_t** names, uint32_t count, MEMBERID* ids) override {
    return DispGetIDsOfNames(desc_, names, count, ids);
  }

  // Calls the method on `instance` (any interface of an object that implements this one) without
  // the object's late-bound call frame, as the dual interface's function table would.
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, uint32_t* argErr) override {
    if (!instance) return E_INVALIDARG;
    IDispatch* dual = nullptr;
    if (FAILED(static_cast<IUnknown*>(instance)->QueryInterface(desc_.iid, reinterpret_cast<void**>(&dual))) || !dual)
      return E_NOINTERFACE;
    HRESULT hr = DispInvoke(dual, desc_, id, flags, params, result, excepInfo, argErr);
    dual->Release();
    return hr;
  }

  // MEMBERID of -1 names the interface itself.
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
    const MethodDesc* m = desc_.FindByDispid(id);
    if (id != DISPID_UNKNOWN && !m) return TYPE_E_ELEMENTNOTFOUND;
    if (name) *name = SysAllocString(m ? m->name : desc_.name);
    if (doc) *doc = m ? SysAllocString(Signature(*m)) : nullptr;
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }

  HRESULT GetTypeComp(ITypeComp** comp) override { return NotImplemented(comp); }
  HRESULT GetVarDesc(uint32_t, VARDESC** desc) override { return NotImplemented(desc); }
  HRESULT GetRefTypeOfImplType(uint32_t, HREFTYPE* ref) override {
    if (ref) *ref = 0;
    return E_NOTIMPL;
  }
  HRESULT GetImplTypeFlags(uint32_t, int32_t* flags) override {
    if (flags) *flags = 0;
    return E_NOTIMPL;
  }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name, WORD* ordinal) override {
    if (dll) *dll = nullptr;
    if (name) *name = nullptr;
    if (ordinal) *ordinal = 0;
    return E_NOTIMPL;
  }
  HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo** info) override { return NotImplemented(info); }
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override { return NotImplemented(address); }
  HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return NotImplemented(object); }
  HRESULT GetMops(MEMBERID, BSTR* mops) override { return NotImplemented(mops); }
  HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) override {
    if (index) *index = 0;
    return NotImplemented(lib);
  }
  void ReleaseTypeAttr(TYPEATTR* attr) override { std::free(attr); }
  void ReleaseFuncDesc(FUNCDESC* desc) override { std::free(desc); }
  void ReleaseVarDesc(VARDESC*) override {}

 private:
  const InterfaceDesc& desc_;
};

}  // namespace

ITypeInfo* TypeInfoOf(const InterfaceDesc& desc) {
  // One type information object per description, made on first use.
  static std::mutex guard;
  static std::map<const InterfaceDesc*, std::unique_ptr<StaticTypeInfo>> infos;
  std::lock_guard<std::mutex> lock(guard);
  auto& slot = infos[&desc];
  if (!slot) slot = std::make_unique<StaticTypeInfo>(desc);
  return slot.get();
}

}  // namespace com
