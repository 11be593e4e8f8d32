/* The card-payment client library: configure the client, start a function, take it step by step,
 * finish it with confirm or undo. Texts are zero-terminated single-byte strings; an empty text may be
 * passed as a null pointer. One transaction at a time per process; the calls are thread-safe.
 * The codes below are this library's own (see clisitef/README.md for the step-by-step flow). */
#ifndef VELMORA_CLISITEF_CLISITEF_H
#define VELMORA_CLISITEF_CLISITEF_H

#if defined(__GNUC__)
#define CLISITEF_API __attribute__((visibility("default")))
#else
#define CLISITEF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the four calls. */
enum {
  CLISITEF_OK = 0,                    /* configured; transaction approved (end of the steps) */
  CLISITEF_DECLINED = 5,              /* transaction declined by the issuer (end of the steps) */
  CLISITEF_CONTINUE = 10000,          /* a transaction is running: call ContinuaFuncaoSiTefInterativo */
  CLISITEF_NOT_CONFIGURED = -1,       /* start before a successful configure */
  CLISITEF_CANCELLED = -2,            /* cancelled by the caller (continua < 0) or the operator */
  CLISITEF_BAD_FUNCTION = -3,         /* unknown function code */
  CLISITEF_BAD_AMOUNT = -4,           /* amount not digits, zero or too long */
  CLISITEF_BAD_ADDRESS = -5,          /* server address list malformed */
  CLISITEF_BAD_STORE = -6,            /* store id not 8 digits */
  CLISITEF_BAD_TERMINAL = -7,         /* terminal id not 8 letters or digits */
  CLISITEF_NO_TRANSACTION = -8,       /* continue without a running transaction; nothing is written */
  CLISITEF_BAD_FISCAL_DATE = -9,      /* fiscal date not AAAAMMDD or time not HHMMSS */
  CLISITEF_BAD_STEP_ARGS = -10,       /* null pointer or buffer size below 1; nothing is written */
  CLISITEF_BUSY = -12,                /* a transaction is running or waiting to be finished */
  CLISITEF_TOO_MANY_ERRORS = -20,     /* a field was answered wrongly three times */
  CLISITEF_INTERNAL_ERROR = -100      /* an unexpected failure inside the library (out of memory) */
};

/* Function codes of IniciaFuncaoSiTefInterativo. */
enum { CLISITEF_FUNC_DEBIT = 2, CLISITEF_FUNC_CREDIT = 3 };

/* What a step asks of the caller (*comando). */
enum {
  CLISITEF_CMD_DATA = 0,              /* keep the value in the buffer; *tipoCampo says what it is */
  CLISITEF_CMD_MSG_OPERATOR = 1,      /* show the buffer to the operator */
  CLISITEF_CMD_MSG_CUSTOMER = 2,      /* show the buffer to the customer */
  CLISITEF_CMD_MSG_BOTH = 3,          /* show the buffer to both */
  CLISITEF_CMD_TITLE = 4,             /* show the buffer as the title of the next questions */
  CLISITEF_CMD_CLEAR_OPERATOR = 11,
  CLISITEF_CMD_CLEAR_CUSTOMER = 12,
  CLISITEF_CMD_CLEAR_BOTH = 13,
  CLISITEF_CMD_YES_NO = 20,           /* ask the buffer's question; answer "1" (yes) or "0" (no) */
  CLISITEF_CMD_READ_FIELD = 30        /* read a field (*tipoCampo) of *tamMinimo..*tamMaximo chars */
};

/* Field types (*tipoCampo); -1 when a step has no field. */
enum {
  CLISITEF_FIELD_NONE = -1,
  CLISITEF_FIELD_CARD_NUMBER = 10,    /* 13 to 19 digits, Luhn check */
  CLISITEF_FIELD_EXPIRY = 11,         /* MMAA */
  CLISITEF_FIELD_INSTALLMENTS = 12,   /* 1 to 12 */
  CLISITEF_FIELD_CONFIRMATION = 13,   /* "1" yes, "0" no */
  CLISITEF_FIELD_NSU = 100,           /* data: 6-digit host sequence number */
  CLISITEF_FIELD_AUTHORIZATION = 101, /* data: 6-digit authorization code */
  CLISITEF_FIELD_MASKED_CARD = 102,   /* data: first six and last four digits, "*" between */
  CLISITEF_FIELD_CUSTOMER_RECEIPT = 121, /* data: receipt lines, separated by LF */
  CLISITEF_FIELD_STORE_RECEIPT = 122
};

CLISITEF_API int ConfiguraIntSiTefInterativoEx(const char* endSitef, const char* idLoja,
                                               const char* idTerminal, int reservado,
                                               const char* paramsAdicionais);

CLISITEF_API int IniciaFuncaoSiTefInterativo(int funcao, const char* valor, const char* cupomFiscal,
                                             const char* dataFiscal, const char* horario,
                                             const char* operador, const char* paramsAdicionais);

/* Takes one step. The caller's answer to the previous step is read from buffer (at most tamBuffer
 * bytes); the step's output overwrites the four integers and the buffer (at most tamBuffer bytes,
 * zero included). */
CLISITEF_API int ContinuaFuncaoSiTefInterativo(int* comando, int* tipoCampo, int* tamMinimo,
                                               int* tamMaximo, char* buffer, int tamBuffer,
                                               int continua);

/* confirma = 1 confirms the approved transaction; any other value undoes it. */
CLISITEF_API void FinalizaTransacaoSiTefInterativo(int confirma, const char* cupomFiscal,
                                                   const char* dataFiscal, const char* horario);

#ifdef __cplusplus
}
#endif

#endif
