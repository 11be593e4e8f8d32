// The inner queries a TXQuery creates, one per engine. Each is the engine's query with three hooks
// changed: fields are of the layer's classes, the parameters are synchronised before the statement is
// described, and asking for the open state checks the TXQuery's data source and provider links.
#pragma once
#include <string>

#include "dataaccess/xfields.h"
#include "platform/engines/ado/ado.h"
#include "platform/engines/mssql/ms.h"
#include "platform/engines/oracle/ora.h"

namespace xdb {

class TXQuery;

// What the three inner queries share: the TXQuery they belong to (cleared before it lets them go).
class XInnerQueryLink {
 public:
  virtual ~XInnerQueryLink() = default;
  TXQuery* Layer() const { return layer_; }
  void SetLayer(TXQuery* layer) { layer_ = layer; }

 protected:
  TXQuery* layer_ = nullptr;
};

template <class EngineQuery>
class TXInnerQuery : public EngineQuery, public XInnerQueryLink {
 public:
  explicit TXInnerQuery(vcl::TComponent* owner) : EngineQuery(owner) {}

 protected:
  vcl::TFieldClass GetFieldClass(vcl::TFieldType type) const override { return XFieldClass(type); }
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override;
};

class TXOraQuery final : public TXInnerQuery<engines::TOraQuery> {
 public:
  explicit TXOraQuery(vcl::TComponent* owner = nullptr);
  std::string ClassName() const override { return "TXOraQuery"; }
};

class TXMSQuery final : public TXInnerQuery<engines::TMSQuery> {
 public:
  explicit TXMSQuery(vcl::TComponent* owner = nullptr);
  std::string ClassName() const override { return "TXMSQuery"; }
};

class TXADOQuery final : public TXInnerQuery<engines::TADOQuery> {
 public:
  explicit TXADOQuery(vcl::TComponent* owner = nullptr);
  std::string ClassName() const override { return "TXADOQuery"; }
};

// The TXQuery an engine dataset belongs to, or none.
TXQuery* LayerQueryOf(const vcl::TDataSet* dataSet);

}  // namespace xdb
