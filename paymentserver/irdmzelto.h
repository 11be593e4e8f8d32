// The dual interface IrdmZelto of the card-payment server class rdmZelto, in slot order, and the
// identifiers of the class (fixed GUIDs of this server).
#pragma once
#include "platform/com/interfaces.h"

extern const IID IID_IrdmZelto;     // {7A1E4C52-3B8D-4F6A-9C21-5E0D8B3F6A12}
extern const CLSID CLSID_rdmZelto;  // {7A1E4C52-3B8D-4F6A-9C21-5E0D8B3F6A11}
extern const GUID LIBID_Zelto;      // {7A1E4C52-3B8D-4F6A-9C21-5E0D8B3F6A13}

struct IrdmZelto : IDispatch {
  virtual HRESULT configuraSitef(BSTR endSitef, BSTR idLoja, BSTR idTerminal, VARIANT* RESULT) = 0;  // 1
  virtual HRESULT iniciaSiTef(int32_t funcao, BSTR valor, BSTR cupomFiscal, BSTR dataFiscal, BSTR horario,
                              BSTR operador, BSTR paramsAdicionais, VARIANT* RESULT) = 0;           // 2
  virtual HRESULT continuaTransacao(int32_t comando, int32_t tipoCampo, int32_t tamMinimo, int32_t tamMaximo,
                                    BSTR buffer, int32_t tamBuffer, int32_t continua, VARIANT* RESULT) = 0;  // 3
  virtual HRESULT finalizaTransacao(int32_t confirma, BSTR cupomFiscal, BSTR dataFiscal, BSTR horario,
                                    VARIANT* RESULT) = 0;  // 4
};
