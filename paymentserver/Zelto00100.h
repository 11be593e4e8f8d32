// TrdmZelto: the data module behind the card-payment server class rdmZelto. It has no components and
// keeps nothing between calls; every method hands its step to the card library and fails the call on
// any failure (nothing is caught here).
#pragma once
#include "frame/server_class.h"
#include "frame/server_data_module.h"
#include "paymentserver/irdmzelto.h"

namespace paymentserver {

class TrdmZelto : public frame::TServerDataModule, public frame::DualInterfaceForwarder<IrdmZelto> {
 public:
  explicit TrdmZelto(vcl::TComponent* owner = nullptr);
  std::string ClassName() const override { return "TrdmZelto"; }

  IDispatch* DualInterface() override { return static_cast<IrdmZelto*>(this); }
  const IID& DualInterfaceId() const override { return IID_IrdmZelto; }

  HRESULT configuraSitef(BSTR endSitef, BSTR idLoja, BSTR idTerminal, VARIANT* RESULT) override;
  HRESULT iniciaSiTef(int32_t funcao, BSTR valor, BSTR cupomFiscal, BSTR dataFiscal, BSTR horario, BSTR operador,
                      BSTR paramsAdicionais, VARIANT* RESULT) override;
  HRESULT continuaTransacao(int32_t comando, int32_t tipoCampo, int32_t tamMinimo, int32_t tamMaximo, BSTR buffer,
                            int32_t tamBuffer, int32_t continua, VARIANT* RESULT) override;
  HRESULT finalizaTransacao(int32_t confirma, BSTR cupomFiscal, BSTR dataFiscal, BSTR horario,
                            VARIANT* RESULT) override;

 protected:
  frame::TVCLAutoObject* ForwardTo() const override { return AutoObject(); }
};

const frame::ServerClass& RdmZeltoClass();
const com::InterfaceDesc& RdmZeltoInterface();

}  // namespace paymentserver
