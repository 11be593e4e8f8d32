/* What the C client tests share: checks that count failures, ASCII <-> BSTR helpers, and the two
 * servers' dual interfaces as a C client declares them from their published description. */
#ifndef VELMORA_TESTS_C_SUPPORT_H
#define VELMORA_TESTS_C_SUPPORT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velmora/oleauto.h>

/* Defined by the test program that includes this header. It is raised atomically because worker
   threads check at the same time. */
extern int g_failures;

/* A failed check prints its file, line and condition, counts the failure and does not stop the
   test. */
#define CHECK(cond)                                                     \
  do {                                                                  \
    if (!(cond)) {                                                      \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      __atomic_add_fetch(&g_failures, 1, __ATOMIC_SEQ_CST);             \
    }                                                                   \
  } while (0)
/* The expression is evaluated exactly once. Both codes are printed as eight hex digits. */
#define CHECK_HR(expr, expected)                                                                    \
  do {                                                                                              \
    HRESULT hr_ = (expr);                                                                           \
    if (hr_ != (HRESULT)(expected)) {                                                               \
      fprintf(stderr, "%s:%d: %s gave 0x%08X, not 0x%08X\n", __FILE__, __LINE__, #expr, (unsigned)hr_, \
              (unsigned)(expected));                                                                \
      __atomic_add_fetch(&g_failures, 1, __ATOMIC_SEQ_CST);                                         \
    }                                                                                               \
  } while (0)

/* A new BSTR of an ASCII text (free it with SysFreeString). */
static inline BSTR Bstr(const char* ascii) {
  /* Each byte becomes one character. The unsigned char cast keeps bytes from 0x80 up from
     sign-extending, so '\xE3' becomes U+00E3. SysAllocStringLen(NULL, n) leaves room for n
     characters plus a terminator. */
  UINT n = (UINT)strlen(ascii);
  BSTR s = SysAllocStringLen(NULL, n);
  for (UINT i = 0; i < n; ++i) s[i] = (OLECHAR)(unsigned char)ascii[i];
  return s;
}

/* The ASCII copy of a BSTR in a caller's buffer (other characters become '?'). */
static inline const char* Ascii(BSTR s, char* buf, size_t size) {
  /* Copies at most size - 1 characters and always ends with a zero, so size must be at least 1.
     For example, "abc" with size 3 gives "ab". */
  UINT n = SysStringLen(s);
  size_t i = 0;
  for (; i < n && i + 1 < size; ++i) buf[i] = s[i] < 0x80 ? (char)s[i] : '?';
  buf[i] = 0;
  return buf;
}

/* A NULL BSTR never matches, not even an empty text. Texts longer than 4095 characters are cut
   before the comparison. */
static inline int BstrIs(BSTR s, const char* ascii) {
  char buf[4096];
  return s != NULL && strcmp(Ascii(s, buf, sizeof buf), ascii) == 0;
}

/* When the text does not parse, the failure is counted and the all-zero GUID comes back. */
static inline GUID Guid(const OLECHAR* text) {
  GUID g;
  memset(&g, 0, sizeof g);
  CHECK_HR(CLSIDFromString(text, &g), S_OK);
  return g;
}

/* IrdmPrint {91F73279-2852-4F44-92D3-A77D1B9CD740}: IDispatch, then these in order. */
typedef struct IrdmPrint IrdmPrint;
/* The slot order must match the server's, since TypeInformationMatches checks that the i-th method
   sits at slot 7+i. */
typedef struct IrdmPrintVtbl {
  VELMORA_IDISPATCH_METHODS(IrdmPrint)
  HRESULT (*ValidaSenha)(IrdmPrint* self, BSTR senha, BSTR cdSenhOper, VARIANT* result);
  /* Print and Impressoras have no result parameter, which matches VT_VOID in kPrintMembers. */
  HRESULT (*Print)(IrdmPrint* self, BSTR cdFilial, BSTR cdLoja);
  HRESULT (*Impressoras)(IrdmPrint* self, BSTR cdFilial, BSTR cdLoja);
  HRESULT (*CriptografaSenha)(IrdmPrint* self, BSTR senha, VARIANT* result);
  HRESULT (*DescriptografaSenha)(IrdmPrint* self, BSTR senha, VARIANT* result);
  HRESULT (*CriaArquivo)(IrdmPrint* self, BSTR fileName, BSTR text, VARIANT* result);
} IrdmPrintVtbl;
/* A C client sees the object only as a pointer to this table. */
struct IrdmPrint {
  const IrdmPrintVtbl* lpVtbl;
};

/* IrdmZelto {7A1E4C52-3B8D-4F6A-9C21-5E0D8B3F6A12}. */
typedef struct IrdmZelto IrdmZelto;
typedef struct IrdmZeltoVtbl {
  VELMORA_IDISPATCH_METHODS(IrdmZelto)
  HRESULT (*configuraSitef)(IrdmZelto* self, BSTR endSitef, BSTR idLoja, BSTR idTerminal, VARIANT* result);
  HRESULT (*iniciaSiTef)(IrdmZelto* self, int32_t funcao, BSTR valor, BSTR cupomFiscal, BSTR dataFiscal, BSTR horario,
                         BSTR operador, BSTR paramsAdicionais, VARIANT* result);
  /* The seven in-parameters in dispatch order, then the result, which holds the step's text as a
     BSTR. */
  HRESULT (*continuaTransacao)(IrdmZelto* self, int32_t comando, int32_t tipoCampo, int32_t tamMinimo,
                               int32_t tamMaximo, BSTR buffer, int32_t tamBuffer, int32_t continua, VARIANT* result);
  HRESULT (*finalizaTransacao)(IrdmZelto* self, int32_t confirma, BSTR cupomFiscal, BSTR dataFiscal, BSTR horario,
                               VARIANT* result);
} IrdmZeltoVtbl;
struct IrdmZelto {
  const IrdmZeltoVtbl* lpVtbl;
};

#endif
