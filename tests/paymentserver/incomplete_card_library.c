/* A card library with three of the four functions: FinalizaTransacaoSiTefInterativo is missing. */
int ConfiguraIntSiTefInterativoEx(const char* a, const char* b, const char* c, int d, const char* e) {
  (void)a, (void)b, (void)c, (void)d, (void)e;
  return 0;
}
int IniciaFuncaoSiTefInterativo(int f, const char* a, const char* b, const char* c, const char* d, const char* e,
                                const char* g) {
  (void)f, (void)a, (void)b, (void)c, (void)d, (void)e, (void)g;
  return 10000;
}
int ContinuaFuncaoSiTefInterativo(int* a, int* b, int* c, int* d, char* e, int f, int g) {
  (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
  return 0;
}
