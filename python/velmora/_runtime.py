"""ctypes view of the automation runtime (libvelmora-oleaut.so.1): the layouts of velmora/oleauto.h,
the runtime's functions, and calls into an interface's function table."""
import ctypes
import os
from ctypes import (POINTER, Structure, Union, byref, c_int16, c_int32, c_int64, c_uint8, c_uint16,
                    c_uint32, c_void_p, c_double, c_float)

HRESULT = c_int32
BSTR = c_void_p  # kept as an address: the runtime owns the memory

S_OK = 0
S_FALSE = 1
DISP_E_EXCEPTION = -2147352567  # 0x80020009
CLSCTX_INPROC_SERVER = 1
DISPATCH_METHOD = 1
MEMBERID_NIL = -1
VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR, VT_BOOL, VT_VARIANT, VT_VOID = 0, 1, 2, 3, 4, 5, 8, 11, 12, 24
VT_I8 = 20


class GUID(Structure):
    _fields_ = [("Data1", c_uint32), ("Data2", c_uint16), ("Data3", c_uint16), ("Data4", c_uint8 * 8)]


class _VariantValue(Union):
    _fields_ = [("llVal", c_int64), ("lVal", c_int32), ("iVal", c_int16), ("fltVal", c_float),
                ("dblVal", c_double), ("boolVal", c_int16), ("bstrVal", BSTR), ("record", c_void_p * 2)]


class VARIANT(Structure):
    _anonymous_ = ("v",)
    _fields_ = [("vt", c_uint16), ("wReserved1", c_uint16), ("wReserved2", c_uint16), ("wReserved3", c_uint16),
                ("v", _VariantValue)]


class DISPPARAMS(Structure):
    _fields_ = [("rgvarg", POINTER(VARIANT)), ("rgdispidNamedArgs", POINTER(c_int32)), ("cArgs", c_uint32),
                ("cNamedArgs", c_uint32)]


class EXCEPINFO(Structure):
    _fields_ = [("wCode", c_uint16), ("wReserved", c_uint16), ("bstrSource", BSTR), ("bstrDescription", BSTR),
                ("bstrHelpFile", BSTR), ("dwHelpContext", c_uint32), ("pvReserved", c_void_p),
                ("pfnDeferredFillIn", c_void_p), ("scode", c_int32)]


class TYPEDESC(Structure):
    _fields_ = [("lptdesc", c_void_p), ("vt", c_uint16)]


class PARAMDESC(Structure):
    _fields_ = [("pparamdescex", c_void_p), ("wParamFlags", c_uint16)]


class ELEMDESC(Structure):
    _fields_ = [("tdesc", TYPEDESC), ("paramdesc", PARAMDESC)]


class TYPEATTR(Structure):
    _fields_ = [("guid", GUID), ("lcid", c_uint32), ("dwReserved", c_uint32), ("memidConstructor", c_int32),
                ("memidDestructor", c_int32), ("lpstrSchema", c_void_p), ("cbSizeInstance", c_uint32),
                ("typekind", c_int32), ("cFuncs", c_uint16), ("cVars", c_uint16), ("cImplTypes", c_uint16),
                ("cbSizeVft", c_uint16), ("cbAlignment", c_uint16), ("wTypeFlags", c_uint16),
                ("wMajorVerNum", c_uint16), ("wMinorVerNum", c_uint16), ("tdescAlias", TYPEDESC),
                ("idldescType", c_void_p * 2)]


class FUNCDESC(Structure):
    _fields_ = [("memid", c_int32), ("lprgscode", c_void_p), ("lprgelemdescParam", POINTER(ELEMDESC)),
                ("funckind", c_int32), ("invkind", c_int32), ("callconv", c_int32), ("cParams", c_int16),
                ("cParamsOpt", c_int16), ("oVft", c_int16), ("cScodes", c_int16), ("elemdescFunc", ELEMDESC),
                ("wFuncFlags", c_uint16)]


def _library_path():
    """$VELMORA_OLEAUT, else the runtime installed beside this package's prefix, else the loader's search."""
    if os.environ.get("VELMORA_OLEAUT"):
        return os.environ["VELMORA_OLEAUT"]
    here = os.path.dirname(os.path.abspath(__file__))
    installed = os.path.normpath(os.path.join(here, "..", "..", "..", "libvelmora-oleaut.so.1"))
    return installed if os.path.exists(installed) else "libvelmora-oleaut.so.1"


lib = ctypes.CDLL(_library_path())


def _declare(name, restype, *argtypes):
    fn = getattr(lib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


SysAllocStringLen = _declare("SysAllocStringLen", BSTR, c_void_p, c_uint32)
SysFreeString = _declare("SysFreeString", None, BSTR)
SysStringLen = _declare("SysStringLen", c_uint32, BSTR)
VariantInit = _declare("VariantInit", None, POINTER(VARIANT))
VariantClear = _declare("VariantClear", HRESULT, POINTER(VARIANT))
CLSIDFromProgID = _declare("CLSIDFromProgID", HRESULT, c_void_p, POINTER(GUID))
CoInitializeEx = _declare("CoInitializeEx", HRESULT, c_void_p, c_uint32)
CoCreateInstance = _declare("CoCreateInstance", HRESULT, POINTER(GUID), c_void_p, c_uint32, POINTER(GUID),
                            POINTER(c_void_p))
GetErrorInfo = _declare("GetErrorInfo", HRESULT, c_uint32, POINTER(c_void_p))
IID_IDispatch = GUID.in_dll(lib, "IID_IDispatch")
IID_NULL = GUID.in_dll(lib, "IID_NULL")


def alloc_bstr(text):
    data = text.encode("utf-16-le")
    buffer = ctypes.create_string_buffer(data, len(data) + 2)
    return SysAllocStringLen(ctypes.cast(buffer, c_void_p), len(data) // 2)


def bstr_text(bstr):
    """The text of a BSTR (None reads as empty); the caller still frees it."""
    if not bstr:
        return ""
    return ctypes.string_at(bstr, SysStringLen(bstr) * 2).decode("utf-16-le", "replace")


def take_bstr(bstr):
    text = bstr_text(bstr)
    SysFreeString(bstr)
    return text


def wide(text):
    """A zero-terminated UTF-16 buffer for an LPOLESTR argument (kept alive by the caller)."""
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def method(pointer, slot, *argtypes):
    """The function at `slot` of the interface at `pointer`, taking the interface first."""
    table = ctypes.cast(pointer, POINTER(POINTER(c_void_p)))[0]
    return ctypes.CFUNCTYPE(HRESULT, c_void_p, *argtypes)(table[slot])


def release(pointer):
    table = ctypes.cast(pointer, POINTER(POINTER(c_void_p)))[0]
    ctypes.CFUNCTYPE(c_uint32, c_void_p)(table[2])(pointer)


def take_error_info():
    """(source, description) of the thread's error information, taken; None when there is none."""
    info = c_void_p()
    if GetErrorInfo(0, byref(info)) != S_OK or not info:
        return None
    source, description = BSTR(), BSTR()
    method(info, 4, POINTER(BSTR))(info, byref(source))       # IErrorInfo::GetSource
    method(info, 5, POINTER(BSTR))(info, byref(description))  # IErrorInfo::GetDescription
    release(info)
    return take_bstr(source), take_bstr(description)
