/* The runtime as a C client sees it, through velmora/oleauto.h alone: objects created by ProgID,
 * every method of both servers called late and early bound, the type information read through
 * ITypeInfo, error information after failures, and eight threads at once. Every string the runtime
 * or a server hands over is freed with SysFreeString (the sanitizer build checks that nothing leaks
 * and nothing is freed twice). Needs the site that lay_site.sh lays ($VELMORA_REGISTRY, $VELMORA_ROOT). */
#include <pthread.h>

#include "c_support.h"

/* The failure count that CHECK and CHECK_HR raise. main returns 1 when it is not zero. */
int g_failures = 0;

/* Filled from their text in main, before any function here uses them. */
static IID IID_IrdmPrint, IID_IrdmZelto;

/* Turns the ProgID into a CLSID and creates the object in process as IDispatch. A failing step is
   counted and NULL comes back, so callers test the pointer before using it. */
static IDispatch* Create(const char* progId) {
  CLSID clsid;
  BSTR name = Bstr(progId);
  IDispatch* object = NULL;
  CHECK_HR(CLSIDFromProgID(name, &clsid), S_OK);
  CHECK_HR(CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void**)&object), S_OK);
  SysFreeString(name);
  return object;
}

/* The VARIANT owns a new BSTR. Late frees it with VariantClear after the call. */
static VARIANT Text(const char* ascii) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = Bstr(ascii);
  return v;
}

static VARIANT Int(int32_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

/* Frees the three strings and zeroes the structure, so a second call frees nothing. */
static void FreeExcepInfo(EXCEPINFO* e) {
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  memset(e, 0, sizeof *e);
}

/* Calls `method` late bound with `args` in call order (cleared afterwards). */
static HRESULT Late(IDispatch* object, const char* method, VARIANT* args, int count, VARIANT* result,
                    EXCEPINFO* excep) {
  /* The name is looked up on every call. If the lookup fails, Invoke is skipped and the lookup's
     HRESULT is returned. */
  BSTR name = Bstr(method);
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->lpVtbl->GetIDsOfNames(object, &IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  SysFreeString(name);
  /* DISPPARAMS takes arguments last first, so {A, B} is passed as {B, A}. count must not exceed 8.
     The copies are shallow, so only `args` is cleared afterwards. */
  VARIANT reversed[8];
  for (int i = 0; i < count; ++i) reversed[count - 1 - i] = args[i];
  DISPPARAMS params = {reversed, NULL, (UINT)count, 0};
  UINT argErr = 0;
  /* Result and EXCEPINFO are reset even when the lookup fails, so the caller can always clear or
     free them. */
  VariantInit(result);
  memset(excep, 0, sizeof *excep);
  if (SUCCEEDED(hr))
    hr = object->lpVtbl->Invoke(object, id, &IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, excep,
                                &argErr);
  /* The arguments are cleared on every path, which frees the BSTRs that Text made. */
  for (int i = 0; i < count; ++i) VariantClear(&args[i]);
  return hr;
}

/* The thread's error information: checks its source and that it has a description, then frees it. */
static void ExpectErrorInfo(const char* source) {
  IErrorInfo* info = NULL;
  /* GetErrorInfo hands over the thread's error object. When there is none, the check above has
     already counted the failure and nothing is left to check. */
  CHECK_HR(GetErrorInfo(0, &info), S_OK);
  if (!info) return;
  BSTR s = NULL, d = NULL;
  info->lpVtbl->GetSource(info, &s);
  info->lpVtbl->GetDescription(info, &d);
  CHECK(BstrIs(s, source));
  CHECK(SysStringLen(d) > 0);
  SysFreeString(s);
  SysFreeString(d);
  info->lpVtbl->Release(info);
  CHECK_HR(GetErrorInfo(0, &info), S_FALSE); /* taken */
}

/* The members each interface's type information must show, in its order. */
struct Member {
  /* Method name that GetNames must report first. */
  const char* name;
  DISPID dispid;
  /* Parameter count, not counting the RESULT out-parameter. */
  int params;
  /* Name of the first parameter, which is names[1] from GetNames. */
  const char* firstParam;
  /* Return type that the FUNCDESC must show. */
  VARTYPE value; /* VT_VARIANT: RESULT; VT_VOID: none */
};
/* Listed in function-table order. The dispids don't follow that order (the second slot has dispid
   4, the third has 3), so each entry carries its own. */
static const struct Member kPrintMembers[] = {
    {"ValidaSenha", 1, 2, "P_SENHA", VT_VARIANT},      {"Print", 4, 2, "P_CDFILIAL", VT_VOID},
    {"Impressoras", 3, 2, "P_CDFILIAL", VT_VOID},      {"CriptografaSenha", 5, 1, "P_SENHA", VT_VARIANT},
    {"DescriptografaSenha", 6, 1, "P_SENHA", VT_VARIANT}, {"CriaArquivo", 7, 2, "P_FILENAME", VT_VARIANT},
};
/* The four card methods, with dispids 1 to 4 in slot order. */
static const struct Member kZeltoMembers[] = {
    {"configuraSitef", 1, 3, "endSitef", VT_VARIANT},
    {"iniciaSiTef", 2, 7, "funcao", VT_VARIANT},
    {"continuaTransacao", 3, 7, "comando", VT_VARIANT},
    {"finalizaTransacao", 4, 4, "confirma", VT_VARIANT},
};

static void TypeInformationMatches(IDispatch* object, const IID* dual, const char* itfName,
                                   const struct Member* members, int count) {
  UINT infos = 0;
  /* Each object must expose exactly one type information. */
  CHECK_HR(object->lpVtbl->GetTypeInfoCount(object, &infos), S_OK);
  CHECK(infos == 1);
  ITypeInfo* info = NULL;
  CHECK_HR(object->lpVtbl->GetTypeInfo(object, 0, LOCALE_USER_DEFAULT, &info), S_OK);
  if (!info) return;
  TYPEATTR* attr = NULL;
  CHECK_HR(info->lpVtbl->GetTypeAttr(info, &attr), S_OK);
  /* A dispinterface with the dual flag whose GUID is the dual interface's IID. Its function count
     must equal the table's. */
  CHECK(attr->typekind == TKIND_DISPATCH);
  CHECK(attr->cFuncs == count);
  CHECK(attr->cVars == 0);
  CHECK(memcmp(&attr->guid, dual, sizeof(GUID)) == 0);
  CHECK(attr->wTypeFlags & TYPEFLAG_FDUAL);
  info->lpVtbl->ReleaseTypeAttr(info, attr);

  BSTR name = NULL, doc = NULL;
  /* MEMBERID_NIL asks for the interface's own name, not a member's. */
  CHECK_HR(info->lpVtbl->GetDocumentation(info, MEMBERID_NIL, &name, &doc, NULL, NULL), S_OK);
  CHECK(BstrIs(name, itfName));
  SysFreeString(name);
  SysFreeString(doc);

  for (int i = 0; i < count; ++i) {
    FUNCDESC* f = NULL;
    CHECK_HR(info->lpVtbl->GetFuncDesc(info, (UINT)i, &f), S_OK);
    if (!f) continue;
    CHECK(f->memid == members[i].dispid);
    CHECK(f->cParams == members[i].params);
    CHECK(f->funckind == FUNC_DISPATCH && f->invkind == INVOKE_FUNC);
    CHECK(f->elemdescFunc.tdesc.vt == members[i].value);
    /* IDispatch takes the first seven table slots, so the i-th method sits at slot 7+i. For
       example, i = 0 on a 64-bit build gives 7 * 8 = 56 bytes. */
    CHECK(f->oVft == (7 + i) * (SHORT)sizeof(void*));
    /* Every parameter is in-only. */
    for (int p = 0; p < f->cParams; ++p) CHECK(f->lprgelemdescParam[p].paramdesc.wParamFlags == PARAMFLAG_FIN);

    /* Ten names are enough for a method name plus the seven parameters of the largest method here. */
    BSTR names[10] = {0};
    UINT got = 0;
    CHECK_HR(info->lpVtbl->GetNames(info, f->memid, names, 10, &got), S_OK);
    CHECK(got == (UINT)members[i].params + 1);
    CHECK(BstrIs(names[0], members[i].name));
    CHECK(BstrIs(names[1], members[i].firstParam));
    for (UINT k = 0; k < got; ++k) SysFreeString(names[k]);

    DISPID id = 0;
    BSTR lookup = Bstr(members[i].name);
    /* The type information's own name lookup must map each name back to the same dispid. */
    CHECK_HR(info->lpVtbl->GetIDsOfNames(info, &lookup, 1, &id), S_OK);
    CHECK(id == members[i].dispid);
    SysFreeString(lookup);
    info->lpVtbl->ReleaseFuncDesc(info, f);
  }
  FUNCDESC* beyond = NULL;
  /* Asking for one function past the end must fail with TYPE_E_ELEMENTNOTFOUND. */
  CHECK_HR(info->lpVtbl->GetFuncDesc(info, (UINT)count, &beyond), TYPE_E_ELEMENTNOTFOUND);

  /* The slots a late-bound client has no use for answer cleanly. */
  ITypeComp* comp = (ITypeComp*)1;
  CHECK_HR(info->lpVtbl->GetTypeComp(info, &comp), E_NOTIMPL);
  CHECK(comp == NULL);
  ITypeLib* lib = (ITypeLib*)1;
  UINT index = 7;
  CHECK_HR(info->lpVtbl->GetContainingTypeLib(info, &lib, &index), E_NOTIMPL);
  CHECK(lib == NULL);
  BSTR mops = (BSTR)1;
  CHECK_HR(info->lpVtbl->GetMops(info, 1, &mops), E_NOTIMPL);
  CHECK(mops == NULL);
  info->lpVtbl->Release(info);
}

static void PrintServerLateBound(IDispatch* print) {
  VARIANT result;
  EXCEPINFO e;
  VARIANT one[] = {Text("segredo")};
  CHECK_HR(Late(print, "CriptografaSenha", one, 1, &result, &e), S_OK);
  CHECK(result.vt == VT_BSTR && SysStringLen(result.bstrVal) > 0);
  char cipher[256];
  /* The cipher is copied to ASCII before the result is cleared, so it can be sent back as a new
     argument. This round trip relies on the cipher being ASCII, since Ascii turns other characters
     into '?'. */
  Ascii(result.bstrVal, cipher, sizeof cipher);
  VariantClear(&result);

  VARIANT back[] = {Text(cipher)};
  CHECK_HR(Late(print, "DescriptografaSenha", back, 1, &result, &e), S_OK);
  CHECK(result.vt == VT_BSTR && BstrIs(result.bstrVal, "segredo"));
  VariantClear(&result);

  VARIANT check[] = {Text("segredo"), Text(cipher)};
  /* ValidaSenha takes the password and its cipher and answers "1" when they match. */
  CHECK_HR(Late(print, "ValidaSenha", check, 2, &result, &e), S_OK);
  CHECK(result.vt == VT_BSTR && BstrIs(result.bstrVal, "1"));
  VariantClear(&result);

  /* The Windows path lands as saida.txt under $VELMORA_ROOT. The line is written with CRLF, 7
     bytes in all. */
  VARIANT file[] = {Text("C:\\saida.txt"), Text("linha")};
  CHECK_HR(Late(print, "CriaArquivo", file, 2, &result, &e), S_OK);
  CHECK(result.vt == VT_BSTR && BstrIs(result.bstrVal, "1"));
  VariantClear(&result);
  char path[1024];
  snprintf(path, sizeof path, "%s/saida.txt", getenv("VELMORA_ROOT"));
  FILE* written = fopen(path, "rb");
  char bytes[16] = {0};
  /* Up to 15 bytes are read, so a longer file also fails the count of 7. */
  CHECK(written && fread(bytes, 1, sizeof bytes - 1, written) == 7 && strcmp(bytes, "linha\r\n") == 0);
  if (written) fclose(written);

  VARIANT printers[] = {Text("1"), Text("1")};
  CHECK_HR(Late(print, "Impressoras", printers, 2, &result, &e), S_OK);
  /* Impressoras returns no value, so the result stays VT_EMPTY. Only Print's HRESULT is checked. */
  CHECK(result.vt == VT_EMPTY);
  VARIANT poll[] = {Text("1"), Text("1")};
  CHECK_HR(Late(print, "Print", poll, 2, &result, &e), S_OK);

  /* A failing method: DISP_E_EXCEPTION, EXCEPINFO filled, the thread's error information too. */
  VARIANT bad[] = {Text("C:\\nao\\existe\\x.txt"), Text("x")};
  CHECK_HR(Late(print, "CriaArquivo", bad, 2, &result, &e), DISP_E_EXCEPTION);
  /* A write into a folder that doesn't exist fails with E_UNEXPECTED in scode, and the source is
     the server's ProgID. */
  CHECK(e.scode == E_UNEXPECTED);
  CHECK(BstrIs(e.bstrSource, "Vopri.rdmPrint"));
  CHECK(SysStringLen(e.bstrDescription) > 0);
  CHECK(result.vt == VT_EMPTY);
  FreeExcepInfo(&e);
  ExpectErrorInfo("Vopri.rdmPrint");

  VARIANT wrongCount[] = {Text("x")};
  /* Passing one argument to a two-argument method fails before the call with DISP_E_BADPARAMCOUNT.
     Late still frees the argument. */
  CHECK_HR(Late(print, "CriaArquivo", wrongCount, 1, &result, &e), DISP_E_BADPARAMCOUNT);
}

static void PrintServerEarlyBound(IDispatch* object) {
  IrdmPrint* print = NULL;
  CHECK_HR(object->lpVtbl->QueryInterface(object, &IID_IrdmPrint, (void**)&print), S_OK);
  if (!print) return;
  VARIANT result;
  VariantInit(&result);
  BSTR senha = Bstr("segredo");
  CHECK_HR(print->lpVtbl->CriptografaSenha(print, senha, &result), S_OK);
  CHECK(result.vt == VT_BSTR);
  /* `cipher` takes over the result's BSTR. VariantInit forgets it without freeing it, and it is
     freed at the end of this function. */
  BSTR cipher = result.bstrVal;
  VariantInit(&result);
  CHECK_HR(print->lpVtbl->DescriptografaSenha(print, cipher, &result), S_OK);
  CHECK(BstrIs(result.bstrVal, "segredo"));
  VariantClear(&result);
  CHECK_HR(print->lpVtbl->ValidaSenha(print, senha, cipher, &result), S_OK);
  CHECK(BstrIs(result.bstrVal, "1"));
  VariantClear(&result);
  BSTR loja = Bstr("1");
  /* The same BSTR serves as both in-parameters. */
  CHECK_HR(print->lpVtbl->Impressoras(print, loja, loja), S_OK);
  CHECK_HR(print->lpVtbl->Print(print, loja, loja), S_OK);

  /* A failing early-bound call: the bare code, then ISupportErrorInfo and the thread's error information. */
  BSTR bad = Bstr("C:\\nao\\existe\\x.txt");
  /* Early bound there is no EXCEPINFO: only the bare HRESULT comes back. */
  CHECK_HR(print->lpVtbl->CriaArquivo(print, bad, senha, &result), E_UNEXPECTED);
  VariantClear(&result);
  ISupportErrorInfo* support = NULL;
  CHECK_HR(print->lpVtbl->QueryInterface(print, &IID_ISupportErrorInfo, (void**)&support), S_OK);
  if (support) {
    /* Error information is supported for IrdmPrint but not for an interface the object doesn't
       implement. */
    CHECK_HR(support->lpVtbl->InterfaceSupportsErrorInfo(support, &IID_IrdmPrint), S_OK);
    CHECK_HR(support->lpVtbl->InterfaceSupportsErrorInfo(support, &IID_ITypeInfo), S_FALSE);
    support->lpVtbl->Release(support);
  }
  ExpectErrorInfo("Vopri.rdmPrint");

  /* ITypeInfo::Invoke calls through the function table, from any interface of the object. */
  ITypeInfo* info = NULL;
  /* Dispid 5 is CriptografaSenha in kPrintMembers. ITypeInfo::Invoke reaches it through the
     object's function table even though `object` is the IDispatch pointer. */
  object->lpVtbl->GetTypeInfo(object, 0, 0, &info);
  VARIANT arg = Text("segredo");
  DISPPARAMS params = {&arg, NULL, 1, 0};
  EXCEPINFO e;
  memset(&e, 0, sizeof e);
  CHECK_HR(info->lpVtbl->Invoke(info, object, 5, DISPATCH_METHOD, &params, &result, &e, NULL), S_OK);
  CHECK(result.vt == VT_BSTR && SysStringLen(result.bstrVal) > 0);
  VariantClear(&result);
  VariantClear(&arg);
  info->lpVtbl->Release(info);

  /* Each BSTR made here or taken from a result is freed exactly once, which the sanitizer build
     checks. */
  SysFreeString(bad);
  SysFreeString(loja);
  SysFreeString(cipher);
  SysFreeString(senha);
  print->lpVtbl->Release(print);
}

/* A whole credit sale late bound, then the first step again early bound. */
static void CardSale(IDispatch* zelto) {
  VARIANT result;
  EXCEPINFO e;
  VARIANT configure[] = {Text("127.0.0.1"), Text("00000001"), Text("SE000001")};
  CHECK_HR(Late(zelto, "configuraSitef", configure, 3, &result, &e), S_OK);
  /* configuraSitef returns a VT_I4 zero on success. */
  CHECK(result.vt == VT_I4 && result.lVal == 0);
  VARIANT start[] = {Int(3), Text("10000"), Text("123"), Text("20241214"), Text("103000"), Text("OPER01"), Text("")};
  CHECK_HR(Late(zelto, "iniciaSiTef", start, 7, &result, &e), S_OK);
  CHECK(result.vt == VT_I4 && result.lVal == 10000);
  /* Thirteen answers, in the same order as the C++ test: two empty steps, the card number, "1230",
     "1" twice, then seven empty steps. Only the last step returns the approval. */
  static const char* const answers[] = {"", "", "4111111111111111", "1230", "1", "1", "", "", "", "", "", "", ""};
  for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i) {
    /* Argument order: comando, tipoCampo, tamMinimo, tamMaximo, buffer, tamBuffer, continua. */
    VARIANT step[] = {Int(0), Int(0), Int(0), Int(0), Text(answers[i]), Int(2001), Int(0)};
    CHECK_HR(Late(zelto, "continuaTransacao", step, 7, &result, &e), S_OK);
    if (i + 1 == sizeof answers / sizeof answers[0])
      CHECK(BstrIs(result.bstrVal,
                   "Resposta=0#Comando=0#TipoCampo=-1#tamMinimo=0#tamMaximo=0#Buffer=TRANSACAO APROVADA"
                   "#TamBuffer=2001#Continua=0"));
    VariantClear(&result);
  }
  VARIANT finish[] = {Int(1), Text("123"), Text("20241214"), Text("103000")};
  CHECK_HR(Late(zelto, "finalizaTransacao", finish, 4, &result, &e), S_OK);
  VariantClear(&result);

  IrdmZelto* early = NULL;
  CHECK_HR(zelto->lpVtbl->QueryInterface(zelto, &IID_IrdmZelto, (void**)&early), S_OK);
  if (!early) return;
  BSTR a = Bstr("127.0.0.1"), b = Bstr("00000001"), c = Bstr("SE000001"), empty = Bstr("");
  CHECK_HR(early->lpVtbl->configuraSitef(early, a, b, c, &result), S_OK);
  CHECK(result.vt == VT_I4 && result.lVal == 0);
  /* The strings only fill parameter positions. Here only the HRESULT is checked. */
  CHECK_HR(early->lpVtbl->iniciaSiTef(early, 3, b, c, c, c, c, empty, &result), S_OK);
  VariantClear(&result);
  CHECK_HR(early->lpVtbl->continuaTransacao(early, 0, 0, 0, 0, empty, 2001, 0, &result), S_OK);
  CHECK(result.vt == VT_BSTR);
  VariantClear(&result);
  /* confirma 0 closes this second transaction without confirming it. */
  CHECK_HR(early->lpVtbl->finalizaTransacao(early, 0, empty, empty, empty, &result), S_OK);
  VariantClear(&result);
  SysFreeString(a);
  SysFreeString(b);
  SysFreeString(c);
  SysFreeString(empty);
  early->lpVtbl->Release(early);
}

static void CreationFailures(void) {
  CLSID clsid;
  BSTR unknown = Bstr("Nada.rdmNada");
  /* An unknown ProgID fails with CO_E_CLASSSTRING, and the runtime also sets error information
     with its own source name. */
  CHECK_HR(CLSIDFromProgID(unknown, &clsid), CO_E_CLASSSTRING);
  SysFreeString(unknown);
  ExpectErrorInfo("velmora-oleaut");
  CLSID unregistered = Guid(u"{00000000-1111-2222-3333-444444444444}");
  IUnknown* object = NULL;
  /* An unregistered CLSID fails with REGDB_E_CLASSNOTREG and leaves the out-pointer NULL. */
  CHECK_HR(CoCreateInstance(&unregistered, NULL, CLSCTX_INPROC_SERVER, &IID_IUnknown, (void**)&object),
           REGDB_E_CLASSNOTREG);
  CHECK(object == NULL);
  ExpectErrorInfo("velmora-oleaut");

  OLECHAR text[39];
  /* A GUID in text takes 38 characters, and the count returned includes the terminator, giving 39.
     A buffer of 38 is too small, and 0 comes back. */
  CHECK(StringFromGUID2(&IID_IDispatch, text, 39) == 39);
  BSTR copy = SysAllocString(text);
  CHECK(BstrIs(copy, "{00020400-0000-0000-C000-000000000046}"));
  SysFreeString(copy);
  CHECK(StringFromGUID2(&IID_IDispatch, text, 38) == 0);
  BSTR s = SysAllocString(u"abc");
  /* SysStringByteLen counts two bytes per character: three characters give 6. */
  CHECK(SysStringLen(s) == 3 && SysStringByteLen(s) == 6);
  SysFreeString(s);
}

/* Each thread makes its own objects and reads only its own failures' error information. */
static void* Worker(void* arg) {
  (void)arg;
  /* Each thread joins the multithreaded apartment itself and leaves it at the end. */
  CHECK(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
  IDispatch* print = Create("Vopri.rdmPrint");
  /* If creation failed, the loop does not run and only the counted failure remains. */
  for (int i = 0; print && i < 20; ++i) {
    VARIANT result;
    EXCEPINFO e;
    VARIANT one[] = {Text("segredo")};
    CHECK_HR(Late(print, "CriptografaSenha", one, 1, &result, &e), S_OK);
    VariantClear(&result);
    VARIANT bad[] = {Text("C:\\nao\\existe\\x.txt"), Text("x")};
    CHECK_HR(Late(print, "CriaArquivo", bad, 2, &result, &e), DISP_E_EXCEPTION);
    FreeExcepInfo(&e);
    /* Each failure's error information must come back on the thread that caused it, while seven
       other threads fail at the same time. */
    ExpectErrorInfo("Vopri.rdmPrint");
  }
  if (print) print->lpVtbl->Release(print);
  CoUninitialize();
  return NULL;
}

int main(void) {
  /* Exit code 2 tells a missing site apart from failed checks, which give 1. */
  if (!getenv("VELMORA_REGISTRY") || !getenv("VELMORA_ROOT")) {
    fprintf(stderr, "c_client_test: VELMORA_REGISTRY and VELMORA_ROOT must name the test site\n");
    return 2;
  }
  CHECK_HR(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
  /* A second initialisation on the same thread answers S_FALSE. The CoUninitialize after it
     balances that call, and the first stays in force until the end of main. */
  CHECK_HR(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  IID_IrdmPrint = Guid(u"{91F73279-2852-4F44-92D3-A77D1B9CD740}");
  IID_IrdmZelto = Guid(u"{7A1E4C52-3B8D-4F6A-9C21-5E0D8B3F6A12}");

  CreationFailures();
  IDispatch* print = Create("Vopri.rdmPrint");
  IDispatch* zelto = Create("Zelto.rdmZelto");
  if (print) {
    TypeInformationMatches(print, &IID_IrdmPrint, "IrdmPrint", kPrintMembers, 6);
    PrintServerLateBound(print);
    PrintServerEarlyBound(print);
    print->lpVtbl->Release(print);
  }
  if (zelto) {
    TypeInformationMatches(zelto, &IID_IrdmZelto, "IrdmZelto", kZeltoMembers, 4);
    CardSale(zelto);
    zelto->lpVtbl->Release(zelto);
  }

  pthread_t threads[8];
  for (int i = 0; i < 8; ++i) pthread_create(&threads[i], NULL, Worker, NULL);
  for (int i = 0; i < 8; ++i) pthread_join(threads[i], NULL);
  /* Unused server modules are released before the last CoUninitialize. */
  CoFreeUnusedLibraries();
  CoUninitialize();

  if (g_failures) fprintf(stderr, "c_client_test: %d failed checks\n", g_failures);
  else printf("c_client_test: all checks passed\n");
  return g_failures ? 1 : 0;
}
