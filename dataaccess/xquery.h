// TXQuery: a dataset for statements that return rows, on whichever engine serves its connection. It
// owns the engine's query (its inner query, component name "Query") and keeps its own copy of every
// property and of the parameter list, so it can be configured without an inner query and every new
// inner query gets the same state. Providers, data sources and persistent fields work on the inner
// query and follow it when the engine changes.
#pragma once
#include <string>

#include "dataaccess/xdataset.h"
#include "dataaccess/xinnerquery.h"
#include "platform/engines/ado/ado.h"
#include "platform/engines/driver/params.h"
#include "platform/engines/kit/da_dataset.h"
#include "platform/vcl/dataset.h"
#include "platform/vcl/datasource.h"
#include "platform/vcl/param.h"
#include "platform/vcl/provider.h"

namespace xdb {

class TXQuery : public TXDataSet {
 public:
  // Takes the server type of the calling thread's entry and creates the inner query at once.
  explicit TXQuery(vcl::TComponent* owner = nullptr);
  ~TXQuery() override;
  std::string ClassName() const override { return "TXQuery"; }

  // The inner query (TXOraQuery, TXMSQuery or TXADOQuery), or none after Connection was cleared.
  vcl::TDataSet* Query() const { return query_; }

  // ---- properties: kept here, passed on to the inner query; reads refresh the kept value ----
  bool Active() const;
  void SetActive(bool value);  // while loading: applied at Loaded
  bool CachedUpdates() const;
  void SetCachedUpdates(bool value);
  std::string Filter() const;
  void SetFilter(const std::string& value);
  bool Filtered() const;
  void SetFiltered(bool value);
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& value);
  vcl::TDataSource* MasterSource() const;
  void SetMasterSource(vcl::TDataSource* source);
  bool ParamCheck() const;
  void SetParamCheck(bool value);
  vcl::TParams& Params() { return params_; }
  const vcl::TParams& Params() const { return params_; }
  void SetParams(const vcl::TParams& params) { params_.Assign(params); }
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  // Reading first takes the inner query's text back, which re-synchronises the parameters.
  vcl::TStrings& SQL();
  // The text both the query and its inner query already hold (what a SQL holder gives before every
  // call) is not parsed again: the inner query is closed and the parameters sent again, which is all
  // such a reassignment changes (see ReloadSameText).
  void SetSQL(const vcl::TStrings& lines);
  void SetSQL(const std::string& text);
  bool UniDirectional() const;
  void SetUniDirectional(bool value);
  engines::TCursorLocation CursorLocation() const;
  void SetCursorLocation(engines::TCursorLocation value);

  // The data source and the provider that read this query: kept pointing at the inner query, whatever
  // engine it belongs to. A data source taken from another TXQuery leaves that one first.
  vcl::TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(vcl::TDataSource* source);
  vcl::TDataSetProvider* Provider() const { return provider_; }
  void SetProvider(vcl::TDataSetProvider* provider);

  // ---- operations ----
  void Open();
  void Close();
  bool IsEmpty() const;
  // The inner query's field; an unknown name raises "Query: Campo '<name>' não encontrado".
  vcl::TField* FieldByName(const std::string& name) const;
  // The query's own parameter; an unknown name raises "Parametro '<name>' não encontrado".
  vcl::TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
  // Hands the statement text and the parameter values to the inner query (see xparams.h).
  void SyncParams();

  void CreateInnerComponent(TXDBType type) override;
  void FreeInnerComponent() override;
  void BindInnerComponent() override;
  void Loaded() override;

  // ---- events, raised with the inner query as Sender ----
  vcl::TDataSetNotifyEvent AfterCancel, AfterClose, AfterDelete, AfterEdit;
  engines::TAfterExecuteEvent AfterExecute;  // kits
  engines::TAfterFetchEvent AfterFetch;      // kits
  vcl::TDataSetNotifyEvent AfterInsert, AfterOpen, AfterPost, AfterRefresh, AfterScroll;
  engines::TUpdateExecuteEvent AfterUpdateExecute;  // Oracle kit
  vcl::TDataSetNotifyEvent BeforeCancel, BeforeClose, BeforeDelete, BeforeEdit;
  engines::TBeforeFetchEvent BeforeFetch;  // kits
  vcl::TDataSetNotifyEvent BeforeInsert;
  vcl::TDataSetNotifyEvent BeforeOpen;  // the parameters are synchronised after it
  vcl::TDataSetNotifyEvent BeforePost, BeforeRefresh, BeforeScroll;
  engines::TUpdateExecuteEvent BeforeUpdateExecute;  // Oracle kit
  vcl::TDataSetNotifyEvent OnCalcFields;
  vcl::TDataSetErrorEvent OnDeleteError, OnEditError;
  vcl::TFilterRecordEvent OnFilterRecord;
  vcl::TDataSetNotifyEvent OnNewRecord;
  vcl::TDataSetErrorEvent OnPostError;
  engines::TUpdateErrorEvent OnUpdateError;    // kits
  engines::TUpdateRecordEvent OnUpdateRecord;  // kits

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  template <class>
  friend class TXInnerQuery;

  engines::TCustomDADataSet* Kit() const { return kit_; }
  engines::TADOQuery* Ado() const { return ado_; }
  // Sets query_ and the two views of it below.
  void SetInnerQuery(vcl::TDataSet* query);
  vcl::TStrings* InnerSQL() const;
  void SqlChanged();
  // Whether SetSQL(lines) would hand the inner query the text it holds, with the parameter list that
  // text gave it (names in marker order), so that ReloadSameText leaves what a reassignment leaves.
  bool HoldsText(const vcl::TStrings& lines);
  void ReloadSameText();
  vcl::TDataSource* FindDataSource();
  vcl::TDataSetProvider* FindProvider();
  // A data source or provider that was pointed elsewhere is forgotten (run when the open state is asked).
  void CheckLinks();
  void Watch(vcl::TComponent* oldOne, vcl::TComponent* newOne);
  // Points a known link (data source or provider) at `link`: the previous one is detached, and a link
  // another TXQuery had is taken from it first.
  template <class Link>
  void Relink(Link* TXQuery::*known, void (TXQuery::*set)(Link*), Link* link);
  void InstallForwarders();
  void DestroyInnerQuery();

  bool streamedActive_ = false;
  vcl::TDataSet* query_ = nullptr;
  // query_ as the kits' or as ADO's query (one of them, or neither).
  engines::TCustomDADataSet* kit_ = nullptr;
  engines::TADOQuery* ado_ = nullptr;
  vcl::TDataSource* dataSource_ = nullptr;
  vcl::TDataSetProvider* provider_ = nullptr;
  mutable bool active_ = false;
  mutable std::string filter_;
  mutable bool filtered_ = false;
  mutable std::string indexFieldNames_;
  mutable vcl::TDataSource* masterSource_ = nullptr;
  mutable bool paramCheck_ = true;
  vcl::TParams params_;
  mutable bool readOnly_ = false;
  vcl::TStrings sql_;
  std::string text_;  // the statement of sql_ (its lines joined), kept when sql_ changes
  engines::StatementMarkers markers_;
  mutable bool uniDirectional_ = false;
  mutable bool cachedUpdates_ = false;
  mutable engines::TCursorLocation cursorLocation_ = engines::clUseClient;
};

}  // namespace xdb
