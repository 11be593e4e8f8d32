"""Dispatch: an automation object created by ProgID whose attributes are its methods, called late
bound through IDispatch. The methods, their parameters and whether they give a RESULT come from the
object's type information, so dir() and help() show them."""
import ctypes
import inspect
import threading
from ctypes import POINTER, byref, c_int32, c_uint32, c_void_p

from . import _runtime as rt
from .identity import caller_identity

_TYPE_NAMES = {rt.VT_BSTR: "str", rt.VT_I4: "int", rt.VT_VARIANT: "object"}


class ComError(Exception):
    """A failed call: `hresult` (signed 32-bit), `source` and `description` of the server's error."""

    def __init__(self, hresult, source="", description=""):
        self.hresult = hresult
        self.source = source
        self.description = description
        super().__init__("0x%08X: %s%s" % (hresult & 0xFFFFFFFF, description, " (%s)" % source if source else ""))


def _check(hr, what):
    if hr < 0:
        info = rt.take_error_info()
        source, description = info if info else ("", what)
        raise ComError(hr, source, description)
    return hr


_initialized = threading.local()


def _initialize_thread():
    if not getattr(_initialized, "done", False):
        rt.CoInitializeEx(None, 0)
        _initialized.done = True


class _Method:
    def __init__(self, dispid, name, params, types, has_result, doc):
        self.dispid, self.name, self.params, self.types, self.has_result, self.doc = (
            dispid, name, params, types, has_result, doc)


def _read_type_info(dispatch):
    """The methods the object's ITypeInfo describes, in its order."""
    info = c_void_p()
    _check(rt.method(dispatch, 4, c_uint32, c_uint32, POINTER(c_void_p))(dispatch, 0, 0, byref(info)),
           "GetTypeInfo")
    try:
        attr = POINTER(rt.TYPEATTR)()
        _check(rt.method(info, 3, POINTER(POINTER(rt.TYPEATTR)))(info, byref(attr)), "GetTypeAttr")
        count = attr.contents.cFuncs
        ctypes.CFUNCTYPE(None, c_void_p, c_void_p)(ctypes.cast(info, POINTER(POINTER(c_void_p)))[0][19])(info, attr)
        methods = []
        for index in range(count):
            methods.append(_read_function(info, index))
        return methods
    finally:
        rt.release(info)


def _read_function(info, index):
    func = POINTER(rt.FUNCDESC)()
    _check(rt.method(info, 5, c_uint32, POINTER(POINTER(rt.FUNCDESC)))(info, index, byref(func)), "GetFuncDesc")
    f = func.contents
    dispid, count = f.memid, f.cParams
    types = [f.lprgelemdescParam[i].tdesc.vt for i in range(count)]
    has_result = f.elemdescFunc.tdesc.vt != rt.VT_VOID
    ctypes.CFUNCTYPE(None, c_void_p, c_void_p)(ctypes.cast(info, POINTER(POINTER(c_void_p)))[0][20])(info, func)

    names = (rt.BSTR * (count + 1))()
    got = c_uint32()
    _check(rt.method(info, 7, c_int32, POINTER(rt.BSTR), c_uint32, POINTER(c_uint32))(
        info, dispid, names, count + 1, byref(got)), "GetNames")
    texts = [rt.take_bstr(names[i]) for i in range(got.value)]
    doc = rt.BSTR()
    rt.method(info, 12, c_int32, POINTER(rt.BSTR), POINTER(rt.BSTR), c_void_p, c_void_p)(
        info, dispid, None, byref(doc), None, None)
    return _Method(dispid, texts[0], texts[1:], types, has_result, rt.take_bstr(doc))


def _to_variant(value, variant):
    rt.VariantInit(byref(variant))
    if value is None:
        return
    if isinstance(value, bool):
        variant.vt, variant.boolVal = rt.VT_BOOL, -1 if value else 0
    elif isinstance(value, int):
        if -2**31 <= value < 2**31:
            variant.vt, variant.lVal = rt.VT_I4, value
        else:
            variant.vt, variant.llVal = rt.VT_I8, value
    elif isinstance(value, float):
        variant.vt, variant.dblVal = rt.VT_R8, value
    else:
        variant.vt, variant.bstrVal = rt.VT_BSTR, rt.alloc_bstr(str(value))


def _from_variant(variant):
    vt = variant.vt
    if vt == rt.VT_BSTR:
        return rt.bstr_text(variant.bstrVal)
    if vt == rt.VT_I4:
        return variant.lVal
    if vt == rt.VT_I2:
        return variant.iVal
    if vt == rt.VT_I8:
        return variant.llVal
    if vt == rt.VT_BOOL:
        return variant.boolVal != 0
    if vt in (rt.VT_R8,):
        return variant.dblVal
    if vt == rt.VT_R4:
        return variant.fltVal
    return None


def _unbound(m):
    def call(self, *args):
        return self._invoke(m, args)
    call.__name__ = call.__qualname__ = m.name
    call.__doc__ = "%s (DispID %d)" % (m.doc, m.dispid)
    call.__signature__ = inspect.Signature(
        [inspect.Parameter("self", inspect.Parameter.POSITIONAL_ONLY)] +
        [inspect.Parameter(p, inspect.Parameter.POSITIONAL_ONLY, annotation=_TYPE_NAMES.get(t, "object"))
         for p, t in zip(m.params, m.types)])
    return call


class Dispatch:
    """Dispatch("Vopri.rdmPrint", caller=("10.0.0.5", "CAIXA01", "PDV", "OPER01")): the object
    registered under the ProgID. `caller` (address, host, application[, operator[, database]]) is sent
    ahead of every call's arguments as the caller identity."""

    def __init__(self, prog_id, caller=None):
        _initialize_thread()
        self._pointer = None
        self._prog_id = prog_id
        self._identity = caller_identity(*caller) if caller else None
        self._lock = threading.Lock()
        clsid = rt.GUID()
        name = rt.wide(prog_id)
        _check(rt.CLSIDFromProgID(ctypes.cast(name, c_void_p), byref(clsid)), "CLSIDFromProgID " + prog_id)
        pointer = c_void_p()
        _check(rt.CoCreateInstance(byref(clsid), None, rt.CLSCTX_INPROC_SERVER, byref(rt.IID_IDispatch),
                                   byref(pointer)), "CoCreateInstance " + prog_id)
        self._pointer = pointer
        methods = _read_type_info(pointer)
        self._methods = {m.name.lower(): m for m in methods}
        # A class of this ProgID's own, whose functions are the methods: help() then shows them.
        namespace = {m.name: _unbound(m) for m in methods}
        namespace["__doc__"] = "%s: %s" % (prog_id, ", ".join(m.name for m in methods))
        namespace["__module__"] = __name__
        self.__class__ = type(prog_id.replace(".", "_"), (Dispatch,), namespace)

    def _invoke(self, m, args):
        if len(args) != len(m.params):
            raise TypeError("%s takes %d arguments (%d given)" % (m.name, len(m.params), len(args)))
        values = ([self._identity] if self._identity else []) + list(args)
        n = len(values)
        variants = (rt.VARIANT * max(n, 1))()
        for i, value in enumerate(values):  # the block holds them last first
            _to_variant(value, variants[n - 1 - i])
        params = rt.DISPPARAMS(variants if n else None, None, n, 0)
        result = rt.VARIANT()
        rt.VariantInit(byref(result))
        excep = rt.EXCEPINFO()
        arg_err = c_uint32()
        invoke = rt.method(self._pointer, 6, c_int32, POINTER(rt.GUID), c_uint32, ctypes.c_uint16,
                           POINTER(rt.DISPPARAMS), POINTER(rt.VARIANT), POINTER(rt.EXCEPINFO), POINTER(c_uint32))
        with self._lock:
            hr = invoke(self._pointer, m.dispid, byref(rt.IID_NULL), 0, rt.DISPATCH_METHOD, byref(params),
                        byref(result), byref(excep), byref(arg_err))
        for i in range(n):
            rt.VariantClear(byref(variants[i]))
        try:
            if hr == rt.DISP_E_EXCEPTION:
                rt.take_error_info()  # the same text as EXCEPINFO's: leave the thread's slot empty
                raise ComError(excep.scode or hr, rt.bstr_text(excep.bstrSource), rt.bstr_text(excep.bstrDescription))
            _check(hr, "%s.%s" % (self._prog_id, m.name))
            return _from_variant(result) if m.has_result else None
        finally:
            rt.VariantClear(byref(result))
            for field in ("bstrSource", "bstrDescription", "bstrHelpFile"):
                rt.SysFreeString(getattr(excep, field))

    def __dir__(self):
        return sorted(set(super().__dir__()) | {m.name for m in self._methods.values()})

    def __getattr__(self, name):
        # Names are matched without regard to case, as GetIDsOfNames matches them.
        methods = self.__dict__.get("_methods", {})
        if name.lower() in methods:
            return getattr(self, methods[name.lower()].name)
        raise AttributeError("%s has no method %s" % (self.__dict__.get("_prog_id", "object"), name))

    def __repr__(self):
        return "<Dispatch %s>" % self._prog_id

    def release(self):
        if self._pointer:
            rt.release(self._pointer)
            self._pointer = None

    def __del__(self):
        self.release()
